#include "ProcMeminfo.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace linuxplatform {

namespace {

// The real file is about 1.5 KiB and the two keys are among its first lines.
constexpr std::size_t bufferSize = 8192;

constexpr std::string_view totalKey = "MemTotal";
constexpr std::string_view availableKey = "MemAvailable";

enum class Field { Unseen, Value, Bad };

struct Figure {
    Field state = Field::Unseen;
    std::int64_t bytes = 0;
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The value part of a line, "<blanks>N kB", in bytes. A count whose byte figure does not fit a
// signed 64-bit value is as bad as one that is not a number at all.
Figure ParseKilobytes(const char* p, const char* end)
{
    constexpr Figure bad{Field::Bad, 0};
    while (p != end && IsBlank(*p))
        ++p;
    std::uint64_t kilobytes = 0;
    const auto [next, ec] = std::from_chars(p, end, kilobytes);
    if (ec != std::errc{} || kilobytes > std::uint64_t(std::numeric_limits<std::int64_t>::max()) / 1024)
        return bad;
    p = next;
    if (p == end || !IsBlank(*p))
        return bad;
    while (p != end && IsBlank(*p))
        ++p;
    if (end - p < 2 || p[0] != 'k' || p[1] != 'B')
        return bad;
    p += 2;
    while (p != end && IsBlank(*p))
        ++p;
    if (p != end)
        return bad;
    return {Field::Value, static_cast<std::int64_t>(kilobytes * 1024)};
}

void ParseLine(const char* begin, const char* end, Figure& total, Figure& available)
{
    const auto* colon = static_cast<const char*>(std::memchr(begin, ':', std::size_t(end - begin)));
    if (colon == nullptr)
        return;
    const std::string_view key(begin, std::size_t(colon - begin));
    Figure* figure = key == totalKey ? &total : key == availableKey ? &available : nullptr;
    // The kernel never repeats a key; should a file do so, the first one counts.
    if (figure == nullptr || figure->state != Field::Unseen)
        return;
    *figure = ParseKilobytes(colon + 1, end);
}

} // namespace

ProcMeminfo::ProcMeminfo(std::string path) : path_(std::move(path))
{
    Reopen();
}

ProcMeminfo::~ProcMeminfo()
{
    Close();
}

void ProcMeminfo::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool ProcMeminfo::Reopen()
{
    Close();
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    return fd_ >= 0;
}

void ProcMeminfo::GlobalMemoryStatus(platform::MemoryStatus& status)
{
    status = {};
    status.dwLength = sizeof(platform::MemoryStatus);
    if (fd_ < 0 && !Reopen())
        return;

    char buffer[bufferSize];
    std::size_t got = 0;
    std::size_t scanned = 0; // lines before this have been parsed
    Figure total;
    Figure available;
    bool reopened = false;
    for (;;) {
        const ssize_t n = ::pread(fd_, buffer + got, sizeof buffer - got, off_t(got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // A descriptor gone bad gets one fresh open per call, then the call gives up.
            if (reopened || !Reopen())
                return;
            reopened = true;
            got = scanned = 0;
            total = available = {};
            continue;
        }
        const bool atEnd = n == 0;
        got += std::size_t(n);

        // Only whole lines are parsed, so a short read never yields a cut-off number; the last
        // line counts without its newline once the file has ended.
        const auto bothSeen = [&] {
            return total.state != Field::Unseen && available.state != Field::Unseen;
        };
        while (scanned < got && !bothSeen()) {
            const char* begin = buffer + scanned;
            const auto* newline = static_cast<const char*>(std::memchr(begin, '\n', got - scanned));
            if (newline == nullptr) {
                if (atEnd) {
                    ParseLine(begin, buffer + got, total, available);
                    scanned = got;
                }
                break;
            }
            ParseLine(begin, newline, total, available);
            scanned = std::size_t(newline - buffer) + 1;
        }

        // A file larger than the buffer is judged on what fits; its cut-off last line is dropped.
        if (bothSeen() || atEnd || got == sizeof buffer)
            break;
    }

    if (total.state == Field::Value && available.state == Field::Value) {
        status.dwTotalPhys = total.bytes;
        status.dwAvailPhys = available.bytes;
    }
}

} // namespace linuxplatform
