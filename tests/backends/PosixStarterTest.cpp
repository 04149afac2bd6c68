#include "qt/PosixStarter.h"

#include "support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using linuxplatform::PosixStarter;

constexpr const char* probeVariable = "KESTRUNE_STARTER_PROBE";

// Copies a /proc file of this process to `to` in the probe directory.
void ProbeCopy(const char* directory, const char* from, const char* to)
{
    char path[4096];
    std::snprintf(path, sizeof path, "%s/%s", directory, to);
    const int in = ::open(from, O_RDONLY | O_CLOEXEC);
    const int out = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    char buffer[4096];
    for (ssize_t n = 0; in >= 0 && out >= 0 && (n = ::read(in, buffer, sizeof buffer)) > 0;)
        (void)!::write(out, buffer, std::size_t(n));
    ::close(in);
    ::close(out);
}

// Started by the tests below as this very executable with the probe variable set, the process
// records what it was given, before any test or library code can change it, and ends: its
// argument vector, signal state and open descriptors. Seeing the variable at all shows that
// the environment was passed on.
__attribute__((constructor)) void StarterProbe()
{
    const char* directory = std::getenv(probeVariable);
    if (directory == nullptr)
        return;
    ProbeCopy(directory, "/proc/self/cmdline", "argv");
    ProbeCopy(directory, "/proc/self/status", "status");
    char path[4096];
    std::snprintf(path, sizeof path, "%s/fds", directory);
    const int out = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (const dirent* item = ::readdir(fds)) {
            if (item->d_name[0] == '.' || std::atoi(item->d_name) == ::dirfd(fds) ||
                std::atoi(item->d_name) == out)
                continue;
            char link[512];
            char target[512] = {};
            std::snprintf(link, sizeof link, "/proc/self/fd/%s", item->d_name);
            (void)!::readlink(link, target, sizeof target - 1);
            char line[1100];
            const int length = std::snprintf(line, sizeof line, "%s %s\n", item->d_name, target);
            (void)!::write(out, line, std::size_t(length));
        }
        ::closedir(fds);
    }
    ::close(out);
    ::_exit(0);
}

using testsupport::TempDir;

std::string ReadFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string OwnExecutable()
{
    std::error_code error;
    return fs::read_symlink("/proc/self/exe", error).string();
}

// Reaps until every child of the starter has ended. The deadline only keeps a broken starter
// from hanging the run; the outcome is judged on what is there afterwards.
bool ReapAll(PosixStarter& starter)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        starter.ReapFinished();
        if (starter.Unreaped() == 0)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The children of this process that have ended and not been reaped. Other tests may leave a
// child running; none may leave one of these.
std::vector<int> OurZombies()
{
    std::vector<int> zombies;
    const int self = ::getpid();
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string stat = ReadFile(entry.path() / "stat");
        const auto close = stat.rfind(')'); // the name may hold blanks and parentheses
        if (close == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(close + 1));
        char state = 0;
        int parent = 0;
        fields >> state >> parent;
        if (parent == self && state == 'Z')
            zombies.push_back(std::stoi(name));
    }
    return zombies;
}

std::size_t OpenDescriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

std::vector<std::string> SplitNul(const std::string& bytes)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t nul; (nul = bytes.find('\0', start)) != std::string::npos; start = nul + 1)
        parts.push_back(bytes.substr(start, nul - start));
    return parts;
}

std::string StatusField(const std::string& status, const std::string& key)
{
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key + ":", 0) == 0) {
            const auto value = line.find_first_not_of(" \t", key.size() + 1);
            return value == std::string::npos ? std::string() : line.substr(value);
        }
    return "(missing)";
}

// Starts this executable as the probe and gives the directory it reported to.
class Probe {
public:
    bool Run(PosixStarter& starter, const std::vector<std::string>& arguments)
    {
        ::setenv(probeVariable, dir_.Path().c_str(), 1);
        const bool started = starter.StartHidden(OwnExecutable(), arguments);
        ::unsetenv(probeVariable);
        return started && ReapAll(starter);
    }
    std::vector<std::string> Argv() const { return SplitNul(ReadFile(dir_.Path() / "argv")); }
    std::string Status() const { return ReadFile(dir_.Path() / "status"); }
    std::string Descriptors() const { return ReadFile(dir_.Path() / "fds"); }

private:
    TempDir dir_;
};

TEST(PosixStarterTest, TheChildGetsExactlyTheArguments)
{
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"notepad.exe"},
        {"two words", "||", "a||b c", "整理进程", "", " leading", "trailing ", "\xff\xfe", "$HOME", "*",
         "'\"\\"},
    };
    PosixStarter starter;
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments.size());
        Probe probe;
        ASSERT_TRUE(probe.Run(starter, arguments));
        std::vector<std::string> expected = {OwnExecutable()};
        expected.insert(expected.end(), arguments.begin(), arguments.end());
        EXPECT_EQ(probe.Argv(), expected);
    }
}

TEST(PosixStarterTest, TheChildStartsCleanWhateverTheParentHolds)
{
    // The parent blocks one signal, ignores another, catches a third and holds a descriptor
    // that is not close-on-exec.
    sigset_t block;
    sigset_t previousMask;
    ::sigemptyset(&block);
    ::sigaddset(&block, SIGTERM);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &block, &previousMask), 0);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction catcher {};
    catcher.sa_handler = [](int) {};
    struct sigaction previousInt {};
    struct sigaction previousUsr1 {};
    ::sigaction(SIGINT, &ignore, &previousInt);
    ::sigaction(SIGUSR1, &catcher, &previousUsr1);
    int inherited[2];
    ASSERT_EQ(::pipe(inherited), 0);

    PosixStarter starter;
    Probe probe;
    const bool ran = probe.Run(starter, {"clean"});

    ::close(inherited[0]);
    ::close(inherited[1]);
    ::sigaction(SIGINT, &previousInt, nullptr);
    ::sigaction(SIGUSR1, &previousUsr1, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);

    ASSERT_TRUE(ran);
    const std::string status = probe.Status();
    const auto mask = [&](const char* key) { return std::stoull(StatusField(status, key), nullptr, 16); };
    // glibc's posix_spawn leaves its own two internal signals (32 and 33) ignored in the child
    // and refuses them in the default set; a glibc program installs its handlers for them anyway.
    constexpr std::uint64_t glibcInternal = (std::uint64_t{1} << 31) | (std::uint64_t{1} << 32);
    EXPECT_EQ(mask("SigBlk"), 0u);
    EXPECT_EQ(mask("SigIgn") & ~glibcInternal, 0u);
    EXPECT_EQ(probe.Descriptors(), "0 /dev/null\n1 /dev/null\n2 /dev/null\n");
}

TEST(PosixStarterTest, ThousandsOfStartsLeaveNoZombieAndNoDescriptor)
{
    ASSERT_TRUE(fs::exists("/bin/true"));
    const std::size_t descriptors = OpenDescriptors();
    {
        PosixStarter starter;
        for (int i = 0; i < 2000; ++i)
            ASSERT_TRUE(starter.StartHidden("/bin/true", {"x" + std::to_string(i)})) << i;
        ASSERT_TRUE(ReapAll(starter));
    }
    EXPECT_TRUE(OurZombies().empty());
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

// Waits, without reaping, until the one child started so far has ended; gives its pid.
int EndedChild()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        const std::vector<int> zombies = OurZombies();
        if (zombies.size() == 1)
            return zombies.front();
        if (std::chrono::steady_clock::now() > deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool IsZombie(int pid)
{
    const std::vector<int> zombies = OurZombies();
    return std::find(zombies.begin(), zombies.end(), pid) != zombies.end();
}

TEST(PosixStarterTest, EndedChildrenAreReapedWithoutWaiting)
{
    ASSERT_TRUE(OurZombies().empty());
    struct Case {
        const char* name;
        std::function<void(std::optional<PosixStarter>&)> reap;
    };
    const std::vector<Case> cases = {
        {"by the next start",
         [](std::optional<PosixStarter>& s) { EXPECT_TRUE(s->StartHidden("/bin/sleep", {"0.2"})); }},
        {"by ReapFinished", [](std::optional<PosixStarter>& s) { s->ReapFinished(); }},
        {"by the destructor", [](std::optional<PosixStarter>& s) { s.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<PosixStarter> starter;
        starter.emplace();
        ASSERT_TRUE(starter->StartHidden("/bin/true", {}));
        const int ended = EndedChild();
        ASSERT_GT(ended, 0) << "the child never ended";
        c.reap(starter);
        EXPECT_FALSE(IsZombie(ended));
        if (starter) {
            EXPECT_LE(starter->Unreaped(), 1u); // only a child started since
            EXPECT_TRUE(ReapAll(*starter));
        }
    }
}

// With SIGCHLD ignored the kernel reaps the child itself; the starter must then let it go.
TEST(PosixStarterTest, AChildReapedElsewhereIsForgotten)
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &previous), 0);
    PosixStarter starter;
    const bool started = starter.StartHidden("/bin/true", {});
    const bool forgotten = ReapAll(starter);
    ::sigaction(SIGCHLD, &previous, nullptr);
    EXPECT_TRUE(started);
    EXPECT_TRUE(forgotten);
}

TEST(PosixStarterTest, WhatCannotBeStartedReturnsFalseAndLeavesNothing)
{
    struct Case {
        const char* name;
        std::string program;
        std::vector<std::string> arguments;
    };
    const std::vector<Case> cases = {
        {"missing program", "/nonexistent/kestrune-tool", {"x"}},
        {"a directory", "/", {}},
        {"a bare name is never looked up in PATH", "true", {}},
        {"a relative path", "./true", {}},
        {"empty program", "", {}},
        {"an argument that would be cut at its NUL", "/bin/true", {std::string("a\0b", 3)}},
    };
    // A program named "true" in the working directory: only a lookup there could start it.
    TempDir dir;
    fs::copy_file("/bin/true", dir.Path() / "true");
    const fs::path previous = fs::current_path();
    fs::current_path(dir.Path());
    const std::size_t descriptors = OpenDescriptors();
    PosixStarter starter;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(starter.StartHidden(c.program, c.arguments));
        EXPECT_EQ(starter.Unreaped(), 0u);
    }
    fs::current_path(previous);
    EXPECT_TRUE(OurZombies().empty());
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

} // namespace
