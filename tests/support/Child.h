#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace testsupport {

// Runs body in a forked child and gives its exit code, or -1 if it did not exit normally.
inline int InChild(const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace testsupport
