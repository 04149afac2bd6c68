#include "UserInstanceLock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace linuxplatform {

namespace {

constexpr const char* lockName = "kestrune.lock";

// Opens the directory itself, never a symbolic link in its place, and keeps it only when no
// other user can write to it: anyone who could would be able to plant or remove the lock file.
// The checks run on the opened descriptor, so the directory cannot be swapped in between.
int OpenPrivateDirectory(const std::string& path)
{
    if (path.empty())
        return -1;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Relative values are ignored, as the base-directory convention asks.
std::string AbsoluteEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}

// Each missing component gets mode 0700; existing ones are left as they are and the failures
// of mkdir are ignored, since the final open tells whether the directory is usable.
void MakeDirectories(const std::string& path)
{
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        ::mkdir(path.substr(0, slash).c_str(), 0700);
        if (slash == std::string::npos)
            break;
    }
}

int OpenDefaultDirectory()
{
    if (const int fd = OpenPrivateDirectory(AbsoluteEnvironment("XDG_RUNTIME_DIR")); fd >= 0)
        return fd;
    std::string state = AbsoluteEnvironment("XDG_STATE_HOME");
    if (state.empty()) {
        const std::string home = AbsoluteEnvironment("HOME");
        if (home.empty())
            return -1;
        state = home + "/.local/state";
    }
    state += "/kestrune";
    MakeDirectories(state);
    return OpenPrivateDirectory(state);
}

} // namespace

UserInstanceLock::UserInstanceLock(std::string directory) : directory_(std::move(directory)) {}

UserInstanceLock::~UserInstanceLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool UserInstanceLock::Open()
{
    const int directoryFd = directory_.empty() ? OpenDefaultDirectory() : OpenPrivateDirectory(directory_);
    if (directoryFd < 0)
        return false;
    // O_NOFOLLOW: a link planted at the lock path is refused, not followed to create or lock
    // some other file. Close-on-exec keeps launched programs from holding the lock after us.
    fd_ = ::openat(directoryFd, lockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    ::close(directoryFd);
    if (fd_ < 0)
        return false;
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

bool UserInstanceLock::AnotherInstanceRunning()
{
    if (held_)
        return false;
    // Without a usable lock the program still runs: not detecting a second instance is better
    // than refusing to start the only one.
    if (fd_ < 0 && !Open())
        return false;
    int result = 0;
    do
        result = ::flock(fd_, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0) {
        held_ = true;
        return false;
    }
    // The descriptor stays open so that a later call can take the lock once the other ends.
    return errno == EWOULDBLOCK;
}

} // namespace linuxplatform
