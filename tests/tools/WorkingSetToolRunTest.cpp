// The built working-set tool on real processes: what it says, how it exits, and that a victim's
// resident memory really goes.
#include "support/TempDir.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <string>
#include <sys/prctl.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs the built tool as a child process and compares its exit status and its exact stderr text: 2
// for wrong usage, 1 when the target cannot be found or paged out, 0 on success. RunTool does this
// for every test. The last test also writes a large file to a disk-backed directory, lets a Victim
// process map it, and compares the victim's resident memory before and after the tool ran. There
// the order matters: the file must be complete before the victim starts, and the victim must
// report ready before it is measured.
constexpr const char* Tool = KESTRUNE_EMPTY_TOOL;
constexpr const char* VictimProgram = KESTRUNE_EMPTY_VICTIM;
constexpr const char* Usage = "USAGE: empty.exe {pid | task-name}\n";
constexpr std::int64_t MiB = 1024 * 1024;
// Large enough to outweigh the rest of the victim's memory, so a drop to a tenth can only come
// from the file's pages leaving.
constexpr std::int64_t VictimBytes = 128 * MiB;

struct ToolRun {
    int status = -1; // exit status, or -1 when it did not exit normally
    std::string err;
};

// Reads stderr to its end before waiting: a child blocked on a full pipe would never exit, and the
// wait would never return.
ToolRun RunTool(const std::vector<std::string>& operands)
{
    // Close-on-exec keeps the pipe's own descriptors out of the tool; the copy that dup2 makes on
    // stderr does not carry the flag and survives the exec.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    // Built before the fork, so the child has nothing left to allocate. The pointers refer to Tool
    // and to the caller's strings, which outlive the call.
    std::vector<char*> argv{const_cast<char*>(Tool)};
    for (const std::string& operand : operands)
        argv.push_back(const_cast<char*>(operand.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeFds[1], STDERR_FILENO);
        ::execv(Tool, argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    ToolRun run;
    char buffer[4096];
    ssize_t got = 0;
    // Ends when the last write end is closed. The parent's own copy had to be closed above, or
    // this would wait for ever.
    while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        run.err.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeFds[0]);
    int status = 0;
    // A tool killed by a signal leaves the status at -1; one that could not be started gives 127.
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    return run;
}

bool HasCapSysNice()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("CapEff:"))
            return (std::stoull(line.substr(7), nullptr, 16) >> 23) & 1; // CAP_SYS_NICE
    return false;
}

// The kernel gives the figure in kB, so "VmRSS: 131072 kB" becomes 134217728. A process that is
// gone, or a zombie, has no such line and gives -1.
std::int64_t ResidentBytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:"))
            return std::stoll(line.substr(6)) * 1024;
    return -1;
}

// Pages of a file in tmpfs are swap-backed and stay put without swap, so the victim's file must
// live on a disk. The build tree (the working directory) is the last resort.
fs::path DiskBackedDirectory()
{
    std::vector<fs::path> candidates;
    if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0')
        candidates.emplace_back(tmp);
    candidates.insert(candidates.end(), {"/var/tmp", "/tmp", fs::current_path()});
    for (const fs::path& candidate : candidates) {
        struct statfs info {};
        if (::statfs(candidate.c_str(), &info) != 0 || info.f_type == TMPFS_MAGIC ||
            info.f_type == RAMFS_MAGIC)
            continue;
        // Asks for more than 256 MiB free, twice the file's size. The cast makes the product 64
        // bits wide.
        if (static_cast<std::int64_t>(info.f_bavail) * info.f_bsize > 2 * VictimBytes &&
            ::access(candidate.c_str(), W_OK) == 0)
            return candidate;
    }
    // An empty path tells the caller that no candidate would do.
    return {};
}

using testsupport::TempDir;

// Written with write(2) and flushed to disk: this process never maps the file, so the victim
// holds its pages alone, and clean pages are simply dropped when paged out.
bool WriteDataFile(const fs::path& path, std::int64_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::vector<char> chunk(static_cast<std::size_t>(MiB));
    for (std::size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = static_cast<char>(i * 7 + 1);
    bool ok = true;
    // Writes whole chunks of 1 MiB, so size should be a multiple of that; 128 MiB takes 128
    // writes. A short write counts as failure and ends the loop.
    for (std::int64_t written = 0; ok && written < size; written += MiB)
        ok = ::write(fd, chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size());
    // The call stands before "&& ok" so that it runs even after a failed write; the same order
    // below makes sure the descriptor is closed.
    ok = ::fsync(fd) == 0 && ok;
    return ::close(fd) == 0 && ok;
}

// The victim program, started with its file and name; ends when its stdin closes.
class Victim {
public:
    // Does not throw on failure; callers must check Ready before they use the process.
    Victim(const fs::path& file, const std::string& name)
    {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0)
            return;
        if (::pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            // pid_ and stdin_ are still -1 here, so the destructor has nothing to close or wait
            // for.
            return;
        }
        // A named copy, because argv keeps a pointer into it until the exec.
        const std::string filePath = file.string();
        char* argv[] = {const_cast<char*>(VictimProgram), const_cast<char*>(filePath.c_str()),
                        const_cast<char*>(name.c_str()), nullptr};
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::execv(VictimProgram, argv);
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        // While this end stays open, the victim's read blocks and its mapping stays in place.
        stdin_ = in[1];
        char ready = 0;
        // Blocks until the victim has touched every page and written its byte. If it ends early,
        // the pipe closes and the read gives 0, so ready_ stays false.
        ready_ = pid_ > 0 && ::read(out[0], &ready, 1) == 1 && ready == 'r';
        ::close(out[0]);
    }
    // The pipe must be closed before the wait, since the victim ends only when its stdin does.
    ~Victim()
    {
        if (stdin_ >= 0)
            ::close(stdin_);
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
    }
    // A copy would close the same descriptor and wait for the same child twice.
    Victim(const Victim&) = delete;
    Victim& operator=(const Victim&) = delete;
    bool Ready() const { return ready_; }
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    bool ready_ = false;
};

TEST(EmptyToolRunTest, UsageUnlessExactlyOneOperand)
{
    // Operands are only counted here: "-h" is no option, and two empty strings are still two
    // operands.
    const std::vector<std::vector<std::string>> cases = {{}, {"1", "2"}, {"-h", "firefox"}, {"", ""}};
    for (const std::vector<std::string>& operands : cases) {
        const ToolRun run = RunTool(operands);
        EXPECT_EQ(run.status, 2) << operands.size() << " operands";
        EXPECT_EQ(run.err, Usage) << operands.size() << " operands";
    }
}

TEST(EmptyToolRunTest, AnOperandThatIsNotDigitsIsAName)
{
    for (const std::string operand : {"-h", "--help", "12a", " 12", ""}) {
        const ToolRun run = RunTool({operand});
        EXPECT_EQ(run.status, 1) << '"' << operand << '"';
        EXPECT_EQ(run.err, "empty.exe: no process named \"" + operand + "\"\n");
    }
}

TEST(EmptyToolRunTest, MissingPidOrName)
{
    // A number too large for 64 bits is still reported as a pid, digit for digit. In the last name
    // the tab and the quote are escaped, while the byte 0xff goes through as it is.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"4194304", "empty.exe: no process with pid 4194304\n"}, // pids stay below 2^22
        {"0", "empty.exe: no process with pid 0\n"},
        {"99999999999999999999", "empty.exe: no process with pid 99999999999999999999\n"},
        {"kestrune no such", "empty.exe: no process named \"kestrune no such\"\n"},
        {"kr\tno\"such\xff", "empty.exe: no process named \"kr\\x09no\\\"such\xff\"\n"},
    };
    for (const auto& [operand, err] : cases) {
        const ToolRun run = RunTool({operand});
        EXPECT_EQ(run.status, 1) << operand;
        EXPECT_EQ(run.err, err);
    }
}

TEST(EmptyToolRunTest, ProcessThatIsGone)
{
    // Reaped: its pid names nothing. A zombie still has its pid, but no memory.
    for (const bool reaped : {true, false}) {
        // The child renames itself before it exits, as the message for the zombie quotes that
        // name.
        const pid_t child = ::fork();
        if (child == 0) {
            ::prctl(PR_SET_NAME, "kr-gone", 0, 0, 0);
            ::_exit(0);
        }
        ASSERT_GT(child, 0);
        siginfo_t info{};
        // WNOWAIT reports the exit but leaves the child a zombie; without it the wait would reap
        // the child and free its pid.
        ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, reaped ? WEXITED : WEXITED | WNOWAIT), 0);
        const std::string pid = std::to_string(child);
        const ToolRun run = RunTool({pid});
        if (!reaped)
            ::waitpid(child, nullptr, 0);
        EXPECT_EQ(run.status, 1) << (reaped ? "reaped" : "zombie");
        EXPECT_EQ(run.err, reaped ? "empty.exe: no process with pid " + pid + "\n"
                                  : "empty.exe: " + pid + " (kr-gone): ended before it could be paged out\n");
    }
}

TEST(EmptyToolRunTest, ThreadIdIsNoProcess)
{
    std::atomic<pid_t> tid{0};
    std::atomic<bool> done{false};
    std::thread thread([&] {
        tid = ::gettid();
        // The thread has to stay alive until the tool has run, or its id would name nothing at
        // all.
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    // No thread has id 0, so 0 means that the thread has not stored its own yet.
    while (tid == 0)
        std::this_thread::yield();
    const ToolRun run = RunTool({std::to_string(tid)});
    done = true;
    thread.join();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "empty.exe: " + std::to_string(tid) + " is a thread, not a process\n");
}

TEST(EmptyToolRunTest, PagesOutAVictimByPidAndByName)
{
    if (!HasCapSysNice())
        GTEST_SKIP() << "paging out another process needs CAP_SYS_NICE, which this runner lacks";
    const fs::path parent = DiskBackedDirectory();
    ASSERT_FALSE(parent.empty()) << "no disk-backed, writable directory with room for the victim's file";
    // Declared outside the loop, so each victim has ended before the directory and its file are
    // removed.
    TempDir dir(parent);
    ASSERT_FALSE(dir.Path().empty());
    const fs::path file = dir.Path() / "victim.dat";
    ASSERT_TRUE(WriteDataFile(file, VictimBytes));

    // At most five digits, which keeps both names within the 15 bytes the kernel stores: "kr-pid-"
    // and five digits make 12.
    const std::string suffix = std::to_string(::getpid() % 100000);
    // The name goes through exec and /proc as bytes: a blank, a bar and a byte that is no UTF-8.
    for (const std::string& name : {"kr-pid-" + suffix, "kr v|\xe9" + suffix}) {
        const bool byPid = name.starts_with("kr-pid");
        SCOPED_TRACE(byPid ? "by pid" : "by name");
        Victim victim(file, name);
        ASSERT_TRUE(victim.Ready());
        const std::int64_t before = ResidentBytes(victim.Pid());
        ASSERT_GE(before, VictimBytes) << "the victim has its file resident";

        const ToolRun run = RunTool({byPid ? std::to_string(victim.Pid()) : name});
        // Read while the victim still waits on stdin, so it has not touched its pages again.
        const std::int64_t after = ResidentBytes(victim.Pid());
        EXPECT_EQ(run.status, 0);
        const std::string prefix =
            "empty.exe: " + std::to_string(victim.Pid()) + " (" + name + "): paged out ";
        // The only newline must be the last character, so the report is exactly one line.
        EXPECT_TRUE(run.err.starts_with(prefix) && run.err.ends_with(" ranges\n") &&
                    run.err.find('\n') == run.err.size() - 1)
            << run.err;
        EXPECT_LE(after, before / 10)
            << "resident " << before / 1024 << " KiB before, " << after / 1024 << " KiB after";
        std::printf("%s: resident %lld KiB -> %lld KiB\n", byPid ? "by pid" : "by name",
                    static_cast<long long>(before / 1024), static_cast<long long>(after / 1024));
    }
}

} // namespace
