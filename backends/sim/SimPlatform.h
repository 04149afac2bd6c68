/*
 * Declares in-memory versions of the platform services, for tests that need chosen answers and a
 * record of the calls. Public fields are the test's side: some set what a service will answer,
 * others collect what it was asked. The overridden methods are the program's side. Several classes
 * hold a reference to a journal owned elsewhere, which must outlive them. Time comes in through
 * functions given at construction, so starts can be stamped, and waits carried out, on a simulated
 * clock.
 */
#pragma once

#include "platform/Instance.h"
#include "platform/Memory.h"
#include "platform/Processes.h"
#include "platform/Settings.h"
#include "platform/Shell.h"
#include "platform/System.h"
#include "platform/Tray.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace sim {

class SimMemory final : public platform::MemorySource {
public:
    explicit SimMemory(std::vector<std::string>& journal) : journal_(journal) {}
    // 512 MiB in total and 128 MiB available, so a quarter is free unless the test changes it.
    std::int64_t total = 536870912;
    std::int64_t available = 134217728;
    int samples = 0;

    void GlobalMemoryStatus(platform::MemoryStatus& status) override
    {
        // Cleared first, so that nothing the caller left in the record survives.
        status = {};
        status.dwLength = sizeof status;
        status.dwTotalPhys = total;
        status.dwAvailPhys = available;
        ++samples;
        journal_.push_back("memory sample");
    }

private:
    std::vector<std::string>& journal_;
};

// Takes no lock: the answer is whatever the flag says at the moment of the call, so a test can
// change it between calls.
class SimInstance final : public platform::InstanceGuard {
public:
    bool anotherRunning = false;
    bool AnotherInstanceRunning() override { return anotherRunning; }
};

// The notification area: it keeps the icons it was given, as a tray would show them.
class SimTray final : public platform::TrayService {
public:
    // The record is held by value, so a caller that reuses its own for the next call does not
    // alter this entry.
    struct Call {
        std::uint32_t action;
        platform::NotifyIconData data;
    };
    explicit SimTray(std::vector<std::string>& journal) : journal_(journal) {}

    std::vector<Call> calls;
    bool iconShown = false;
    std::u16string tip; // the text before the first NUL

    bool Shell_NotifyIcon(std::uint32_t action, const platform::NotifyIconData& data) override;

private:
    std::vector<std::string>& journal_;
};

// A process table that the test writes; every snapshot copies it.
class SimProcesses final : public platform::ProcessSnapshot {
public:
    std::vector<std::string> names;
    bool failCreate = false;
    // The snapshot itself is still created and stays in `open` until the caller closes it, even
    // though the walk fails.
    bool failFirst = false;
    int created = 0;
    // Handles not yet closed; empty once the caller has closed each snapshot it took.
    std::set<Handle> open;
    // Runs when a snapshot is taken (a test can change the table then).
    std::function<void()> onSnapshot;

    Handle CreateToolhelp32Snapshot() override;
    bool Process32First(Handle snapshot, platform::ProcessEntry32& entry) override;
    bool Process32Next(Handle snapshot, platform::ProcessEntry32& entry) override;
    bool CloseHandle(Handle snapshot) override;

private:
    bool Fill(Handle snapshot, platform::ProcessEntry32& entry);
    // The copied names and the index of the next one to hand out.
    std::map<Handle, std::pair<std::vector<std::string>, std::size_t>> snapshots_;
    // Counts up and is not reused, so a closed handle cannot match a later snapshot.
    Handle next_ = 100;
};

class SimFileSystem final : public platform::FileSystem {
public:
    explicit SimFileSystem(std::vector<std::string>& journal) : journal_(journal) {}
    // Has no trailing separator. An empty text makes GetSystemDirectory return 0, its failure
    // result.
    std::string directory = "C:\\SYS";
    bool writable = true;
    // Contents by exact path; writing to a path again replaces the whole contents.
    std::map<std::string, std::vector<std::uint8_t>> files;

    std::uint32_t GetSystemDirectory(char* buffer, std::uint32_t size) override;
    char PathSeparator() const override { return '\\'; }
    bool WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes) override;

private:
    std::vector<std::string>& journal_;
};

class SimResources final : public platform::Resources {
public:
    // LoadResource returns a view into this vector, not a copy: resizing it or destroying the
    // object leaves earlier spans dangling.
    std::vector<std::uint8_t> tool{'M', 'Z', 't', 'o', 'o', 'l'};
    std::span<const std::uint8_t> LoadResource(int id, std::string_view type) override;
};

class SimStarter final : public platform::ProgramStarter {
public:
    struct Start {
        std::string program;
        std::vector<std::string> arguments;
        std::int64_t at;
    };
    // The function is copied into now_, but anything it captures by reference must live as long as
    // this object.
    SimStarter(std::vector<std::string>& journal, const std::function<std::int64_t()>& now)
        : journal_(journal), now_(now) {}
    std::vector<Start> starts;
    bool fail = false;

    bool StartHidden(const std::string& program, const std::vector<std::string>& arguments) override;
    // The names the tool was started for, in order.
    std::vector<std::string> Names() const;

private:
    std::vector<std::string>& journal_;
    std::function<std::int64_t()> now_;
};

// The thread does not wait here: the function given at construction receives the milliseconds and
// decides what a sleep means.
class SimClock final : public platform::Clock {
public:
    explicit SimClock(std::function<void(std::int64_t)> sleep) : sleep_(std::move(sleep)) {}
    void Sleep(std::uint32_t milliseconds) override { sleep_(milliseconds); }

private:
    std::function<void(std::int64_t)> sleep_;
};

// The settings store: application → section → key → text, with every write journalled.
class SimSettings final : public platform::SettingsService {
public:
    explicit SimSettings(std::vector<std::string>& journal) : journal_(journal) {}
    std::map<std::string, std::string> values; // "Application/Section/Key" → text
    std::vector<std::string> writes;            // "Section/Key=value", in order
    bool writable = true;
    // Counts each lookup, including those answered by the fallback.
    int reads = 0;

    // Prepares a stored value as if from an earlier run: it ignores `writable` and adds nothing to
    // `writes` or the journal. The application part is fixed, so a value for another application
    // has to go into `values` directly.
    void Set(const std::string& section, const std::string& key, const std::string& value)
    {
        values["Pallwick/" + section + "/" + key] = value;
    }
    std::string GetSetting(std::string_view application, std::string_view section, std::string_view key,
                           std::string_view fallback) override;
    bool SaveSetting(std::string_view application, std::string_view section, std::string_view key,
                     std::string_view value) override;

private:
    std::vector<std::string>& journal_;
};

// Opens nothing: each address is noted, unchecked, and success is reported.
class SimShell final : public platform::Shell {
public:
    std::vector<std::string> opened;
    bool ShellExecute(std::uint32_t, const std::string& address) override
    {
        opened.push_back(address);
        return true;
    }
};

} // namespace sim
