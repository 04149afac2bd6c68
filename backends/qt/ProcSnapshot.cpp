#include "ProcSnapshot.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <new>
#include <unistd.h>
#include <utility>

namespace linuxplatform {

namespace {

// The record holds 259 name bytes and the NUL. The kernel's names are at most 15 bytes; the
// buffer is larger so that a longer file is still cut, not refused.
constexpr std::size_t maxName = sizeof(platform::ProcessEntry32::szExeFile) - 1;
constexpr std::size_t readSize = maxName + 2;

// A decimal pid that fits 32 bits; anything else in the root ("self", "net", ...) is no process.
bool ParsePid(const char* name, std::uint32_t& pid)
{
    std::uint64_t value = 0;
    const char* p = name;
    for (; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        value = value * 10 + std::uint64_t(*p - '0');
        if (value > UINT32_MAX)
            return false;
    }
    if (p == name)
        return false;
    pid = static_cast<std::uint32_t>(value);
    return true;
}

// "<pid>/comm" into `path`, without printf.
void CommPath(std::uint32_t pid, char (&path)[32])
{
    char digits[12];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + pid % 10);
        pid /= 10;
    } while (pid != 0);
    std::size_t at = 0;
    while (count != 0)
        path[at++] = digits[--count];
    std::memcpy(path + at, "/comm", sizeof "/comm");
}

// The name bytes of one process into `buffer`, or -1 when it cannot be read; a process that
// ends meanwhile (ENOENT, ESRCH) is one of those.
ssize_t ReadComm(int rootFd, std::uint32_t pid, char (&buffer)[readSize])
{
    char path[32];
    CommPath(pid, path);
    const int fd = ::openat(rootFd, path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    ssize_t n = 0;
    do
        n = ::read(fd, buffer, sizeof buffer);
    while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n < 0)
        return -1;
    if (n > 0 && buffer[n - 1] == '\n')
        --n;
    return std::min(n, ssize_t(maxName));
}

} // namespace

ProcSnapshot::ProcSnapshot(std::string root) : root_(std::move(root)) {}

ProcSnapshot::Snapshot* ProcSnapshot::Find(Handle snapshot)
{
    if (snapshot == InvalidHandle)
        return nullptr;
    for (Snapshot& slot : slots_)
        if (slot.handle == snapshot)
            return &slot;
    return nullptr;
}

std::size_t ProcSnapshot::OpenSnapshots() const
{
    return std::size_t(std::count_if(slots_.begin(), slots_.end(),
                                     [](const Snapshot& slot) { return slot.handle != InvalidHandle; }));
}

bool ProcSnapshot::Take(Snapshot& snapshot, std::vector<std::uint32_t>& pids)
{
    // opendir opens with O_DIRECTORY and close-on-exec; its descriptor also serves the openat
    // of every comm, so each is found relative to the same root.
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(root_.c_str()), ::closedir);
    if (dir == nullptr)
        return false;
    pids.clear();
    for (;;) {
        errno = 0;
        const dirent* item = ::readdir(dir.get());
        if (item == nullptr) {
            if (errno != 0)
                return false; // half a list would miss processes without saying so
            break;
        }
        if (std::uint32_t pid = 0; ParsePid(item->d_name, pid))
            pids.push_back(pid);
    }
    std::sort(pids.begin(), pids.end());

    snapshot.processes.clear();
    snapshot.names.clear();
    snapshot.next = 0;
    snapshot.processes.reserve(pids.size());
    const int rootFd = ::dirfd(dir.get());
    char buffer[readSize];
    for (const std::uint32_t pid : pids) {
        const ssize_t length = ReadComm(rootFd, pid, buffer);
        if (length < 0)
            continue;
        snapshot.processes.push_back(
            {pid, static_cast<std::uint32_t>(snapshot.names.size()), static_cast<std::uint32_t>(length)});
        snapshot.names.append(buffer, std::size_t(length));
    }
    return true;
}

ProcSnapshot::Handle ProcSnapshot::CreateToolhelp32Snapshot()
{
    // A closed slot is reused with the capacity it grew to; the handle number is new each time,
    // so a stale handle never reaches a later snapshot.
    Snapshot* slot = nullptr;
    for (Snapshot& each : slots_)
        if (each.handle == InvalidHandle) {
            slot = &each;
            break;
        }
    try {
        if (slot == nullptr)
            slot = &slots_.emplace_back();
        if (!Take(*slot, pids_))
            return InvalidHandle;
    } catch (const std::bad_alloc&) {
        return InvalidHandle; // the slot stays free
    }
    if (++lastHandle_ <= 0)
        lastHandle_ = 1;
    slot->handle = lastHandle_;
    return slot->handle;
}

bool ProcSnapshot::Fill(Snapshot& snapshot, platform::ProcessEntry32& entry)
{
    if (snapshot.next >= snapshot.processes.size())
        return false;
    const Process& process = snapshot.processes[snapshot.next++];
    // What procfs does not give for free stays zero; dwSize is the caller's.
    entry.cntUsage = 0;
    entry.th32ProcessID = process.pid;
    entry.th32DefaultHeapID = 0;
    entry.th32ModuleID = 0;
    entry.cntThreads = 0;
    entry.th32ParentProcessID = 0;
    entry.pcPriClassBase = 0;
    entry.dwFlags = 0;
    // Only the name and its NUL are written: the bytes after it keep what was there.
    std::memcpy(entry.szExeFile.data(), snapshot.names.data() + process.nameOffset, process.nameLength);
    entry.szExeFile[process.nameLength] = '\0';
    return true;
}

bool ProcSnapshot::Process32First(Handle snapshot, platform::ProcessEntry32& entry)
{
    Snapshot* found = Find(snapshot);
    if (found == nullptr)
        return false;
    found->next = 0;
    return Fill(*found, entry);
}

bool ProcSnapshot::Process32Next(Handle snapshot, platform::ProcessEntry32& entry)
{
    Snapshot* found = Find(snapshot);
    return found != nullptr && Fill(*found, entry);
}

bool ProcSnapshot::CloseHandle(Handle snapshot)
{
    Snapshot* found = Find(snapshot);
    if (found == nullptr)
        return false;
    found->handle = InvalidHandle;
    return true;
}

} // namespace linuxplatform
