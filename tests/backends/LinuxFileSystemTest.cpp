/*
 * Checks the Linux file layer against the real file system: where the private directory lies, when
 * it is refused, and how a whole file is put in place. The tests work in temporary directories and
 * look at the outcome with plain POSIX and standard library calls, so the code under test does not
 * vouch for itself. Contents, modes and directory entries are compared, the last to reveal
 * leftover files. The environment, the umask and the user belong to the whole process, so changes
 * to them are undone or kept inside a child.
 */
#include "qt/LinuxFileSystem.h"

#include "support/Child.h"
#include "support/TempDir.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// POSIX leaves it to the program to declare this; the spawned copy further down inherits its
// environment through it.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using linuxplatform::LinuxFileSystem;
using Bytes = std::vector<std::uint8_t>;

using testsupport::TempDir;

Bytes BytesOf(const std::string& text)
{
    return {text.begin(), text.end()};
}

// A file that cannot be opened gives an empty vector, not an error, so callers that depend on the
// contents have to check for that.
Bytes ReadBytes(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const Bytes& bytes)
{
    // The temporary stream closes at the end of the statement, so the bytes are in the file when
    // the function returns.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Describes a link itself instead of what it points to. The structure starts zeroed, so for a
// missing path neither S_ISREG nor S_ISDIR holds.
struct stat Lstat(const fs::path& path)
{
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info;
}

std::set<std::string> Entries(const fs::path& directory)
{
    std::set<std::string> names;
    // With an error code, a missing or unreadable directory yields an empty set instead of an
    // exception.
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(directory, ignored))
        names.insert(entry.path().filename().string());
    return names;
}

using testsupport::InChild;

// The environment variables the default directory depends on, put back afterwards.
class SavedEnvironment {
public:
    SavedEnvironment()
    {
        // An unset variable is kept as nullopt, apart from one set to an empty text. Values are
        // copied, since a later setenv may invalidate what getenv returned.
        for (const char* name : names_)
            if (const char* value = std::getenv(name))
                saved_.push_back({name, value});
            else
                saved_.push_back({name, std::nullopt});
    }
    // As a destructor this also runs when an ASSERT leaves the test early, so later tests see the
    // original environment.
    ~SavedEnvironment()
    {
        for (const auto& [name, value] : saved_)
            value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }
    // A copy would restore the variables a second time, perhaps after another test has changed
    // them.
    SavedEnvironment(const SavedEnvironment&) = delete;
    SavedEnvironment& operator=(const SavedEnvironment&) = delete;

private:
    static constexpr const char* names_[] = {"XDG_DATA_HOME", "HOME"};
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// GetSystemDirectory into a generously sized buffer; empty on failure.
std::string SystemDirectory(LinuxFileSystem& files)
{
    char buffer[4096];
    const std::uint32_t length = files.GetSystemDirectory(buffer, sizeof buffer);
    // A result as large as the buffer or larger is the size needed, with nothing copied, so it
    // counts as a failure here just like 0.
    return length == 0 || length >= sizeof buffer ? std::string() : std::string(buffer, length);
}

TEST(LinuxFileSystemTest, CreatesThePrivateDirectoryAndFollowsTheBufferProtocol)
{
    TempDir dir;
    // Neither "data" nor "share" exists yet, so the missing parents have to be created too.
    LinuxFileSystem files((dir.Path() / "data/share").string());
    const std::string expected = (dir.Path() / "data/share/kestrune").string();
    const auto length = static_cast<std::uint32_t>(expected.size());

    std::string buffer(expected.size() + 8, '#');
    // When the buffer is too small the result is the size needed, including the terminating zero.
    // A buffer of exactly `length` bytes still lacks room for that zero.
    EXPECT_EQ(files.GetSystemDirectory(nullptr, 0), length + 1);
    EXPECT_EQ(files.GetSystemDirectory(buffer.data(), length), length + 1);
    EXPECT_EQ(buffer, std::string(expected.size() + 8, '#')); // too small: nothing copied
    EXPECT_EQ(files.GetSystemDirectory(buffer.data(), length + 1), length);
    // Of the 8 spare characters one became the terminator and the other 7 are untouched.
    EXPECT_EQ(buffer, expected + '\0' + std::string(7, '#'));

    const struct stat info = Lstat(expected);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The mask 07777 takes in the set-id and sticky bits too, so none of them may be set.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(files.PathSeparator(), '/');

    LinuxFileSystem trailingSlash((dir.Path() / "data/share/").string());
    EXPECT_EQ(SystemDirectory(trailingSlash), expected);
}

TEST(LinuxFileSystemTest, RefusesADirectoryOthersCouldChange)
{
    struct Case {
        const char* name;
        // Puts an unsuitable entry where the private directory would go, before the file system
        // object looks at it.
        std::function<void(const fs::path& directory, const fs::path& elsewhere)> prepare;
        bool rootOnly;
    };
    const std::vector<Case> cases = {
        {"a symbolic link to a private directory",
         [](const fs::path& d, const fs::path& elsewhere) {
             // The directory behind the link has the right owner and mode, so the link alone must
             // lead to the refusal.
             fs::create_directory(elsewhere);
             ::chmod(elsewhere.c_str(), 0700);
             fs::create_directory_symlink(elsewhere, d);
         },
         false},
        {"writable by others",
         [](const fs::path& d, const fs::path&) {
             // The mode is set by a separate chmod because the umask would take the group and
             // other write bits from a newly created directory.
             fs::create_directory(d);
             ::chmod(d.c_str(), 0707);
         },
         false},
        {"writable by the group",
         [](const fs::path& d, const fs::path&) {
             fs::create_directory(d);
             ::chmod(d.c_str(), 0770);
         },
         false},
        {"a regular file", [](const fs::path& d, const fs::path&) { WriteBytes(d, BytesOf("x")); }, false},
        {"owned by another user",
         [](const fs::path& d, const fs::path&) {
             // The mode is right, so only the foreign owner is left as a reason to refuse.
             fs::create_directory(d);
             ::chmod(d.c_str(), 0700);
             (void)!::chown(d.c_str(), 65534, 65534);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.rootOnly && ::geteuid() != 0)
            continue; // only root can give a directory away
        TempDir dir;
        c.prepare(dir.Path() / "kestrune", dir.Path() / "elsewhere");
        LinuxFileSystem files(dir.Path().string());
        // The text placed here beforehand shows that a refusal returns 0 and writes nothing into
        // the buffer.
        char buffer[4096] = "untouched";
        EXPECT_EQ(files.GetSystemDirectory(buffer, sizeof buffer), 0u);
        EXPECT_STREQ(buffer, "untouched");
    }
}

TEST(LinuxFileSystemTest, TheDefaultDirectoryComesFromTheEnvironment)
{
    // Has to come before the first setenv or unsetenv, as it records the values to put back.
    SavedEnvironment saved;
    TempDir dir;
    // The cases below hold pointers into these two strings, which must therefore outlive the loop.
    const std::string home = (dir.Path() / "home").string();
    const std::string data = (dir.Path() / "data").string();
    struct Case {
        const char* name;
        const char* xdgDataHome; // nullptr: unset
        const char* home;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"XDG_DATA_HOME", data.c_str(), home.c_str(), data + "/kestrune"},
        {"unset falls back to HOME", nullptr, home.c_str(), home + "/.local/share/kestrune"},
        {"empty falls back to HOME", "", home.c_str(), home + "/.local/share/kestrune"},
        {"relative is ignored", "relative/data", home.c_str(), home + "/.local/share/kestrune"},
        {"no usable HOME either", "relative/data", "relative/home", ""},
        {"no HOME", nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.xdgDataHome ? ::setenv("XDG_DATA_HOME", c.xdgDataHome, 1) : ::unsetenv("XDG_DATA_HOME");
        c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
        // Created anew for each case, after the variables are set, so that no earlier environment
        // can play a part.
        LinuxFileSystem files;
        EXPECT_EQ(SystemDirectory(files), c.expected);
        if (!c.expected.empty()) {
            EXPECT_EQ(Lstat(c.expected).st_mode & 07777, 0700u);
        }
    }
}

class WriteWholeFileTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running. With an empty directory path the
    // target would be a plain "empty.exe" in the current directory.
    void SetUp() override { ASSERT_FALSE(dir_.Path().empty()); }
    fs::path Dir() const { return dir_.Path(); }
    fs::path Target() const { return dir_.Path() / "empty.exe"; }
    bool Write(const fs::path& path, const Bytes& bytes)
    {
        return files_.WriteWholeFile(path.string(), bytes);
    }

private:
    TempDir dir_;
    LinuxFileSystem files_{"/nonexistent"}; // the directory rules play no part here
};

TEST_F(WriteWholeFileTest, AMissingFileGetsExactlyTheBytesAndMode0700)
{
    Bytes bytes(70000);
    // Since 7 and 256 share no factor, the pattern runs through all byte values, zero included:
    // index 37 gives 259, stored as 3.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    // The mode does not depend on the umask: without the execute bit the tool could not run.
    const mode_t umask = ::umask(0177);
    // Under this umask a file created with mode 0700 would come out as 0600. The result is kept
    // and asserted later, so that a failure cannot leave the test with the umask still changed.
    const bool written = Write(Target(), bytes);
    ::umask(umask);
    ASSERT_TRUE(written);
    EXPECT_EQ(ReadBytes(Target()), bytes);
    const struct stat info = Lstat(Target());
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(Entries(Dir()), std::set<std::string>{"empty.exe"});
}

TEST_F(WriteWholeFileTest, TheSameBytesLeaveTheFileAlone)
{
    const Bytes bytes = BytesOf("MZ the tool");
    ASSERT_TRUE(Write(Target(), bytes));
    const struct stat before = Lstat(Target());
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // a rewrite would show in the times
    ASSERT_TRUE(Write(Target(), bytes));
    const struct stat after = Lstat(Target());
    // An equal inode number rules out a replacement by a new file, and equal modification times
    // rule out rewriting in place. The change time would also reveal a needless chmod.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
    EXPECT_EQ(Entries(Dir()), std::set<std::string>{"empty.exe"});
}

TEST_F(WriteWholeFileTest, DifferentBytesReplaceTheFileWhole)
{
    struct Case {
        const char* name;
        Bytes old;
        Bytes fresh;
    };
    // A short text over a long one shows any tail left behind, and one differing byte at equal
    // size shows that comparing sizes is not enough.
    const std::vector<Case> cases = {
        {"a longer old file", Bytes(5000, 'o'), BytesOf("short")},
        {"a shorter old file", BytesOf("short"), Bytes(5000, 'n')},
        {"same size, one byte differs", BytesOf("abcdef"), BytesOf("abcdeF")},
        {"an empty old file", {}, BytesOf("x")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(Target(), c.old);
        ::chmod(Target().c_str(), 0700);
        ASSERT_TRUE(Write(Target(), c.fresh));
        EXPECT_EQ(ReadBytes(Target()), c.fresh);
        EXPECT_EQ(Lstat(Target()).st_mode & 07777, 0700u);
        EXPECT_EQ(Entries(Dir()), std::set<std::string>{"empty.exe"});
    }

    // The right bytes in a file that cannot be run are no deployed tool.
    const Bytes bytes = BytesOf("MZ");
    WriteBytes(Target(), bytes);
    ::chmod(Target().c_str(), 0600);
    ASSERT_TRUE(Write(Target(), bytes));
    EXPECT_EQ(Lstat(Target()).st_mode & 07777, 0700u);
}

TEST_F(WriteWholeFileTest, ARunningCopyGoesOnWhileItIsReplaced)
{
    const Bytes sleep = ReadBytes("/bin/sleep");
    const Bytes other = ReadBytes("/bin/true");
    // ReadBytes returns nothing for a missing program, and an empty file could not be spawned
    // below.
    ASSERT_FALSE(sleep.empty());
    ASSERT_FALSE(other.empty());
    ASSERT_TRUE(Write(Target(), sleep));

    const std::string program = Target().string();
    char arg0[] = "sleep";
    char arg1[] = "60";
    char* argv[] = {arg0, arg1, nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    // Until exec is done the old file is not yet the running program.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::error_code error;
    // On an error read_symlink returns an empty path, which differs from the target, so the loop
    // goes on until the deadline.
    while (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) != Target() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    // Linux refuses to open a running program for writing, so this can succeed only if the name is
    // given to a new file. The running process keeps the old one.
    const bool replaced = Write(Target(), other);
    // With WNOHANG, 0 means that the child exists and has not ended.
    const bool stillRunning = ::waitpid(pid, nullptr, WNOHANG) == 0;
    ::kill(pid, SIGKILL);
    // If the child had ended early, the call above would already have collected it, this wait
    // would fail, and the status of 0 would not count as killed by a signal.
    int status = 0;
    ::waitpid(pid, &status, 0);

    // The checks come after the kill, so a failed one leaves no process behind.
    EXPECT_TRUE(replaced);
    EXPECT_TRUE(stillRunning);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL); // it ran until killed
    EXPECT_EQ(ReadBytes(Target()), other);
    EXPECT_EQ(Entries(Dir()), std::set<std::string>{"empty.exe"});
}

TEST_F(WriteWholeFileTest, ALinkAtTheTargetIsReplacedNotFollowed)
{
    const Bytes bytes = BytesOf("MZ new tool");
    struct Case {
        const char* name;
        std::optional<Bytes> pointedTo; // nullopt: the link dangles
    };
    // With the same bytes behind the link, a comparison that followed it would find nothing to do
    // and leave the link in place.
    const std::vector<Case> cases = {
        {"to a file with other bytes", BytesOf("precious")},
        {"to a file with the same bytes", bytes},
        {"dangling", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path victim = Dir() / "victim";
        std::error_code ignored;
        fs::remove(victim, ignored);
        // Removing a link removes only the link, not the file it names, so both names are cleared
        // separately for each case.
        fs::remove(Target(), ignored);
        if (c.pointedTo) {
            WriteBytes(victim, *c.pointedTo);
            ::chmod(victim.c_str(), 0700);
        }
        fs::create_symlink(victim, Target());

        ASSERT_TRUE(Write(Target(), bytes));
        EXPECT_TRUE(S_ISREG(Lstat(Target()).st_mode));
        EXPECT_EQ(ReadBytes(Target()), bytes);
        // For the dangling link this shows that the write did not create the missing file through
        // it.
        EXPECT_EQ(fs::exists(victim), c.pointedTo.has_value());
        if (c.pointedTo) {
            EXPECT_EQ(ReadBytes(victim), *c.pointedTo);
        }
    }
}

TEST_F(WriteWholeFileTest, AFailedWriteLeavesNothingBehind)
{
    const Bytes bytes = BytesOf("MZ");
    WriteBytes(Dir() / "file", bytes);
    EXPECT_FALSE(Write(Dir() / "file" / "empty.exe", bytes)); // the parent is a regular file
    EXPECT_FALSE(Write(Dir() / "missing" / "empty.exe", bytes));
    // Appending an empty name gives a path ending in a slash, which names the directory itself and
    // no file in it.
    EXPECT_FALSE(Write(Dir() / "", bytes));
    fs::create_directory(Dir() / "directory");
    EXPECT_FALSE(Write(Dir() / "directory", bytes)); // a directory is not replaced
    // Only what the test made itself may be there; a temporary file from a failed attempt would
    // show up here.
    EXPECT_EQ(Entries(Dir()), (std::set<std::string>{"directory", "file"}));
    EXPECT_TRUE(Entries(Dir() / "directory").empty());
}

// Permissions do not stop root, so as root the write into a read-only directory is made by a
// child that has become nobody.
TEST_F(WriteWholeFileTest, AnUnwritableDirectoryFailsCleanly)
{
    const fs::path readOnly = Dir() / "readonly";
    fs::create_directory(readOnly);
    // The old file is written while the directory still accepts it. The top directory is opened
    // for reading and entering afterwards, or the child running as another user could not even
    // reach the target.
    WriteBytes(readOnly / "empty.exe", BytesOf("old"));
    ::chmod((readOnly / "empty.exe").c_str(), 0755);
    ::chmod(readOnly.c_str(), 0555);
    ::chmod(Dir().c_str(), 0755);
    const fs::path target = readOnly / "empty.exe";
    // The child reports 0 for a refused write, 1 for one that went through and 2 if it could not
    // give up root, so both other outcomes fail the test.
    const int written = InChild([&] {
        // The order matters: once the user id has been given up, the process may no longer change
        // its groups. A child is needed because root cannot be regained afterwards.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            return 2;
        return LinuxFileSystem("/nonexistent").WriteWholeFile(target.string(), BytesOf("new")) ? 1 : 0;
    });
    EXPECT_EQ(written, 0);
    EXPECT_EQ(Entries(readOnly), std::set<std::string>{"empty.exe"});
    EXPECT_EQ(ReadBytes(target), BytesOf("old"));
}

} // namespace
