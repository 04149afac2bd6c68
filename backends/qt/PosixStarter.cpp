#include "PosixStarter.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <new>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace linuxplatform {

namespace {

// posix_spawn wants its attribute objects destroyed whatever happens.
class SpawnSetup {
public:
    SpawnSetup()
    {
        actionsReady_ = ::posix_spawn_file_actions_init(&actions_) == 0;
        attributesReady_ = ::posix_spawnattr_init(&attributes_) == 0;
    }
    ~SpawnSetup()
    {
        if (actionsReady_)
            ::posix_spawn_file_actions_destroy(&actions_);
        if (attributesReady_)
            ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // Standard streams on /dev/null; nothing else of ours reaches the child. Signals start as a
    // new program expects them: none blocked, none ignored, whatever we block or catch.
    bool Prepare()
    {
        if (!actionsReady_ || !attributesReady_)
            return false;
        for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
            const int mode = fd == STDIN_FILENO ? O_RDONLY : O_WRONLY;
            if (::posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", mode, 0) != 0)
                return false;
        }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
        // A descriptor someone opened without close-on-exec is not handed on either.
        if (::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1) != 0)
            return false;
#endif
        sigset_t none;
        sigset_t all;
        ::sigemptyset(&none);
        ::sigfillset(&all);
        const short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        return ::posix_spawnattr_setflags(&attributes_, flags) == 0 &&
               ::posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
               ::posix_spawnattr_setsigdefault(&attributes_, &all) == 0;
    }

    const posix_spawn_file_actions_t* Actions() const
    {
        return &actions_;
    }
    const posix_spawnattr_t* Attributes() const
    {
        return &attributes_;
    }

private:
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
    bool actionsReady_ = false;
    bool attributesReady_ = false;
};

bool HoldsNul(const std::string& text)
{
    return text.find('\0') != std::string::npos;
}

} // namespace

PosixStarter::~PosixStarter()
{
    ReapFinished();
}

void PosixStarter::ReapFinished()
{
    std::erase_if(children_, [](pid_t pid) {
        int status = 0;
        pid_t result = 0;
        do
            result = ::waitpid(pid, &status, WNOHANG);
        while (result < 0 && errno == EINTR);
        // 0: still running. Anything else ends our interest: reaped now, or no longer ours to
        // reap (ECHILD, e.g. when SIGCHLD is ignored and the kernel reaped it itself).
        return result != 0;
    });
}

bool PosixStarter::StartHidden(const std::string& program, const std::vector<std::string>& arguments)
{
    ReapFinished();
    // A relative name would be looked up against the working directory; and a NUL cannot be
    // passed in an argument, so such an argument would arrive cut short.
    if (program.empty() || program.front() != '/' || HoldsNul(program) ||
        std::any_of(arguments.begin(), arguments.end(), HoldsNul))
        return false;
    try {
        std::vector<char*> argv;
        argv.reserve(arguments.size() + 2);
        // posix_spawn does not write through these; its prototype predates const.
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        // Made room for first: once the child runs, its pid must not be lost to an allocation.
        if (children_.size() == children_.capacity())
            children_.reserve(children_.size() * 2 + 8);

        SpawnSetup setup;
        if (!setup.Prepare())
            return false;
        pid_t pid = 0;
        // glibc reports a failed exec (a missing program) here and reaps that child itself.
        if (::posix_spawn(&pid, program.c_str(), setup.Actions(), setup.Attributes(), argv.data(), environ) !=
            0)
            return false;
        children_.push_back(pid);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace linuxplatform
