// A process with a known amount of file-backed memory resident, for the working-set tool's
// tests: maps the file, touches every page, takes the given name, says 'r' on stdout and then
// waits until its stdin closes.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0 || status.st_size <= 0)
        return 1;
    const auto size = static_cast<size_t>(status.st_size);
    void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (mapping == MAP_FAILED)
        return 1;
    // Volatile reads, so none of them is optimised away.
    const auto* bytes = static_cast<const volatile unsigned char*>(mapping);
    const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    for (size_t offset = 0; offset < size; offset += page)
        static_cast<void>(bytes[offset]);
    if (::prctl(PR_SET_NAME, argv[2], 0, 0, 0) != 0)
        return 1;
    if (::write(STDOUT_FILENO, "r", 1) != 1)
        return 1;
    char ignored = 0;
    while (::read(STDIN_FILENO, &ignored, 1) > 0) {
    }
    return 0;
}
