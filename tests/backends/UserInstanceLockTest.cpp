/*
 * Checks that a running instance is recognised through a lock on a file, and that the file's
 * default directory is chosen with care. Asking AnotherInstanceRunning also takes the lock when it
 * is free, and the lock then lasts as long as the object or its process. Rivals therefore run in
 * forked processes: ChildSeesAnother asks once and ends, while Holder keeps the lock until told to
 * exit or killed. The directory test changes environment variables and the working directory,
 * which belong to the whole process, so its fixture saves and restores them.
 */
#include "qt/UserInstanceLock.h"

#include "support/Child.h"
#include "support/TempDir.h"

#include <array>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using linuxplatform::UserInstanceLock;

// Has to match the name UserInstanceLock gives its file, since the tests look for the file on
// disk.
constexpr const char* lockName = "kestrune.lock";

using testsupport::TempDir;

// A file that cannot be opened reads as empty text, so a match with non-empty text also shows that
// the file exists.
std::string ReadFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// True when group and others have no permission bits: 0700 and 0600 pass, while 0750 fails because
// 0750 & 077 is 050. lstat judges a link itself and not its target, and a missing path gives
// false.
bool PrivateMode(const fs::path& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && (info.st_mode & 077) == 0;
}

using testsupport::InChild;

// 1 when a second instance started in another process sees a running one, 0 when it does not.
int ChildSeesAnother(const std::string& directory)
{
    // The lock object is a temporary inside the child, so a child that found the lock free does
    // not keep it afterwards.
    return InChild([&] { return UserInstanceLock(directory).AnotherInstanceRunning() ? 1 : 0; });
}

// Another process that takes the lock and holds it until it is told to exit or is killed.
class Holder {
public:
    // Returns only after the child has reported its answer, so the test never races with the child
    // taking the lock. One pipe carries that answer, the other keeps the child waiting. If a pipe
    // cannot be made, no child is started and TookLock stays false.
    explicit Holder(const std::string& directory)
    {
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            // The child leaves through _exit, which runs no destructors, so even the orderly exit
            // shows that the end of the process is enough to free the lock.
            UserInstanceLock lock(directory);
            const char answer = lock.AnotherInstanceRunning() ? 'y' : 'n';
            (void)!::write(ready[1], &answer, 1);
            char ignored;
            (void)!::read(release[0], &ignored, 1); // returns when the test closes its end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        // If the child dies before answering, the read meets end of file, because the parent has
        // closed its own write end. That counts as not having the lock.
        char answer = 0;
        tookLock_ = pid_ > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'n';
        ::close(ready[0]);
        // Kept open on purpose: closing this end is the signal for the child to exit.
        release_ = release[1];
    }
    // Does nothing more after an earlier Exit or Kill, as both leave pid_ and release_ at -1.
    ~Holder() { Kill(); }
    // A copy would close the same descriptor and wait for the same process a second time.
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    bool TookLock() const { return tookLock_; }
    // The pipe must be closed before waiting, otherwise the child would stay in its read and the
    // wait would never end.
    void Exit()
    {
        if (release_ >= 0)
            ::close(release_);
        release_ = -1;
        Reap();
    }
    // The signal goes out before the pipe is closed, so that the child is killed while it holds
    // the lock and does not leave by its normal path.
    void Kill()
    {
        if (pid_ > 0)
            ::kill(pid_, SIGKILL);
        Exit();
    }

private:
    // Once the wait returns, the process has ended and its lock is gone, so callers can test for a
    // free lock at once. Clearing pid_ prevents a later signal to a process number that may have
    // been reused.
    void Reap()
    {
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    // -1 means no child. The pid_ > 0 checks matter, because kill with -1 would signal every
    // process the user may signal.
    pid_t pid_ = -1;
    int release_ = -1;
    bool tookLock_ = false;
};

TEST(UserInstanceLockTest, FirstInstanceTakesTheLockAndWritesNothing)
{
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    UserInstanceLock lock(dir.String());
    EXPECT_FALSE(lock.AnotherInstanceRunning());
    EXPECT_FALSE(lock.AnotherInstanceRunning()); // it already holds the lock

    const fs::path file = dir.Path() / lockName;
    // symlink_status does not follow links, so a link to a regular file would not pass.
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    EXPECT_TRUE(PrivateMode(file));

    EXPECT_EQ(ChildSeesAnother(dir.String()), 1);
    // Checked after the child's attempt, so neither the holder nor the refused instance may have
    // written anything.
    EXPECT_EQ(fs::file_size(file), 0u);
}

TEST(UserInstanceLockTest, HolderThatEndsLeavesNothingBehind)
{
    for (const bool crash : {false, true}) {
        SCOPED_TRACE(crash ? "killed" : "exited");
        TempDir dir;
        Holder holder(dir.String());
        ASSERT_TRUE(holder.TookLock());

        // Created while the lock is taken and kept over the holder's end, to show that a refusal
        // is not remembered: each call tries again.
        UserInstanceLock waiting(dir.String());
        EXPECT_TRUE(waiting.AnotherInstanceRunning());
        EXPECT_TRUE(waiting.AnotherInstanceRunning()); // still running

        if (crash)
            holder.Kill();
        else
            holder.Exit();
        EXPECT_TRUE(fs::exists(dir.Path() / lockName)); // the file stays, the lock does not
        // This temporary takes the free lock and gives it up at the end of the statement. If it
        // lived longer, the next line would see it as another instance.
        EXPECT_FALSE(UserInstanceLock(dir.String()).AnotherInstanceRunning());
        EXPECT_FALSE(waiting.AnotherInstanceRunning()); // the one that waited now holds it
        EXPECT_EQ(ChildSeesAnother(dir.String()), 1);
    }
}

TEST(UserInstanceLockTest, LeftoverLockFileDoesNotBlock)
{
    TempDir dir;
    const fs::path file = dir.Path() / lockName;
    std::ofstream(file) << "4242\n"; // as an older instance might have left it
    UserInstanceLock lock(dir.String());
    EXPECT_FALSE(lock.AnotherInstanceRunning());
    EXPECT_EQ(ChildSeesAnother(dir.String()), 1);
    // The text is neither used to decide who is running nor truncated when the lock is taken.
    EXPECT_EQ(ReadFile(file), "4242\n");
}

TEST(UserInstanceLockTest, LinkAtTheLockPathIsNotFollowed)
{
    // The two cases catch different damage: an existing target could be changed or locked, and a
    // dangling link could cause the target to be created.
    for (const bool targetExists : {false, true}) {
        SCOPED_TRACE(targetExists ? "link to a file" : "dangling link");
        TempDir dir;
        TempDir elsewhere;
        const fs::path target = elsewhere.Path() / "target";
        if (targetExists)
            std::ofstream(target) << "keep";
        fs::create_symlink(target, dir.Path() / lockName);

        // With no usable lock file the answer is false, so the program may start without the
        // protection of a lock.
        EXPECT_FALSE(UserInstanceLock(dir.String()).AnotherInstanceRunning());
        EXPECT_EQ(ChildSeesAnother(dir.String()), 0); // nothing was locked through the link
        EXPECT_TRUE(fs::is_symlink(dir.Path() / lockName));
        if (targetExists) {
            EXPECT_EQ(ReadFile(target), "keep");
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
        }
    }
}

// A program started by the instance must not keep the lock once the instance is gone.
TEST(UserInstanceLockTest, LaunchedProgramDoesNotInheritTheLock)
{
    TempDir dir;
    // Declared outside the block because the program has to outlive the lock object.
    pid_t program = -1;
    {
        UserInstanceLock lock(dir.String());
        ASSERT_FALSE(lock.AnotherInstanceRunning());
        int execed[2];
        // Both ends close on exec. After the parent closes its write end, the child's copy is the
        // last one, so the read below ends just when sleep has replaced the child, without a
        // guessed delay.
        ASSERT_EQ(::pipe2(execed, O_CLOEXEC), 0);
        program = ::fork();
        if (program == 0) {
            ::execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(execed[1]);
        char ignored;
        (void)!::read(execed[0], &ignored, 1); // end of file once the exec has closed the pipe
        ::close(execed[0]);
    }
    ASSERT_GT(program, 0);
    // With WNOHANG a result of 0 means that the child exists and has not ended. Without this
    // check, a program that had already died would make the next expectation meaningless.
    EXPECT_EQ(::waitpid(program, nullptr, WNOHANG), 0) << "the program is not running";
    // A lock descriptor inherited by the program would still hold the lock here, and the answer
    // would be 1.
    EXPECT_EQ(ChildSeesAnother(dir.String()), 0);
    ::kill(program, SIGKILL);
    ::waitpid(program, nullptr, 0);
}

class DefaultDirectoryTest : public ::testing::Test {
protected:
    // saved_ is filled in this order, and TearDown pairs the two by index.
    static constexpr std::array<const char*, 3> names = {"HOME", "XDG_RUNTIME_DIR", "XDG_STATE_HOME"};

    // The cases run in a scratch working directory so that a relative path taken by mistake
    // leaves nothing behind, and shows up as a file there.
    void SetUp() override
    {
        savedDirectory_ = fs::current_path();
        fs::current_path(scratch_.Path());
        for (const char* name : names) {
            const char* value = std::getenv(name);
            // An unset variable is kept as nullopt, distinct from one set to empty text, so that
            // it is unset again afterwards.
            saved_.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    // Runs before the members are destroyed, so the process has left the scratch directory by the
    // time scratch_ goes away.
    void TearDown() override
    {
        for (std::size_t i = 0; i < names.size(); ++i)
            Set(names[i], saved_[i]);
        fs::current_path(savedDirectory_);
    }
    static void Set(const char* name, const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }

    bool NothingInWorkingDirectory() const { return fs::is_empty(scratch_.Path()); }

private:
    TempDir scratch_;
    fs::path savedDirectory_;
    std::vector<std::optional<std::string>> saved_;
};

// How XDG_RUNTIME_DIR is prepared. Private is the one state in which the test expects the
// directory to be used.
enum class Runtime { Private, WorldWritable, OwnedByOther, Link, Relative, Unset };
// How XDG_STATE_HOME is prepared. The last two keep the variable itself valid and spoil the
// kestrune directory below it.
enum class StateHome { Set, Relative, Unset, WorldWritableKestrune, LinkedKestrune };
// Where the lock file must turn up. Nowhere means that no file is made and the instance still
// starts.
enum class Expect { InRuntime, InStateHome, InHome, Nowhere };

struct DirectoryCase {
    const char* name;
    Runtime runtime;
    StateHome stateHome;
    Expect expect;
};

TEST_F(DefaultDirectoryTest, ChoosesAPrivateDirectory)
{
    // The order is runtime directory, state home, then .local/state under HOME. A relative state
    // home is passed over like an unset one, so that case ends in HOME. A valid state home whose
    // kestrune directory is writable by all or a link ends the search instead, with no fall back
    // to HOME.
    const std::vector<DirectoryCase> cases = {
        {"private runtime directory", Runtime::Private, StateHome::Set, Expect::InRuntime},
        {"world-writable runtime directory", Runtime::WorldWritable, StateHome::Set, Expect::InStateHome},
        {"runtime directory of another user", Runtime::OwnedByOther, StateHome::Set, Expect::InStateHome},
        {"runtime directory is a link", Runtime::Link, StateHome::Set, Expect::InStateHome},
        {"relative runtime directory", Runtime::Relative, StateHome::Set, Expect::InStateHome},
        {"no runtime directory", Runtime::Unset, StateHome::Set, Expect::InStateHome},
        {"no state home", Runtime::Unset, StateHome::Unset, Expect::InHome},
        {"relative state home", Runtime::WorldWritable, StateHome::Relative, Expect::InHome},
        {"world-writable state directory", Runtime::WorldWritable, StateHome::WorldWritableKestrune,
         Expect::Nowhere},
        {"state directory is a link", Runtime::Unset, StateHome::LinkedKestrune, Expect::Nowhere},
    };
    for (const DirectoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The root directory belongs to root, which owns everything: only a test for other users.
        if (c.runtime == Runtime::OwnedByOther && ::geteuid() == 0)
            continue;
        // New directories for each case, so a lock file from an earlier case cannot satisfy the
        // checks.
        TempDir runtime;
        TempDir stateHome;
        TempDir home;
        TempDir elsewhere;
        ASSERT_FALSE(runtime.Path().empty() || stateHome.Path().empty() || home.Path().empty());

        switch (c.runtime) {
        case Runtime::Private:
            Set("XDG_RUNTIME_DIR", runtime.String());
            break;
        case Runtime::WorldWritable:
            fs::permissions(runtime.Path(), fs::perms::all);
            Set("XDG_RUNTIME_DIR", runtime.String());
            break;
        case Runtime::OwnedByOther:
            Set("XDG_RUNTIME_DIR", "/");
            break;
        case Runtime::Link:
            // The link leads to the same kind of directory that the private case accepts, so being
            // a link is the only reason to refuse it.
            fs::create_directory_symlink(runtime.Path(), elsewhere.Path() / "runtime");
            Set("XDG_RUNTIME_DIR", (elsewhere.Path() / "runtime").string());
            break;
        case Runtime::Relative:
            Set("XDG_RUNTIME_DIR", "relative/runtime");
            break;
        case Runtime::Unset:
            Set("XDG_RUNTIME_DIR", std::nullopt);
            break;
        }
        const fs::path stateDir = stateHome.Path() / "kestrune";
        switch (c.stateHome) {
        case StateHome::Set:
            Set("XDG_STATE_HOME", stateHome.String());
            break;
        case StateHome::Relative:
            Set("XDG_STATE_HOME", "relative/state");
            break;
        case StateHome::Unset:
            Set("XDG_STATE_HOME", std::nullopt);
            break;
        case StateHome::WorldWritableKestrune:
            fs::create_directory(stateDir);
            // Set in a separate step, because the umask would remove bits from the mode at
            // creation.
            fs::permissions(stateDir, fs::perms::all);
            Set("XDG_STATE_HOME", stateHome.String());
            break;
        case StateHome::LinkedKestrune:
            fs::create_directory_symlink(elsewhere.Path(), stateDir);
            Set("XDG_STATE_HOME", stateHome.String());
            break;
        }
        Set("HOME", home.String());

        const fs::path inRuntime = runtime.Path() / lockName;
        const fs::path inStateHome = stateDir / lockName;
        const fs::path homeState = home.Path() / ".local" / "state" / "kestrune";
        const fs::path inHome = homeState / lockName;

        // Chooses its directory from the environment, so it must be constructed after all three
        // variables are set.
        UserInstanceLock lock;
        EXPECT_FALSE(lock.AnotherInstanceRunning());

        // Each place is compared in both directions, so a lock file in a second place fails the
        // case as much as a missing one.
        EXPECT_EQ(fs::exists(inRuntime), c.expect == Expect::InRuntime);
        EXPECT_EQ(fs::exists(fs::symlink_status(inStateHome)), c.expect == Expect::InStateHome);
        EXPECT_EQ(fs::exists(inHome), c.expect == Expect::InHome);
        // Catches a lock file created through the linked kestrune directory.
        EXPECT_FALSE(fs::exists(elsewhere.Path() / lockName));
        EXPECT_TRUE(NothingInWorkingDirectory());
        if (c.expect == Expect::InStateHome) {
            EXPECT_TRUE(PrivateMode(stateDir));
        }
        if (c.expect == Expect::InHome) {
            // The home directory started empty, so all three levels were created by the lock and
            // each must be closed to others.
            EXPECT_TRUE(PrivateMode(home.Path() / ".local"));
            EXPECT_TRUE(PrivateMode(home.Path() / ".local" / "state"));
            EXPECT_TRUE(PrivateMode(homeState));
        }
        // A second start with the same environment finds this one, unless there was no lock.
        EXPECT_EQ(InChild([] { return UserInstanceLock().AnotherInstanceRunning() ? 1 : 0; }),
                  c.expect == Expect::Nowhere ? 0 : 1);
    }
}

} // namespace
