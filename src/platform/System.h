#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The directory the working-set tool is deployed to, and the writing of whole files.
class FileSystem {
public:
    virtual ~FileSystem() = default;
    // Copies the directory into the buffer and returns its length; when it does not fit, returns
    // the size the buffer needs (including the NUL) and copies nothing; 0 on failure.
    virtual std::uint32_t GetSystemDirectory(char* buffer, std::uint32_t size) = 0;
    virtual char PathSeparator() const = 0;
    // Replaces the file's content with `bytes`, so that a reader never sees a half-written file.
    virtual bool WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes) = 0;
};

// A resource carried inside the program's own file.
class Resources {
public:
    virtual ~Resources() = default;
    // The bytes of the resource, or an empty span; the type is matched without regard to case.
    virtual std::span<const std::uint8_t> LoadResource(int id, std::string_view type) = 0;
};

// Starting another program: hidden, not waited for, nothing of it kept.
class ProgramStarter {
public:
    virtual ~ProgramStarter() = default;
    // `program` is a full path and the first argument; `arguments` follow it as they are, one
    // argument each.
    virtual bool StartHidden(const std::string& program, const std::vector<std::string>& arguments) = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Blocks the thread: nothing else runs meanwhile.
    virtual void Sleep(std::uint32_t milliseconds) = 0;
};

} // namespace platform
