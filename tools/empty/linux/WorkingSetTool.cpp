#include "WorkingSetTool.h"

#include <charconv>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif
#ifndef SYS_process_madvise
#define SYS_process_madvise 440
#endif
#ifndef MADV_PAGEOUT
#define MADV_PAGEOUT 21
#endif

namespace emptytool {

namespace {

bool IsDigits(std::string_view text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A field of `line` from `pos` in the given base, at least one digit; `pos` moves past it.
bool ParseNumber(std::string_view line, std::size_t& pos, std::uint64_t& value, int base)
{
    const char* first = line.data() + pos;
    const char* last = line.data() + line.size();
    // from_chars takes no sign and no "0x"; where it stops, the separator check that follows
    // catches anything that is not one.
    const auto [ptr, error] = std::from_chars(first, last, value, base);
    if (error != std::errc() || ptr == first)
        return false;
    pos += static_cast<std::size_t>(ptr - first);
    return true;
}

bool Expect(std::string_view line, std::size_t& pos, char c)
{
    if (pos >= line.size() || line[pos] != c)
        return false;
    ++pos;
    return true;
}

bool ParsePermissions(std::string_view line, std::size_t& pos)
{
    if (line.size() - pos < 4)
        return false;
    const std::string_view perms = line.substr(pos, 4);
    const bool valid = (perms[0] == 'r' || perms[0] == '-') && (perms[1] == 'w' || perms[1] == '-') &&
                       (perms[2] == 'x' || perms[2] == '-') && (perms[3] == 'p' || perms[3] == 's');
    pos += 4;
    return valid;
}

// 0, or the errno that kept the whole file from being read.
int ReadWholeFile(const std::string& path, std::string& text)
{
    text.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = 0;
    std::size_t used = 0;
    for (;;) {
        if (text.size() - used < 4096)
            text.resize(std::max<std::size_t>(text.size() * 2, 16384));
        const ssize_t got = ::read(fd, text.data() + used, text.size() - used);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            error = errno;
        if (got <= 0)
            break;
        used += static_cast<std::size_t>(got);
    }
    ::close(fd);
    text.resize(used);
    return error;
}

std::optional<std::string> ReadComm(const std::string& processDirectory)
{
    std::string comm;
    if (ReadWholeFile(processDirectory + "/comm", comm) != 0)
        return std::nullopt;
    // The kernel ends the name with one newline; a name may itself hold one, so only that goes.
    if (!comm.empty() && comm.back() == '\n')
        comm.pop_back();
    return comm;
}

// A pidfd turns readable when its process has ended, whatever our rights over it.
bool StillRunning(int pidfd)
{
    pollfd watch{pidfd, POLLIN, 0};
    return ::poll(&watch, 1, 0) == 0;
}

long ProcessMadvise(int pidfd, const iovec* ranges, std::size_t count)
{
    const long result = ::syscall(SYS_process_madvise, pidfd, ranges, count, MADV_PAGEOUT, 0U);
    return result < 0 ? -errno : result;
}

// The kernel caps one call's total at INT_MAX rounded down to a page, quietly: a larger request
// would come back short with no refused range behind it.
std::uint64_t MaxBytesPerCall()
{
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const std::uint64_t page = pageSize > 0 ? static_cast<std::uint64_t>(pageSize) : 4096;
    return static_cast<std::uint64_t>(INT_MAX) & ~(page - 1);
}

void Say(std::string_view text)
{
    std::string line = "empty.exe: ";
    line += text;
    line += '\n';
    // One write per line, so lines from copies of the tool started side by side stay whole.
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        written += static_cast<std::size_t>(n);
    }
}

int OpenPidfd(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U));
}

int RunForPid(const Operand& operand)
{
    if (operand.pid <= 0) {
        Say("no process with pid " + operand.text);
        return 1;
    }
    const int pidfd = OpenPidfd(operand.pid);
    if (pidfd < 0) {
        const int error = errno;
        // A thread other than its process's first has a pid of its own but no pidfd: older
        // kernels refuse it with EINVAL, newer ones with ENOENT. /proc still finds it.
        const bool isThread = (error == EINVAL || error == ENOENT) &&
                              ::access(("/proc/" + std::to_string(operand.pid)).c_str(), F_OK) == 0;
        if (isThread)
            Say(operand.text + " is a thread, not a process");
        else if (error == ESRCH || error == EINVAL || error == ENOENT)
            Say("no process with pid " + operand.text);
        else if (error == ENOSYS)
            Say("the kernel lacks pidfd_open (Linux 5.3 or later needed)");
        else
            Say(operand.text + ": cannot open it: " + std::strerror(error));
        return 1;
    }
    const ProcessReport report = EmptyProcess(pidfd, operand.pid, nullptr);
    ::close(pidfd);
    Say(Describe(report));
    return Handled(report) ? 0 : 1;
}

int RunForName(const std::string& name)
{
    const std::vector<pid_t> pids = FindProcessesNamed("/proc", name);
    if (pids.empty()) {
        Say("no process named \"" + Printable(name) + "\"");
        return 1;
    }
    bool anyHandled = false;
    for (const pid_t pid : pids) {
        ProcessReport report;
        report.pid = pid;
        const int pidfd = OpenPidfd(pid);
        if (pidfd >= 0) {
            report = EmptyProcess(pidfd, pid, &name);
            ::close(pidfd);
        } else if (errno == ESRCH || errno == EINVAL || errno == ENOENT) {
            // Gone since the lookup, or its pid went to another process's thread.
            report.outcome = Outcome::Ended;
        } else {
            report.action = "cannot open it";
            report.error = errno;
        }
        Say(Describe(report));
        anyHandled = Handled(report) || anyHandled;
    }
    return anyHandled ? 0 : 1;
}

} // namespace

Operand ClassifyOperand(std::string_view text)
{
    Operand operand;
    operand.text = std::string(text);
    if (!IsDigits(text))
        return operand;
    operand.isPid = true;
    std::uint64_t value = 0;
    std::size_t pos = 0;
    if (ParseNumber(text, pos, value, 10) && value <= static_cast<std::uint64_t>(INT_MAX))
        operand.pid = static_cast<pid_t>(value);
    return operand;
}

std::optional<MapsRange> ParseMapsLine(std::string_view line)
{
    // start-end perms offset major:minor inode [path]; the path may hold blanks.
    MapsRange range;
    std::uint64_t ignored = 0;
    std::size_t pos = 0;
    if (!ParseNumber(line, pos, range.start, 16) || !Expect(line, pos, '-') ||
        !ParseNumber(line, pos, range.end, 16) || !Expect(line, pos, ' ') || !ParsePermissions(line, pos) ||
        !Expect(line, pos, ' ') || !ParseNumber(line, pos, ignored, 16) || !Expect(line, pos, ' ') ||
        !ParseNumber(line, pos, ignored, 16) || !Expect(line, pos, ':') ||
        !ParseNumber(line, pos, ignored, 16) || !Expect(line, pos, ' ') ||
        !ParseNumber(line, pos, ignored, 10))
        return std::nullopt;
    if (range.start >= range.end)
        return std::nullopt;
    if (pos < line.size()) {
        if (line[pos] != ' ')
            return std::nullopt;
        pos = line.find_first_not_of(' ', pos);
        if (pos != std::string_view::npos)
            range.path = line.substr(pos);
    }
    return range;
}

std::vector<MapsRange> PageableRanges(std::string_view maps)
{
    std::vector<MapsRange> ranges;
    while (!maps.empty()) {
        const std::size_t newline = maps.find('\n');
        const std::string_view line = maps.substr(0, newline);
        maps.remove_prefix(newline == std::string_view::npos ? maps.size() : newline + 1);
        const std::optional<MapsRange> range = ParseMapsLine(line);
        if (range && range->path != "[vsyscall]")
            ranges.push_back(*range);
    }
    return ranges;
}

bool CommMatches(std::string_view comm, std::string_view name)
{
    if (comm == name)
        return true;
    return name.size() > CommBytes && comm.size() == CommBytes && name.starts_with(comm);
}

std::vector<pid_t> FindProcessesNamed(const std::string& procRoot, std::string_view name)
{
    std::vector<pid_t> pids;
    DIR* directory = ::opendir(procRoot.c_str());
    if (directory == nullptr)
        return pids;
    while (const dirent* entry = ::readdir(directory)) {
        const Operand number = ClassifyOperand(entry->d_name);
        if (!number.isPid || number.pid <= 0)
            continue;
        // A process that ends during the walk has no comm any more and is simply not found.
        const std::optional<std::string> comm = ReadComm(procRoot + "/" + entry->d_name);
        if (comm && CommMatches(*comm, name))
            pids.push_back(number.pid);
    }
    ::closedir(directory);
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::string Printable(std::string_view name)
{
    static constexpr char Hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(name.size());
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            text += '\\';
            text += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            text += "\\x";
            text += Hex[byte >> 4];
            text += Hex[byte & 0xf];
        } else {
            text += c;
        }
    }
    return text;
}

bool Handled(const ProcessReport& report)
{
    switch (report.outcome) {
    case Outcome::PagedOut:
    case Outcome::Ended:
        return report.accepted > 0;
    case Outcome::NothingToPageOut:
    case Outcome::KernelThread:
        return true;
    case Outcome::NotPermitted:
    case Outcome::Failed:
        return false;
    }
    return false;
}

std::string Describe(const ProcessReport& report)
{
    std::string line = std::to_string(report.pid);
    if (report.comm)
        line += " (" + Printable(*report.comm) + ")";
    line += ": ";
    const std::string counts =
        std::to_string(report.accepted) + " of " + std::to_string(report.total) + " ranges";
    switch (report.outcome) {
    case Outcome::PagedOut:
        if (report.accepted == 0 && report.lastRefusal != 0)
            return line + "paged out " + counts + ": " + std::strerror(report.lastRefusal);
        return line + "paged out " + counts;
    case Outcome::NothingToPageOut:
        return line + "nothing to page out";
    case Outcome::KernelThread:
        return line + "kernel thread, no memory of its own to page out";
    case Outcome::Ended:
        if (report.accepted > 0)
            return line + "ended while being paged out, after " + counts;
        return line + "ended before it could be paged out";
    case Outcome::NotPermitted:
        return line + "not permitted: paging out another process needs CAP_SYS_NICE and the right to read it "
                      "(same user or root)";
    case Outcome::Failed:
        if (report.error == ENOSYS)
            return line + "the kernel lacks process_madvise (Linux 5.10 or later needed)";
        return line + std::string(report.action) + ": " + std::strerror(report.error);
    }
    return line;
}

ProcessReport EmptyProcess(int pidfd, pid_t pid, const std::string* expectedName)
{
    // The pidfd was opened first, so whatever is read from /proc below is checked against it
    // afterwards: the kernel answers ESRCH for it once that process is gone, even if its pid has
    // been given to another one in the meantime.
    ProcessReport report;
    report.pid = pid;
    const std::string directory = "/proc/" + std::to_string(pid);
    report.comm = ReadComm(directory);
    if (expectedName != nullptr && (!report.comm || !CommMatches(*report.comm, *expectedName))) {
        report.outcome = Outcome::Ended;
        return report;
    }

    std::string maps;
    if (const int error = ReadWholeFile(directory + "/maps", maps); error != 0) {
        if (error == EACCES || error == EPERM)
            report.outcome = Outcome::NotPermitted;
        else if (error == ENOENT || error == ESRCH)
            report.outcome = Outcome::Ended;
        else {
            report.action = "cannot read its memory map";
            report.error = error;
        }
        return report;
    }
    const std::vector<MapsRange> ranges = PageableRanges(maps);
    report.total = ranges.size();

    if (ranges.empty()) {
        // Asking about no ranges still checks the process and our rights over it. A process
        // without memory answers ESRCH: a kernel thread while it runs, else one that has ended.
        const long probe = ProcessMadvise(pidfd, nullptr, 0);
        if (probe == 0)
            report.outcome = Outcome::NothingToPageOut;
        else if (probe == -ESRCH)
            report.outcome = StillRunning(pidfd) ? Outcome::KernelThread : Outcome::Ended;
        else if (probe == -EPERM || probe == -EACCES)
            report.outcome = Outcome::NotPermitted;
        else {
            report.action = "cannot page it out";
            report.error = static_cast<int>(-probe);
        }
        return report;
    }

    const PageOutTally tally =
        PageOut(ranges, IOV_MAX, MaxBytesPerCall(), [pidfd](const iovec* batch, std::size_t count) {
            return ProcessMadvise(pidfd, batch, count);
        });
    report.accepted = tally.accepted;
    report.lastRefusal = tally.lastRefusal;
    switch (tally.stopError) {
    case 0:
        report.outcome = Outcome::PagedOut;
        break;
    case ESRCH:
        report.outcome = Outcome::Ended;
        break;
    case EPERM:
    case EACCES:
        report.outcome = Outcome::NotPermitted;
        break;
    default:
        report.action = "cannot page it out";
        report.error = tally.stopError;
        break;
    }
    return report;
}

int Run(int argc, const char* const* argv)
{
    if (argc != 2) {
        // Written as is: the usage line has no prefix.
        [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, UsageLine.data(), UsageLine.size());
        return 2;
    }
    const Operand operand = ClassifyOperand(argv[1]);
    return operand.isPid ? RunForPid(operand) : RunForName(operand.text);
}

} // namespace emptytool
