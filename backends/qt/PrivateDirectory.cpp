/*
 * Resolves a per-user base directory from the environment, creates a path and opens it with
 * ownership checks; MakeDirectories runs before OpenPrivateDirectory, whose result is the only
 * sign that creation failed.
 */
#include "PrivateDirectory.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace linuxplatform {

std::string AbsoluteEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}

std::string BaseDirectory(const char* variable, const char* homeFallback)
{
    if (std::string base = AbsoluteEnvironment(variable); !base.empty())
        return base;
    const std::string home = AbsoluteEnvironment("HOME");
    return home.empty() ? std::string() : home + "/" + homeFallback;
}

void MakeDirectories(const std::string& path)
{
    // For "/a/b" this makes "/a", then "/a/b", as npos makes substr take the whole path; starting
    // at 1 skips the root slash.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        ::mkdir(path.substr(0, slash).c_str(), 0700);
        if (slash == std::string::npos)
            break;
    }
}

int OpenPrivateDirectory(const std::string& path)
{
    if (path.empty())
        return -1;
    // O_NOFOLLOW covers only the last component; links among the parent directories are still
    // followed.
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

} // namespace linuxplatform
