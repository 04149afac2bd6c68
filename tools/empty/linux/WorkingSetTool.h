#pragma once
// The working-set tool's logic: what its operand names, which ranges of a process it asks the
// kernel to page out, and how the kernel's answers become one line per process.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <sys/uio.h>
#include <vector>

namespace emptytool {

inline constexpr std::string_view UsageLine = "USAGE: empty.exe {pid | task-name}\n";

// The kernel keeps a task's name in 16 bytes with the closing zero and cuts a longer one there.
inline constexpr std::size_t CommBytes = 15;

struct Operand {
    bool isPid = false;
    // A pid operand names no possible process when this is 0 (pid 0, or more digits than fit).
    pid_t pid = 0;
    std::string text;
};

// Digits only (ASCII, at least one) is a pid; anything else, even "-h" or "", is a name.
Operand ClassifyOperand(std::string_view text);

struct MapsRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::string_view path; // what follows the inode: a file, "[heap]", "[vdso]" or nothing
};

// One line of /proc/<pid>/maps, without its newline; nothing for a line that is not one.
std::optional<MapsRange> ParseMapsLine(std::string_view line);

// Every range of a maps text worth asking about: [vsyscall] lies outside the process's own
// address space and is always refused, so it is left out.
std::vector<MapsRange> PageableRanges(std::string_view maps);

// `comm` is the name as the kernel shows it, without the trailing newline. A name longer than the
// kernel keeps also matches the first 15 bytes it would have kept, so a program's full file name
// finds it; a shorter name must match exactly.
bool CommMatches(std::string_view comm, std::string_view name);

// The pids under `procRoot` ("/proc", or a tree laid out like it) whose comm matches, ascending.
std::vector<pid_t> FindProcessesNamed(const std::string& procRoot, std::string_view name);

// The name as it goes into a message: control bytes, quote and backslash escaped so a line stays
// one line; other bytes, UTF-8 or not, as they are.
std::string Printable(std::string_view name);

struct PageOutTally {
    std::size_t accepted = 0;
    std::size_t refused = 0;
    int lastRefusal = 0; // errno of the last range the kernel refused
    int stopError = 0;   // errno that ended the whole process's handling (ESRCH, EPERM, ...)
};

// Errors about the process or the call itself, not about one range: asking again cannot help.
inline bool StopsEverything(int error)
{
    return error == ESRCH || error == EPERM || error == EACCES || error == ENOSYS || error == EBADF;
}

// Asks `advise(const iovec*, std::size_t) -> long` (bytes advised, or -errno) to page out every
// range, at most `maxRangesPerCall` ranges and `maxBytesPerCall` bytes a call; a longer range is
// split across calls. The kernel goes through a call's ranges in order and stops at the first one
// it refuses, answering with the bytes done before it (or the error, when that was the first), so
// the next call starts at the refused range, which then fails on its own and is passed over.
template <typename Advise>
PageOutTally PageOut(std::span<const MapsRange> ranges, std::size_t maxRangesPerCall,
                     std::uint64_t maxBytesPerCall, Advise&& advise)
{
    PageOutTally tally;
    std::vector<iovec> batch;
    batch.reserve(std::min(maxRangesPerCall, ranges.size()));
    std::size_t next = 0;   // the first range not yet settled
    std::uint64_t done = 0; // bytes of ranges[next] already advised, when it was split
    while (next < ranges.size()) {
        batch.clear();
        std::uint64_t budget = maxBytesPerCall;
        for (std::size_t i = next; i < ranges.size() && batch.size() < maxRangesPerCall && budget > 0; ++i) {
            const std::uint64_t offset = i == next ? done : 0;
            const std::uint64_t take = std::min(ranges[i].end - ranges[i].start - offset, budget);
            batch.push_back({reinterpret_cast<void*>(static_cast<std::uintptr_t>(ranges[i].start + offset)),
                             static_cast<std::size_t>(take)});
            budget -= take;
        }
        const long result = advise(batch.data(), batch.size());
        if (result < 0 && StopsEverything(static_cast<int>(-result))) {
            tally.stopError = static_cast<int>(-result);
            return tally;
        }
        std::uint64_t through = result < 0 ? 0 : static_cast<std::uint64_t>(result);
        bool progressed = false;
        for (const iovec& piece : batch) {
            const std::uint64_t pieceLength = piece.iov_len;
            const std::uint64_t counted = std::min(through, pieceLength);
            through -= counted;
            done += counted;
            progressed = progressed || counted > 0;
            if (done == ranges[next].end - ranges[next].start) {
                ++tally.accepted;
                ++next;
                done = 0;
            }
            if (counted < pieceLength)
                break;
        }
        if (progressed)
            continue;
        // Nothing went through: the call's first range is refused (a short count of zero is
        // treated alike, so a call can never repeat itself).
        ++tally.refused;
        tally.lastRefusal = result < 0 ? static_cast<int>(-result) : 0;
        ++next;
        done = 0;
    }
    return tally;
}

enum class Outcome {
    PagedOut,         // the kernel was asked about every range; accepted/total say how it went
    NothingToPageOut, // a live process with no ranges
    KernelThread,     // no memory of its own
    Ended,            // ended (or its pid went to another process) before or while it was handled
    NotPermitted,
    Failed, // `action` and `error` say what
};

struct ProcessReport {
    pid_t pid = 0;
    std::optional<std::string> comm;
    Outcome outcome = Outcome::Failed;
    std::size_t accepted = 0;
    std::size_t total = 0;
    int lastRefusal = 0;
    std::string_view action;
    int error = 0;
};

// Whether the process counts for the exit status: something of it was paged out, or it had
// nothing that could be.
bool Handled(const ProcessReport& report);

// "1234 (firefox): paged out 812 of 815 ranges", without the tool's prefix or a newline.
std::string Describe(const ProcessReport& report);

// Pages out the process behind `pidfd`, whose pid was `pid`. With `expectedName`, the process is
// only touched while its comm still matches: the pid may have gone to another process since the
// name was looked up.
ProcessReport EmptyProcess(int pidfd, pid_t pid, const std::string* expectedName);

// The whole tool: arguments in, lines on stderr, exit status out.
int Run(int argc, const char* const* argv);

} // namespace emptytool
