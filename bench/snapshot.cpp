// The process snapshot (create, walk, close) of the real /proc beside `ps -e -o comm=`, and of
// fixture trees of 1,000 and 10,000 processes, to show that its cost grows with the count alone.
#include "Measure.h"
#include "qt/ProcSnapshot.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Walks one whole snapshot as the cleaning pass does; gives the number of processes.
std::size_t Snapshot(linuxplatform::ProcSnapshot& snapshot)
{
    // A snapshot that cannot be created counts as 0 processes, so a caller cannot tell that from
    // an empty one.
    const auto handle = snapshot.CreateToolhelp32Snapshot();
    if (handle == platform::ProcessSnapshot::InvalidHandle)
        return 0;
    platform::ProcessEntry32 entry;
    // The Toolhelp convention has the caller fill in dwSize before the first entry is asked for.
    entry.dwSize = platform::ProcessEntry32Size;
    std::size_t count = 0;
    for (bool more = snapshot.Process32First(handle, entry); more;
         more = snapshot.Process32Next(handle, entry))
        ++count;
    snapshot.CloseHandle(handle);
    return count;
}

// One run of ps, its output read to the end; false when it could not be run.
bool RunPs(const char* ps)
{
    int out[2];
    // O_CLOEXEC keeps both pipe ends out of ps; the copy that adddup2 makes on its standard output
    // does not carry the flag and stays open.
    if (pipe2(out, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    char arg0[] = "ps";
    char arg1[] = "-e";
    char arg2[] = "-o";
    char arg3[] = "comm=";
    char* argv[] = {arg0, arg1, arg2, arg3, nullptr};
    pid_t pid = 0;
    const int error = posix_spawn(&pid, ps, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its own write end, or the read loop below would never see the end of
    // the output once ps exits.
    close(out[1]);
    char buffer[65536];
    // Draining the pipe keeps ps from blocking when it is full. The loop ends at end of file or on
    // a read error, and is skipped when the spawn failed.
    while (error == 0 && read(out[0], buffer, sizeof buffer) > 0) {
    }
    close(out[0]);
    int status = 0;
    // waitpid also reaps the child, so repeated runs leave no zombies. The status is looked at
    // only after a successful wait, and only a normal exit with code 0 counts.
    return error == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A procfs-like tree of `count` processes with kernel-sized names.
bool MakeFixture(const fs::path& root, int count)
{
    std::error_code error;
    fs::create_directories(root, error);
    for (int pid = 1; pid <= count && !error; ++pid) {
        const fs::path directory = root / std::to_string(pid);
        fs::create_directory(directory, error);
        // Pid 1234 gets the name process-234. The longest, such as process-999, has 11 characters
        // and so fits the kernel's limit of 15; names repeat after every 1000 pids.
        const std::string comm = "process-" + std::to_string(pid % 1000) + "\n";
        const int fd = open((directory / "comm").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || write(fd, comm.data(), comm.size()) != ssize_t(comm.size()))
            return false;
        close(fd);
    }
    return !error;
}

} // namespace

int main()
{
    linuxplatform::ProcSnapshot real;
    const std::size_t processes = Snapshot(real);
    // One call walks all of /proc, so 20 calls a round replace the default 20000.
    const double snapshot = bench::NanosecondsPerCall([&] { Snapshot(real); }, 20, 9);
    std::printf("snapshot of /proc (%zu processes) %10.0f ns  %6.0f ns/process\n", processes, snapshot,
                processes != 0 ? snapshot / double(processes) : 0.0);

    const char* ps = access("/usr/bin/ps", X_OK) == 0 ? "/usr/bin/ps"
                     : access("/bin/ps", X_OK) == 0   ? "/bin/ps"
                                                      : nullptr;
    // This first run is untimed: it shows that ps works here before its time is used as a divisor.
    if (ps != nullptr && RunPs(ps)) {
        // With one call a round, the result is the median of 15 single runs.
        const double psTime = bench::NanosecondsPerCall([&] { RunPs(ps); }, 1, 15);
        std::printf("ps -e -o comm=                  %10.0f ns\n", psTime);
        std::printf("ratio snapshot / ps             %10.2f   (aim: at most 0.50)\n", snapshot / psTime);
    } else {
        std::printf("ps -e -o comm=                  not available\n");
    }

    // mkdtemp replaces the six X characters in place, so the string holds the real directory name
    // afterwards and must be writable.
    std::string pattern = (fs::temp_directory_path() / "kestrune-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = pattern;
    for (const int count : {1000, 10000}) {
        const fs::path root = dir / std::to_string(count);
        if (!MakeFixture(root, count)) {
            std::printf("fixture of %d processes could not be made\n", count);
            continue;
        }
        linuxplatform::ProcSnapshot fixture(root.string());
        const std::size_t listed = Snapshot(fixture);
        // The larger tree gets 5 calls a round, 45 walks in all, against 180 for the smaller one,
        // to keep the run short. Similar ns/process for both means the cost grows in line with the
        // count.
        const double time = bench::NanosecondsPerCall([&] { Snapshot(fixture); }, count >= 10000 ? 5 : 20, 9);
        std::printf("fixture of %5d (%5zu listed)    %10.0f ns  %6.0f ns/process\n", count, listed, time,
                    time / double(count));
    }
    // With an error_code, a failed clean-up does not throw and the results already printed stand.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}
