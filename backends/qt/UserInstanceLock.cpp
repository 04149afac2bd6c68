#include "UserInstanceLock.h"

#include "PrivateDirectory.h"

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

// The lock's folder must be the user's alone: anyone else who could write to it would be able
// to plant or remove the lock file.
int OpenDefaultDirectory()
{
    if (const int fd = OpenPrivateDirectory(AbsoluteEnvironment("XDG_RUNTIME_DIR")); fd >= 0)
        return fd;
    std::string state = BaseDirectory("XDG_STATE_HOME", ".local/state");
    if (state.empty())
        return -1;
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
