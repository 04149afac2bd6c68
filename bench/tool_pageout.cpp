// The working-set tool beside the bare system call it wraps: a victim with 1 GiB of file-backed
// memory resident is paged out by the built tool (from its start until it exits) and by one
// direct process_madvise over the same ranges, the pages touched again before every run.
// Prints medians and their ratio; passes or fails nothing.
//
//     bench_tool_pageout [path-to-empty.exe]
#include "WorkingSetTool.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr std::int64_t MiB = 1024 * 1024;
constexpr std::int64_t VictimBytes = 1024 * MiB;
constexpr int Rounds = 15;

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string Listed(const std::vector<double>& samples)
{
    std::string text;
    char number[32];
    for (const double sample : samples) {
        std::snprintf(number, sizeof number, text.empty() ? "%.1f" : " %.1f", sample);
        text += number;
    }
    return text;
}

double Median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

std::int64_t StatusField(pid_t pid, const char* key, int base)
{
    const std::string path =
        pid == 0 ? std::string("/proc/self/status") : "/proc/" + std::to_string(pid) + "/status";
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr)
        return -1;
    char line[256];
    std::int64_t value = -1;
    const std::size_t keyLength = std::strlen(key);
    while (std::fgets(line, sizeof line, file) != nullptr)
        if (std::strncmp(line, key, keyLength) == 0)
            value = std::strtoll(line + keyLength, nullptr, base);
    std::fclose(file);
    return value;
}

std::int64_t ResidentMiB(pid_t pid)
{
    return StatusField(pid, "VmRSS:", 10) / 1024;
}

// tmpfs pages are swap-backed and stay without swap: the file must live on a disk.
std::string DiskBackedDirectory()
{
    std::vector<std::string> candidates;
    if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0')
        candidates.emplace_back(tmp);
    candidates.insert(candidates.end(), {"/var/tmp", "/tmp", "."});
    for (const std::string& candidate : candidates) {
        struct statfs info {};
        if (::statfs(candidate.c_str(), &info) != 0 || info.f_type == TMPFS_MAGIC ||
            info.f_type == RAMFS_MAGIC)
            continue;
        if (static_cast<std::int64_t>(info.f_bavail) * info.f_bsize > VictimBytes + 256 * MiB &&
            ::access(candidate.c_str(), W_OK) == 0)
            return candidate;
    }
    return {};
}

// Real data, flushed: every page exists on disk and is clean, so paging out drops it.
bool WriteDataFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::vector<char> chunk(static_cast<std::size_t>(4 * MiB));
    for (std::size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = static_cast<char>(i * 13 + 1);
    bool ok = true;
    for (std::int64_t written = 0; ok && written < VictimBytes; written += 4 * MiB)
        ok = ::write(fd, chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size());
    ok = ::fsync(fd) == 0 && ok;
    return ::close(fd) == 0 && ok;
}

// A forked child that maps the file and, on each 't', touches every page and answers 'k'.
struct Victim {
    pid_t pid = -1;
    int commands = -1;
    int answers = -1;

    bool Start(const std::string& file)
    {
        int down[2];
        int up[2];
        if (::pipe2(down, O_CLOEXEC) != 0 || ::pipe2(up, O_CLOEXEC) != 0)
            return false;
        pid = ::fork();
        if (pid == 0) {
            // Without this, the child would hold its own command pipe open and never see it close.
            ::close(down[1]);
            ::close(up[0]);
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            void* mapping =
                fd < 0 ? MAP_FAILED
                       : ::mmap(nullptr, static_cast<std::size_t>(VictimBytes), PROT_READ, MAP_SHARED, fd, 0);
            if (mapping == MAP_FAILED)
                ::_exit(1);
            ::prctl(PR_SET_NAME, "kr-bench-victim", 0, 0, 0);
            const auto* bytes = static_cast<const volatile unsigned char*>(mapping);
            char command = 0;
            while (::read(down[0], &command, 1) == 1) {
                for (std::int64_t offset = 0; offset < VictimBytes; offset += 4096)
                    static_cast<void>(bytes[offset]);
                if (::write(up[1], "k", 1) != 1)
                    break;
            }
            ::_exit(0);
        }
        ::close(down[0]);
        ::close(up[1]);
        commands = down[1];
        answers = up[0];
        return pid > 0;
    }
    bool Touch() const
    {
        char answer = 0;
        return ::write(commands, "t", 1) == 1 && ::read(answers, &answer, 1) == 1;
    }
    void Stop()
    {
        ::close(commands);
        ::close(answers);
        if (pid > 0)
            ::waitpid(pid, nullptr, 0);
    }
};

// Wall time from the tool's start until it has exited; its line goes to `said`. Started with
// posix_spawn, as a program starts a helper, rather than a fork of this process.
double TimeTool(const char* tool, pid_t victim, std::string& said)
{
    int err[2];
    if (::pipe2(err, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    const std::string pid = std::to_string(victim);
    char* argv[] = {const_cast<char*>(tool), const_cast<char*>(pid.c_str()), nullptr};
    const Clock::time_point start = Clock::now();
    pid_t child = -1;
    const int failed = ::posix_spawn(&child, tool, &actions, nullptr, argv, environ);
    int status = 0;
    if (failed == 0)
        ::waitpid(child, &status, 0);
    const double spent = MillisecondsSince(start);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(err[1]);
    said.clear();
    char buffer[512];
    ssize_t got = 0;
    while ((got = ::read(err[0], buffer, sizeof buffer)) > 0)
        said.append(buffer, static_cast<std::size_t>(got));
    ::close(err[0]);
    return failed == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? spent : -1;
}

} // namespace

int main(int argc, char** argv)
{
    const char* tool = argc > 1 ? argv[1] : KESTRUNE_EMPTY_TOOL;
    if (((StatusField(0, "CapEff:", 16) >> 23) & 1) == 0) { // CAP_SYS_NICE
        std::printf("needs CAP_SYS_NICE to page out another process; run as root\n");
        return 1;
    }
    if (::access(tool, X_OK) != 0) {
        std::printf("no tool at %s\n", tool);
        return 1;
    }
    // One CPU for the victim, this process and the tool: the pages' bookkeeping is then equally
    // warm in the cache for both ways of paging out, and a fresh process is not simply farther away.
    const int cpu = ::sched_getcpu();
    bool pinned = false;
    if (cpu >= 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        pinned = ::sched_setaffinity(0, sizeof one, &one) == 0;
    }

    const std::string parent = DiskBackedDirectory();
    if (parent.empty()) {
        std::printf("no disk-backed, writable directory with %lld MiB free\n",
                    static_cast<long long>((VictimBytes + 256 * MiB) / MiB));
        return 1;
    }
    std::string directory = parent + "/kestrune-bench-XXXXXX";
    if (::mkdtemp(directory.data()) == nullptr) {
        std::printf("cannot make a directory in %s\n", parent.c_str());
        return 1;
    }
    const std::string file = directory + "/victim.dat";
    Victim victim;
    const bool ready = WriteDataFile(file) && victim.Start(file) && victim.Touch();
    // Mapped, the file needs no name any more; it goes with the victim.
    ::unlink(file.c_str());
    ::rmdir(directory.c_str());
    if (!ready) {
        std::printf("cannot set up the victim's 1 GiB file in %s\n", parent.c_str());
        victim.Stop();
        return 1;
    }

    std::string maps;
    if (std::FILE* in = std::fopen(("/proc/" + std::to_string(victim.pid) + "/maps").c_str(), "r")) {
        char buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0)
            maps.append(buffer, got);
        std::fclose(in);
    }
    const std::vector<emptytool::MapsRange> ranges = emptytool::PageableRanges(maps);
    std::vector<iovec> iov;
    std::uint64_t mappedBytes = 0;
    for (const emptytool::MapsRange& range : ranges) {
        iov.push_back({reinterpret_cast<void*>(static_cast<std::uintptr_t>(range.start)),
                       static_cast<std::size_t>(range.end - range.start)});
        mappedBytes += range.end - range.start;
    }
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, victim.pid, 0U));

    std::vector<double> toolTimes;
    std::vector<double> directTimes;
    std::int64_t residentBefore = 0;
    std::int64_t toolAfter = 0;
    std::int64_t directAfter = 0;
    long directThrough = 0;
    std::string toolSaid;
    // Round -1 warms up (the tool's file, the first faults) and is not counted.
    for (int round = -1; round < Rounds; ++round) {
        // Alternate which goes first, so neither always follows the other's disk reads.
        for (int turn = 0; turn < 2; ++turn) {
            const bool toolTurn = (round + 2 + turn) % 2 == 0;
            if (!victim.Touch())
                break;
            residentBefore = ResidentMiB(victim.pid);
            double spent = 0;
            if (toolTurn) {
                spent = TimeTool(tool, victim.pid, toolSaid);
                toolAfter = ResidentMiB(victim.pid);
            } else {
                const Clock::time_point start = Clock::now();
                directThrough = ::syscall(SYS_process_madvise, pidfd, iov.data(),
                                          std::min<std::size_t>(iov.size(), IOV_MAX), MADV_PAGEOUT, 0U);
                spent = MillisecondsSince(start);
                directAfter = ResidentMiB(victim.pid);
            }
            if (round >= 0)
                (toolTurn ? toolTimes : directTimes).push_back(spent);
        }
    }
    ::close(pidfd);
    victim.Stop();

    if (toolTimes.size() != Rounds || directTimes.size() != Rounds ||
        std::find(toolTimes.begin(), toolTimes.end(), -1.0) != toolTimes.end()) {
        std::printf("a run failed; the tool said: %s\n", toolSaid.c_str());
        return 1;
    }
    const double toolMedian = Median(toolTimes);
    const double directMedian = Median(directTimes);
    if (pinned)
        std::printf("all on CPU %d\n", cpu);
    std::printf("victim: %lld MiB file-backed, %zu ranges, %lld MiB resident before each run\n",
                static_cast<long long>(VictimBytes / MiB), ranges.size(),
                static_cast<long long>(residentBefore));
    std::printf("tool, start to exit:      median %8.2f ms over %d runs, %lld MiB resident after  (%s)\n",
                toolMedian, Rounds, static_cast<long long>(toolAfter),
                toolSaid.substr(0, toolSaid.find('\n')).c_str());
    std::printf("direct process_madvise:   median %8.2f ms over %d runs, %lld MiB resident after  "
                "(one call, through %lld of %llu MiB)\n",
                directMedian, Rounds, static_cast<long long>(directAfter),
                static_cast<long long>(directThrough / MiB),
                static_cast<unsigned long long>(mappedBytes / MiB));
    std::printf("runs, ms: tool %s; direct %s\n", Listed(toolTimes).c_str(), Listed(directTimes).c_str());
    // The kernel's share varies with whatever else the machine does; the fastest runs show the
    // tool's own cost with the least of that.
    std::printf("fastest, ms: tool %.2f, direct %.2f\n",
                *std::min_element(toolTimes.begin(), toolTimes.end()),
                *std::min_element(directTimes.begin(), directTimes.end()));
    std::printf("ratio tool / direct, medians: %.2fx (aim: at most 1.2x)\n", toolMedian / directMedian);
    return 0;
}
