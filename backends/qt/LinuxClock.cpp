#include "LinuxClock.h"

#include <cerrno>
#include <ctime>

namespace linuxplatform {

void LinuxClock::Sleep(std::uint32_t milliseconds)
{
    timespec request{static_cast<time_t>(milliseconds / 1000),
                     static_cast<long>(milliseconds % 1000) * 1000000L};
    timespec remaining{};
    // nanosleep leaves what is left of the time in its second argument when a signal cuts in.
    while (::nanosleep(&request, &remaining) != 0 && errno == EINTR)
        request = remaining;
}

} // namespace linuxplatform
