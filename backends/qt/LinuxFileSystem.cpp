#include "LinuxFileSystem.h"

#include "PrivateDirectory.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace linuxplatform {

namespace {

constexpr const char* directoryName = "kestrune";

// Reads or writes all of `size` bytes, across short transfers and interruptions.
template <typename Byte, typename Transfer> bool TransferFully(Transfer transfer, int fd, Byte* data, std::size_t size)
{
    while (size != 0) {
        const ssize_t n = transfer(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

bool ReadFully(int fd, std::uint8_t* data, std::size_t size) { return TransferFully(::read, fd, data, size); }

bool WriteFully(int fd, const std::uint8_t* data, std::size_t size) { return TransferFully(::write, fd, data, size); }

// True when `name` in the directory is a regular file, never a link, that the owner may run and
// that holds exactly `bytes`. O_NONBLOCK: a FIFO planted there must not stop us.
bool HoldsExactly(int directoryFd, const char* name, std::span<const std::uint8_t> bytes)
{
    const int fd = ::openat(directoryFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat info {};
    bool same = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR) != 0 &&
                std::uint64_t(info.st_size) == bytes.size();
    std::uint8_t chunk[16384];
    for (std::size_t at = 0; same && at < bytes.size(); at += sizeof chunk) {
        const std::size_t count = std::min(sizeof chunk, bytes.size() - at);
        same = ReadFully(fd, chunk, count) && std::memcmp(chunk, bytes.data() + at, count) == 0;
    }
    // A file that has grown beyond the size fstat saw is not the same either.
    if (same) {
        std::uint8_t extra = 0;
        ssize_t n = 0;
        do
            n = ::read(fd, &extra, 1);
        while (n < 0 && errno == EINTR);
        same = n == 0;
    }
    ::close(fd);
    return same;
}

// ".<name>.<16 hex digits>": hidden, and unguessable enough that no one can plant it first
// (O_EXCL refuses it anyway).
bool TemporaryName(const std::string& name, std::string& temporary)
{
    std::uint64_t random = 0;
    if (::getrandom(&random, sizeof random, 0) != ssize_t(sizeof random))
        return false;
    static constexpr char hex[] = "0123456789abcdef";
    temporary = "." + name + ".";
    for (int shift = 60; shift >= 0; shift -= 4)
        temporary += hex[(random >> shift) & 0xf];
    return true;
}

bool Replace(int directoryFd, const std::string& name, std::span<const std::uint8_t> bytes)
{
    if (HoldsExactly(directoryFd, name.c_str(), bytes))
        return true;

    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        if (!TemporaryName(name, temporary))
            return false;
        fd = ::openat(directoryFd, temporary.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0700);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    // The mode is set outright, so that a umask without the execute bit cannot leave the tool
    // unable to run.
    bool ok = ::fchmod(fd, 0700) == 0 && WriteFully(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    // rename replaces the directory entry: a link at the target is replaced, not followed, and
    // a running copy keeps its old file.
    ok = ok && ::renameat(directoryFd, temporary.c_str(), directoryFd, name.c_str()) == 0;
    if (!ok) {
        ::unlinkat(directoryFd, temporary.c_str(), 0);
        return false;
    }
    // The new entry itself is made durable too; should this fail, the file is still whole.
    ::fsync(directoryFd);
    return true;
}

} // namespace

LinuxFileSystem::LinuxFileSystem(std::string baseDirectory) : base_(std::move(baseDirectory)) {}

std::string LinuxFileSystem::Directory() const
{
    std::string base = base_;
    if (base.empty()) {
        base = BaseDirectory("XDG_DATA_HOME", ".local/share");
    }
    if (base.empty() || base.front() != '/')
        return {};
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    if (base.back() != '/')
        base += '/';
    return base + directoryName;
}

std::uint32_t LinuxFileSystem::GetSystemDirectory(char* buffer, std::uint32_t size)
{
    try {
        const std::string directory = Directory();
        if (directory.empty() || directory.size() >= UINT32_MAX)
            return 0;
        MakeDirectories(directory);
        const int fd = OpenPrivateDirectory(directory);
        if (fd < 0)
            return 0;
        ::close(fd);
        const auto length = static_cast<std::uint32_t>(directory.size());
        if (buffer == nullptr || size <= length)
            return length + 1;
        std::memcpy(buffer, directory.c_str(), directory.size() + 1);
        return length;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

bool LinuxFileSystem::WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes)
{
    try {
        const std::size_t slash = path.rfind('/');
        const std::string directory = slash == std::string::npos ? "."
                                      : slash == 0               ? "/"
                                                                 : path.substr(0, slash);
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (name.empty() || name == "." || name == ".." || path.find('\0') != std::string::npos)
            return false;
        const int directoryFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (directoryFd < 0)
            return false;
        const bool ok = Replace(directoryFd, name, bytes);
        ::close(directoryFd);
        return ok;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace linuxplatform
