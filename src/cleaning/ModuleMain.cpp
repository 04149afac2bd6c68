#include "cleaning/ModuleMain.h"

#include <cstring>

namespace cleaning {

std::vector<std::string> GetProcessNames(platform::ProcessSnapshot& snapshot)
{
    const platform::ProcessSnapshot::Handle handle = snapshot.CreateToolhelp32Snapshot();
    if (handle == platform::ProcessSnapshot::InvalidHandle)
        return {};
    platform::ProcessEntry32 entry;
    entry.dwSize = platform::ProcessEntry32Size;
    std::vector<std::string> names;
    if (snapshot.Process32First(handle, entry)) {
        do {
            // Only the bytes before the first NUL are the name; the rest is left from earlier.
            names.emplace_back(entry.szExeFile.data(), strnlen(entry.szExeFile.data(), entry.szExeFile.size()));
        } while (snapshot.Process32Next(handle, entry));
    }
    snapshot.CloseHandle(handle);
    return names;
}

} // namespace cleaning
