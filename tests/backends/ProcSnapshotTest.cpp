/*
 * Checks how ProcSnapshot lists processes, first on a made-up tree of pid directories with comm
 * files, then on the real one with renamed child processes. A snapshot is created, walked with
 * Process32First and Process32Next, and closed through its handle; Walk and TakeList wrap that
 * sequence for the tests that only need the resulting list. The tests fix the order and the names
 * of the entries, which bytes of the caller's record may change, and that open snapshots are
 * independent of each other and of later changes in the tree.
 */
#include "qt/ProcSnapshot.h"

#include "support/TempDir.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using linuxplatform::ProcSnapshot;
using platform::ProcessEntry32;
using Handle = platform::ProcessSnapshot::Handle;

using testsupport::TempDir;

void WriteFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A process directory of a fixture tree, with its comm holding `comm` as the kernel writes it.
void AddProcess(const fs::path& root, const std::string& pid, const std::string& comm)
{
    // The pid is plain text, so that names which are no valid pid can be created too. Calling this
    // also creates the root directory when it is not there yet.
    fs::create_directories(root / pid);
    WriteFile(root / pid / "comm", comm);
}

// The name as the core reads it: the record's bytes before the first NUL.
std::string NameOf(const ProcessEntry32& entry)
{
    // The length is bounded by the array, so a record without any NUL gives all its bytes instead
    // of reading past the end.
    return {entry.szExeFile.data(), ::strnlen(entry.szExeFile.data(), entry.szExeFile.size())};
}

// Begins with Process32First, so a handle that was already partly walked is listed from its first
// process again. An empty snapshot gives an empty list.
std::vector<std::pair<std::uint32_t, std::string>> Walk(ProcSnapshot& snapshot, Handle handle)
{
    std::vector<std::pair<std::uint32_t, std::string>> list;
    ProcessEntry32 entry;
    entry.dwSize = platform::ProcessEntry32Size;
    for (bool more = snapshot.Process32First(handle, entry); more;
         more = snapshot.Process32Next(handle, entry))
        list.emplace_back(entry.th32ProcessID, NameOf(entry));
    return list;
}

// Covers the whole life of one handle, so the caller has nothing left to close.
std::vector<std::pair<std::uint32_t, std::string>> TakeList(ProcSnapshot& snapshot)
{
    const Handle handle = snapshot.CreateToolhelp32Snapshot();
    EXPECT_NE(handle, ProcSnapshot::InvalidHandle);
    auto list = Walk(snapshot, handle);
    EXPECT_TRUE(snapshot.CloseHandle(handle));
    return list;
}

// Ten of these entries must be listed: 1, 2, 7 to 13 and 100. The others each break one condition:
// a name that is not purely digits, a number too large, no comm inside, or not a directory.
class ProcSnapshotFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir_.Path().empty());
        // Created out of numeric order, so that neither creation nor text order is the answer.
        AddProcess(Root(), "100", "整理进程\n");
        AddProcess(Root(), "9", "a b  c\n");
        AddProcess(Root(), "10", "||\n");
        AddProcess(Root(), "2", "kthreadd\n");
        AddProcess(Root(), "1", "systemd\n");
        AddProcess(Root(), "7", "\xff\xfe\x80\n");
        AddProcess(Root(), "8", "");
        // Only the one newline that the kernel adds is dropped, so this name must come out as
        // "two" with a newline still at its end.
        AddProcess(Root(), "11", "two\n\n");
        // Longer than the record's 260 bytes: 259 bytes of the name remain, and the last place is
        // kept for the NUL.
        AddProcess(Root(), "12", std::string(300, 'x') + "\n");
        AddProcess(Root(), "13", "no newline");
        AddProcess(Root(), "self", "self\n");
        // This is 2^32, one more than a 32-bit process id can hold; cut to 32 bits it would turn
        // into 0.
        AddProcess(Root(), "4294967296", "too large\n");
        AddProcess(Root(), "12a", "not a pid\n");
        fs::create_directories(Root() / "net");
        fs::create_directories(Root() / "50"); // ended before its comm was read
        WriteFile(Root() / "300", "a file, not a process\n");
    }

    fs::path Root() const { return dir_.Path() / "proc"; }

private:
    TempDir dir_;
};

TEST_F(ProcSnapshotFixture, ListsNumericEntriesByPidWithTheirNames)
{
    ProcSnapshot snapshot(Root().string());
    // Numeric order matters here: sorted as text, 10 and 100 would come before 2.
    const std::vector<std::pair<std::uint32_t, std::string>> expected = {
        {1, "systemd"},     {2, "kthreadd"},   {7, "\xff\xfe\x80"}, {8, ""},
        {9, "a b  c"},      {10, "||"},        {11, "two\n"},       {12, std::string(259, 'x')},
        {13, "no newline"}, {100, "整理进程"},
    };
    EXPECT_EQ(TakeList(snapshot), expected);
    EXPECT_EQ(snapshot.OpenSnapshots(), 0u);
}

TEST_F(ProcSnapshotFixture, WritesOnlyTheNameAndItsNul)
{
    ProcSnapshot snapshot(Root().string());
    const Handle handle = snapshot.CreateToolhelp32Snapshot();
    ProcessEntry32 entry;
    entry.dwSize = 123; // whatever the caller put there stays
    // The filler makes untouched bytes visible: "systemd" and its NUL take 8 of the 260 bytes, so
    // 252 fillers must remain.
    entry.szExeFile.fill('Q');
    const auto bytes = [&] { return std::string(entry.szExeFile.data(), entry.szExeFile.size()); };

    ASSERT_TRUE(snapshot.Process32First(handle, entry));
    EXPECT_EQ(entry.dwSize, 123u);
    EXPECT_EQ(entry.th32ProcessID, 1u);
    EXPECT_EQ(bytes(), std::string("systemd") + '\0' + std::string(252, 'Q'));

    ASSERT_TRUE(snapshot.Process32Next(handle, entry));
    EXPECT_EQ(bytes(), std::string("kthreadd") + '\0' + std::string(251, 'Q'));

    // A shorter name leaves the tail of the longer one after its NUL.
    ASSERT_TRUE(snapshot.Process32Next(handle, entry));
    EXPECT_EQ(entry.th32ProcessID, 7u);
    // The three new bytes and their NUL cover "kthr" of the previous name, so "eadd" and the old
    // NUL survive behind them.
    EXPECT_EQ(bytes(), std::string("\xff\xfe\x80") + '\0' + "eadd" + '\0' + std::string(251, 'Q'));

    ASSERT_TRUE(snapshot.Process32Next(handle, entry));
    EXPECT_EQ(entry.th32ProcessID, 8u);
    // An empty name writes just one NUL over the first byte. The length is given because the
    // expected text itself contains NULs, at which a plain literal would end.
    EXPECT_EQ(bytes().substr(0, 5), std::string("\0\xfe\x80\0e", 5));

    // Starting again gives the first process again.
    ASSERT_TRUE(snapshot.Process32First(handle, entry));
    EXPECT_EQ(entry.th32ProcessID, 1u);
    EXPECT_EQ(entry.dwSize, 123u);
    EXPECT_TRUE(snapshot.CloseHandle(handle));
}

TEST_F(ProcSnapshotFixture, ASnapshotKeepsWhatItSawAtCreation)
{
    ProcSnapshot snapshot(Root().string());
    const Handle before = snapshot.CreateToolhelp32Snapshot();
    // One process vanishes, one appears and one is renamed, all between the two snapshots. The
    // count stays at ten in both, so the names and pids have to tell them apart.
    fs::remove_all(Root() / "2");
    AddProcess(Root(), "3", "newcomer\n");
    WriteFile(Root() / "1" / "comm", "renamed\n");
    const Handle after = snapshot.CreateToolhelp32Snapshot();
    ASSERT_NE(before, ProcSnapshot::InvalidHandle);
    ASSERT_NE(after, ProcSnapshot::InvalidHandle);
    EXPECT_NE(before, after);
    EXPECT_EQ(snapshot.OpenSnapshots(), 2u);

    // Walked in turns, each keeps its own place.
    ProcessEntry32 a;
    ProcessEntry32 b;
    ASSERT_TRUE(snapshot.Process32First(before, a));
    ASSERT_TRUE(snapshot.Process32First(after, b));
    EXPECT_EQ(NameOf(a), "systemd");
    EXPECT_EQ(NameOf(b), "renamed");
    ASSERT_TRUE(snapshot.Process32Next(before, a));
    ASSERT_TRUE(snapshot.Process32Next(after, b));
    EXPECT_EQ(a.th32ProcessID, 2u);
    EXPECT_EQ(b.th32ProcessID, 3u);

    // Both handles stand at their second process by now; Walk starts over, so the full ten are
    // still counted.
    EXPECT_EQ(Walk(snapshot, before).size(), 10u);
    EXPECT_EQ(Walk(snapshot, after).size(), 10u);
    EXPECT_EQ(Walk(snapshot, after)[1], std::make_pair(std::uint32_t{3}, std::string("newcomer")));
    EXPECT_TRUE(snapshot.CloseHandle(before));
    EXPECT_TRUE(snapshot.CloseHandle(after));
}

TEST_F(ProcSnapshotFixture, HandlesAreClosedOnceAndNeverReused)
{
    ProcSnapshot snapshot(Root().string());
    const Handle first = snapshot.CreateToolhelp32Snapshot();
    ASSERT_GT(first, 0);
    EXPECT_EQ(snapshot.OpenSnapshots(), 1u);
    EXPECT_TRUE(snapshot.CloseHandle(first));
    EXPECT_EQ(snapshot.OpenSnapshots(), 0u);

    // Opened after the first was closed, when a scheme that hands out freed numbers again would
    // return the same value.
    const Handle second = snapshot.CreateToolhelp32Snapshot();
    ASSERT_GT(second, 0);
    EXPECT_NE(second, first);
    ProcessEntry32 entry;
    EXPECT_FALSE(snapshot.CloseHandle(first));
    EXPECT_FALSE(snapshot.Process32First(first, entry));
    EXPECT_FALSE(snapshot.Process32Next(first, entry));
    EXPECT_EQ(snapshot.OpenSnapshots(), 1u); // the stale handle reached nothing
    // Covers the failure value, zero and a number not yet handed out, while one snapshot is open
    // that a loose lookup might hit.
    for (const Handle unknown : {ProcSnapshot::InvalidHandle, Handle{0}, second + 1000}) {
        EXPECT_FALSE(snapshot.CloseHandle(unknown)) << unknown;
        EXPECT_FALSE(snapshot.Process32First(unknown, entry)) << unknown;
    }
    EXPECT_TRUE(snapshot.CloseHandle(second));
    EXPECT_FALSE(snapshot.CloseHandle(second));
    EXPECT_EQ(snapshot.OpenSnapshots(), 0u);
}

TEST(ProcSnapshotTest, EmptyAndUnreadableRoots)
{
    TempDir dir;
    ProcSnapshot empty(dir.Path().string());
    const Handle handle = empty.CreateToolhelp32Snapshot();
    // A readable directory without processes is a success with nothing to walk, unlike the roots
    // below, which cannot be listed and give no handle at all.
    ASSERT_NE(handle, ProcSnapshot::InvalidHandle);
    ProcessEntry32 entry;
    EXPECT_FALSE(empty.Process32First(handle, entry));
    EXPECT_FALSE(empty.Process32Next(handle, entry));
    EXPECT_TRUE(empty.CloseHandle(handle));

    WriteFile(dir.Path() / "file", "x");
    for (const fs::path& root : {dir.Path() / "missing", dir.Path() / "file"}) {
        ProcSnapshot snapshot(root.string());
        EXPECT_EQ(snapshot.CreateToolhelp32Snapshot(), ProcSnapshot::InvalidHandle) << root;
        EXPECT_EQ(snapshot.OpenSnapshots(), 0u);
    }
}

// A child process renamed with PR_SET_NAME, alive until the object is destroyed.
class NamedChild {
public:
    // The constructor returns only after the child has reported through the pipe, which it does
    // after renaming itself, so a snapshot taken next sees the new name. The parent closes its
    // write end before reading; otherwise a child that died early would leave it waiting forever
    // instead of reaching end of file. On failure Pid() gives 0.
    explicit NamedChild(const std::string& name)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::prctl(PR_SET_NAME, name.c_str(), 0, 0, 0);
            (void)!::write(ready[1], "r", 1);
            // The child must never leave this loop: returning would run the rest of the tests a
            // second time in the copied process. pause() returns after a handled signal, hence the
            // loop.
            for (;;)
                ::pause(); // until killed
        }
        ::close(ready[1]);
        char answer = 0;
        if (pid_ < 0 || ::read(ready[0], &answer, 1) != 1)
            Stop();
        ::close(ready[0]);
    }
    ~NamedChild() { Stop(); }
    // A copy would kill and reap the same pid a second time, when that number may already belong
    // to another process.
    NamedChild(const NamedChild&) = delete;
    NamedChild& operator=(const NamedChild&) = delete;
    std::uint32_t Pid() const { return pid_ > 0 ? static_cast<std::uint32_t>(pid_) : 0; }

private:
    void Stop()
    {
        // The check matters because kill() with -1 signals every process the caller may signal.
        // Waiting after the kill removes the zombie, and resetting the pid lets the destructor run
        // harmlessly after a failed constructor.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

    pid_t pid_ = -1;
};

TEST(ProcSnapshotTest, TheRealProcListsUsAndRenamedChildren)
{
    // The kernel keeps 15 bytes of a name, so these stay short.
    const std::vector<std::string> names = {"整理进程", "a||b c", "\xff\xfe q"};
    // Held by pointer because NamedChild can be neither copied nor moved. The children live to the
    // end of the test, so they are still running when the snapshot is taken.
    std::vector<std::unique_ptr<NamedChild>> children;
    for (const std::string& name : names) {
        children.push_back(std::make_unique<NamedChild>(name));
        ASSERT_GT(children.back()->Pid(), 0u);
    }

    ProcSnapshot snapshot;
    const auto list = TakeList(snapshot);
    ASSERT_FALSE(list.empty());
    // Strictly rising pids prove the order and also that no process is listed twice.
    for (std::size_t i = 1; i < list.size(); ++i)
        EXPECT_LT(list[i - 1].first, list[i].first);

    const auto nameOf = [&](std::uint32_t pid) -> std::string {
        for (const auto& [each, name] : list)
            if (each == pid)
                return name;
        // A missing process yields a text that differs from the expected names, so the comparison
        // fails with a readable message.
        return "(not listed)";
    };
    // The name is read from the kernel rather than written out here, so the test does not depend
    // on what its executable is called.
    std::string ownName = ReadFile("/proc/self/comm");
    ASSERT_FALSE(ownName.empty());
    ownName.pop_back(); // the newline
    EXPECT_EQ(nameOf(static_cast<std::uint32_t>(::getpid())), ownName);
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(nameOf(children[i]->Pid()), names[i]);
}

} // namespace
