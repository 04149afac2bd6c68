/*
 * Feeds ProcMeminfo made-up meminfo texts from a temporary directory, and at the end the machine's
 * own file, and checks the MemoryStatus record it fills. The usual path is that WriteFile puts a
 * text in place, a source is built on that path, and GlobalMemoryStatus, mostly called through
 * Read, turns the kB counts into bytes. Total and available succeed or fail together: if either
 * line is absent or malformed, both are expected as 0. One source may see its file appear or
 * change, so its answers must follow the current contents.
 */
#include "qt/ProcMeminfo.h"

#include "support/TempDir.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using linuxplatform::ProcMeminfo;
using platform::MemoryStatus;

constexpr std::int64_t KiB = 1024;
constexpr std::int64_t MiB = 1024 * KiB;

using testsupport::TempDir;

void WriteFile(const fs::path& path, const std::string& text)
{
    // The temporary stream ends with this statement, which flushes and closes it, so the text is
    // in place before a source reads it. Truncation keeps the same file, so a descriptor already
    // open on it sees the new text.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

MemoryStatus Read(ProcMeminfo& source)
{
    MemoryStatus status;
    source.GlobalMemoryStatus(status);
    return status;
}

// The expected sizes are in bytes, while the text counts in kB. A pair of zeros means that the
// text must be rejected as a whole.
struct Case {
    const char* name;
    std::string text;
    std::int64_t total;
    std::int64_t available;
};

TEST(ProcMeminfoTest, ParsesFixtureFiles)
{
    // The two limits sit next to each other: 9007199254740991 is 2^53 - 1, and times 1024 that is
    // 2^63 - 1024, which fits a signed 64-bit integer. One more kB gives exactly 2^63, which does
    // not, so that case expects zeros instead of a wrapped or capped value.
    const std::vector<Case> cases = {
        {"well formed",
         "MemTotal:       16318216 kB\nMemFree:          812340 kB\nMemAvailable:    9876544 kB\n"
         "Buffers:          345678 kB\nHugePages_Total:       0\n",
         16318216 * KiB, 9876544 * KiB},
        {"keys in another order, among others",
         "Buffers: 1 kB\nMemAvailable:\t2048 kB\nCached: 3 kB\nMemTotal:\t4096 kB\n", 4096 * KiB, 2048 * KiB},
        {"last line without newline", "MemTotal: 10 kB\nMemAvailable: 5 kB", 10 * KiB, 5 * KiB},
        {"key matched exactly up to the colon",
         "MemTotalX: 1 kB\nMemAvailableX: 2 kB\n MemTotal: 3 kB\nMemTotal: 7 kB\nMemAvailable: 6 kB\n",
         7 * KiB, 6 * KiB},
        {"beyond 2^31 bytes is not capped", "MemTotal: 33554432 kB\nMemAvailable: 16777216 kB\n",
         std::int64_t{33554432} * KiB, std::int64_t{16777216} * KiB},
        {"largest count that fits", "MemTotal: 9007199254740991 kB\nMemAvailable: 1 kB\n",
         std::int64_t{9007199254740991} * KiB, KiB},
        {"missing MemAvailable", "MemTotal: 4096 kB\nMemFree: 1024 kB\n", 0, 0},
        {"missing MemTotal", "MemFree: 1024 kB\nMemAvailable: 2048 kB\n", 0, 0},
        {"only a longer key", "MemTotal: 4096 kB\nMemAvailableX: 2048 kB\n", 0, 0},
        {"malformed number", "MemTotal: 40x6 kB\nMemAvailable: 2048 kB\n", 0, 0},
        {"malformed available", "MemTotal: 4096 kB\nMemAvailable: 2048.5 kB\n", 0, 0},
        {"no number", "MemTotal: kB\nMemAvailable: 2048 kB\n", 0, 0},
        {"negative number", "MemTotal: -4096 kB\nMemAvailable: 2048 kB\n", 0, 0},
        {"no unit", "MemTotal: 4096\nMemAvailable: 2048 kB\n", 0, 0},
        {"bytes overflow int64", "MemTotal: 9007199254740992 kB\nMemAvailable: 1 kB\n", 0, 0},
        {"count overflows uint64", "MemTotal: 99999999999999999999 kB\nMemAvailable: 1 kB\n", 0, 0},
        {"empty file", "", 0, 0},
    };
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir.Path() / "meminfo";
        WriteFile(path, c.text);
        // A new source for each text keeps a descriptor or result of the previous case from
        // influencing this one, although they share one path.
        ProcMeminfo source(path.string());
        const MemoryStatus status = Read(source);
        // The length is set even when the text is rejected, so it cannot serve as a sign of
        // success.
        EXPECT_EQ(status.dwLength, sizeof(MemoryStatus));
        EXPECT_EQ(status.dwTotalPhys, c.total);
        EXPECT_EQ(status.dwAvailPhys, c.available);
    }
}

TEST(ProcMeminfoTest, OverwritesTheWholeRecord)
{
    TempDir dir;
    const fs::path path = dir.Path() / "meminfo";
    WriteFile(path, "MemTotal: 8 kB\nMemAvailable: 4 kB\n");
    for (const fs::path& file : {path, dir.Path() / "missing"}) {
        SCOPED_TRACE(file.filename().string());
        ProcMeminfo source(file.string());
        // Each field starts with a different non-zero value, so a field that the call fails to
        // write shows up below, also when the file is missing.
        MemoryStatus status{1, 2, 3, 4, 5, 6, 7, 8};
        source.GlobalMemoryStatus(status);
        EXPECT_EQ(status.dwLength, sizeof(MemoryStatus));
        EXPECT_EQ(status.dwMemoryLoad, 0u);
        EXPECT_EQ(status.dwTotalPhys, file == path ? 8 * KiB : 0);
        EXPECT_EQ(status.dwAvailPhys, file == path ? 4 * KiB : 0);
        EXPECT_EQ(status.dwTotalPageFile, 0);
        EXPECT_EQ(status.dwAvailPageFile, 0);
        EXPECT_EQ(status.dwTotalVirtual, 0);
        EXPECT_EQ(status.dwAvailVirtual, 0);
    }
}

// The source keeps its descriptor, so every call must read the file afresh from the start.
TEST(ProcMeminfoTest, EachCallReadsTheCurrentContents)
{
    TempDir dir;
    const fs::path path = dir.Path() / "meminfo";
    // Built before the file exists: the first read must give zeros, and the failure must not
    // stick, because the same source has to find the file once it is written.
    ProcMeminfo source(path.string());
    EXPECT_EQ(Read(source).dwTotalPhys, 0); // not there yet

    WriteFile(path, "MemTotal: 100 kB\nMemAvailable: 50 kB\n");
    EXPECT_EQ(Read(source).dwTotalPhys, 100 * KiB);
    EXPECT_EQ(Read(source).dwAvailPhys, 50 * KiB);

    WriteFile(path, "MemTotal: 200 kB\nMemAvailable: 7 kB\n"); // same file, rewritten in place
    const MemoryStatus status = Read(source);
    EXPECT_EQ(status.dwTotalPhys, 200 * KiB);
    EXPECT_EQ(status.dwAvailPhys, 7 * KiB);
}

TEST(ProcMeminfoTest, FileLargerThanTheBuffer)
{
    TempDir dir;
    const fs::path path = dir.Path() / "meminfo";
    std::string filler;
    // These lines add up to 66890 bytes, so the two keys in front must be found without depending
    // on the rest of the text.
    for (int i = 0; i < 4000; ++i)
        filler += "Filler" + std::to_string(i) + ": 1 kB\n";

    WriteFile(path, "MemTotal: 300 kB\nMemAvailable: 100 kB\n" + filler);
    ProcMeminfo atStart(path.string());
    EXPECT_EQ(Read(atStart).dwTotalPhys, 300 * KiB);
    EXPECT_EQ(Read(atStart).dwAvailPhys, 100 * KiB);

    // Wherever a key lands relative to the end of what is read, it is either read whole or
    // reported as missing, never cut short into a smaller number.
    for (std::size_t pad = 8100; pad < 8250; ++pad) {
        SCOPED_TRACE(pad);
        // The first line takes 17 bytes and the padding ends with a newline, so the MemAvailable
        // line starts at offset 18 + pad: from 8118 to 8267. Moving it one byte at a time puts a
        // cut at offset 8192 before, inside and after the number.
        WriteFile(path, "MemTotal: 300 kB\n" + std::string(pad, 'x') +
                            "\nMemAvailable: 987654321 kB\nTail: 1 kB\n");
        ProcMeminfo source(path.string());
        const MemoryStatus status = Read(source);
        // Either outcome is allowed for a given padding, but a non-zero total commits the source
        // to both full values.
        if (status.dwTotalPhys != 0) {
            EXPECT_EQ(status.dwTotalPhys, 300 * KiB);
            EXPECT_EQ(status.dwAvailPhys, std::int64_t{987654321} * KiB);
        } else {
            EXPECT_EQ(status.dwAvailPhys, 0);
        }
    }
}

TEST(ProcMeminfoTest, MatchesTheLiveFile)
{
    ProcMeminfo source;
    const MemoryStatus first = Read(source);
    const MemoryStatus status = Read(source); // a second read through the kept descriptor

    std::ifstream file("/proc/meminfo");
    ASSERT_TRUE(file) << "no /proc/meminfo to compare with";
    // -1 marks a key that was not found, so the assertions after the loop stop the test before it
    // compares against nothing.
    std::int64_t totalKb = -1;
    std::int64_t availableKb = -1;
    for (std::string line; std::getline(file, line);) {
        std::istringstream fields(line);
        std::string key;
        std::int64_t kilobytes = 0;
        fields >> key >> kilobytes;
        // Extraction stops at blanks, so the colon stays part of the key.
        if (key == "MemTotal:")
            totalKb = kilobytes;
        else if (key == "MemAvailable:")
            availableKb = kilobytes;
    }
    ASSERT_GT(totalKb, 0);
    ASSERT_GE(availableKb, 0);

    EXPECT_EQ(first.dwTotalPhys, totalKb * KiB);
    EXPECT_EQ(status.dwTotalPhys, totalKb * KiB);
    // Available memory changes between the two readings, so it may differ by up to 64 MiB; the
    // total is compared exactly.
    EXPECT_NEAR(double(status.dwAvailPhys), double(availableKb * KiB), double(64 * MiB));
}

} // namespace
