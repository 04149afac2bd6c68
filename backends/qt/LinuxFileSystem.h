#pragma once

#include "platform/System.h"

#include <cstdint>
#include <span>
#include <string>

namespace linuxplatform {

// Where the working-set tool is deployed, and how: a private per-user directory, and a file
// replaced whole by rename so that neither a reader nor a running copy sees a half-written one.
class LinuxFileSystem final : public platform::FileSystem {
public:
    // The tool's directory is <base>/kestrune. An empty base means $XDG_DATA_HOME, or
    // $HOME/.local/share when that is unset or relative.
    explicit LinuxFileSystem(std::string baseDirectory = {});

    // Creates the directory when it is missing, and refuses one that is a symbolic link, not
    // ours, or writable by anyone else: whoever could write there could swap the tool.
    std::uint32_t GetSystemDirectory(char* buffer, std::uint32_t size) override;
    char PathSeparator() const override { return '/'; }
    // A target that already holds exactly these bytes is left alone (a capability set on it
    // survives); otherwise a temporary file is written, synced and renamed over the target.
    bool WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes) override;

private:
    std::string Directory() const;

    std::string base_;
};

} // namespace linuxplatform
