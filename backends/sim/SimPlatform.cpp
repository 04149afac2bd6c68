/*
 * Imitates the operating system's services in memory. The test fills plain containers and sets
 * failure flags beforehand, the program calls the services through the platform interfaces, and
 * the test reads the containers afterwards. Tray calls, file writes, starts and saves also add a
 * line to the journal they were given, so services that share one journal show their order
 * relative to each other.
 */
#include "sim/SimPlatform.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace sim {

bool SimTray::Shell_NotifyIcon(std::uint32_t action, const platform::NotifyIconData& data)
{
    calls.push_back({action, data});
    // The result depends on the state before the call: a second NIM_ADD returns false, and so does
    // NIM_DELETE without an icon.
    const bool was = iconShown;
    if (action == platform::NIM_ADD)
        iconShown = true;
    if (action == platform::NIM_DELETE)
        iconShown = false;
    // After a delete iconShown is already false, so the last tip stays readable.
    if (iconShown && (data.uFlags & platform::NIF_TIP) != 0)
        tip.assign(data.szTip.begin(), std::find(data.szTip.begin(), data.szTip.end(), u'\0'));
    journal_.push_back(action == platform::NIM_ADD ? "tray add" : action == platform::NIM_MODIFY ? "tray tip" : "tray delete");
    return action == platform::NIM_ADD ? !was : was;
}

SimProcesses::Handle SimProcesses::CreateToolhelp32Snapshot()
{
    // Runs before the names are copied, so a change it makes to the table is part of this very
    // snapshot.
    if (onSnapshot)
        onSnapshot();
    if (failCreate)
        return InvalidHandle;
    const Handle handle = next_++;
    snapshots_[handle] = {names, 0};
    open.insert(handle);
    ++created;
    return handle;
}

bool SimProcesses::Fill(Handle snapshot, platform::ProcessEntry32& entry)
{
    const auto found = snapshots_.find(snapshot);
    if (found == snapshots_.end())
        return false;
    auto& [list, position] = found->second;
    if (position >= list.size())
        return false;
    // Like the platform record: the name and its NUL, the bytes after it left as they were.
    const std::string& name = list[position++];
    // One byte is kept for the NUL; a longer name is cut.
    const std::size_t length = std::min(name.size(), entry.szExeFile.size() - 1);
    std::memcpy(entry.szExeFile.data(), name.data(), length);
    entry.szExeFile[length] = '\0';
    // The position has already moved on, so the ids run 4, 8, 12 and none is 0.
    entry.th32ProcessID = static_cast<std::uint32_t>(position * 4);
    return true;
}

bool SimProcesses::Process32First(Handle snapshot, platform::ProcessEntry32& entry)
{
    if (failFirst)
        return false;
    // Rewinds, so a snapshot can be walked again. An unknown handle falls through to Fill, which
    // returns false.
    if (const auto found = snapshots_.find(snapshot); found != snapshots_.end())
        found->second.second = 0;
    return Fill(snapshot, entry);
}

bool SimProcesses::Process32Next(Handle snapshot, platform::ProcessEntry32& entry) { return Fill(snapshot, entry); }

bool SimProcesses::CloseHandle(Handle snapshot)
{
    open.erase(snapshot);
    return snapshots_.erase(snapshot) != 0;
}

std::uint32_t SimFileSystem::GetSystemDirectory(char* buffer, std::uint32_t size)
{
    const auto length = static_cast<std::uint32_t>(directory.size());
    if (length == 0)
        return 0;
    // Too small a buffer is left untouched and the size needed, with the NUL, is returned. For the
    // six characters of C:\SYS, size 7 yields 6 and size 6 yields 7.
    if (length >= size)
        return length + 1;
    std::memcpy(buffer, directory.data(), length);
    buffer[length] = '\0';
    return length;
}

bool SimFileSystem::WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes)
{
    // Journalled before the test, so a refused write leaves a line too, while the old contents
    // stay.
    journal_.push_back("write " + path);
    if (!writable)
        return false;
    files[path].assign(bytes.begin(), bytes.end());
    return true;
}

std::span<const std::uint8_t> SimResources::LoadResource(int id, std::string_view type)
{
    // The length is compared first because a string_view need not end in a NUL; the case of the
    // letters is ignored.
    if (id == 101 && type.size() == 3 && strncasecmp(type.data(), "app", 3) == 0)
        return tool;
    return {};
}

bool SimStarter::StartHidden(const std::string& program, const std::vector<std::string>& arguments)
{
    // A start that is set to fail is recorded as well.
    starts.push_back({program, arguments, now_()});
    journal_.push_back("start " + (arguments.empty() ? std::string() : arguments.front()));
    return !fail;
}

std::vector<std::string> SimStarter::Names() const
{
    std::vector<std::string> names;
    for (const Start& start : starts)
        names.push_back(start.arguments.empty() ? std::string() : start.arguments.front());
    return names;
}

std::string SimSettings::GetSetting(std::string_view application, std::string_view section, std::string_view key,
                                    std::string_view fallback)
{
    ++reads;
    const auto found = values.find(std::string(application) + "/" + std::string(section) + "/" + std::string(key));
    // A stored empty text counts as found and is returned instead of the fallback.
    return found != values.end() ? found->second : std::string(fallback);
}

bool SimSettings::SaveSetting(std::string_view application, std::string_view section, std::string_view key,
                              std::string_view value)
{
    // Unlike a refused file write, a refused save leaves no trace in the journal.
    if (!writable)
        return false;
    const std::string path = std::string(section) + "/" + std::string(key);
    writes.push_back(path + "=" + std::string(value));
    journal_.push_back("save " + path);
    values[std::string(application) + "/" + path] = value;
    return true;
}

} // namespace sim
