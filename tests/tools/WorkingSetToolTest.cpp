// The working-set tool's logic on its own: operands, maps lines, how ranges are put to the
// kernel, and name matching against a procfs-like tree.
#include "WorkingSetTool.h"

#include "support/TempDir.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using emptytool::MapsRange;

// Calls the tool's functions directly with written-out input and compares the results with tables
// of expected values. Operands, maps text and names go in as strings; a directory tree in a
// TempDir takes the place of /proc. PageOut is given a FakeKernel instead of the system call; it
// adds up the bytes advised for each range and notes calls that break its limits. Together the
// tables fix the rules the tool has to keep: what counts as a pid, which ranges are tried, which
// errors end the run and how names are matched.
constexpr std::uint64_t Page = 4096;

// The expected pid is 0 both for a name and for digits beyond any pid, so isPid is what tells the
// two apart.
struct OperandCase {
    std::string text;
    bool isPid;
    pid_t pid;
};

TEST(EmptyToolOperandTest, DigitsOnlyArePidsEverythingElseIsAName)
{
    // Leading zeros do not matter, so "007" is 7, but a sign, a blank or a hexadecimal prefix
    // makes the operand a name. 2147483647 is the largest value a 32-bit pid_t holds; one more
    // gives 0 and is still a pid.
    const std::vector<OperandCase> cases = {
        {"1234", true, 1234},
        {"1", true, 1},
        {"007", true, 7},
        {"0", true, 0},
        {"2147483647", true, 2147483647},
        {"2147483648", true, 0},           // beyond any pid: names no process
        {"99999999999999999999", true, 0}, // beyond 64 bits
        {"-h", false, 0},
        {"--help", false, 0},
        {"12a", false, 0},
        {" 12", false, 0},
        {"12 ", false, 0},
        {"+12", false, 0},
        {"-12", false, 0},
        {"0x1f", false, 0},
        {"", false, 0},
        {"\xd9\xa1\xd9\xa2", false, 0}, // Arabic-Indic digits are not ASCII ones
    };
    for (const OperandCase& c : cases) {
        const emptytool::Operand operand = emptytool::ClassifyOperand(c.text);
        EXPECT_EQ(operand.isPid, c.isPid) << '"' << c.text << '"';
        EXPECT_EQ(operand.pid, c.pid) << '"' << c.text << '"';
        // The text comes back unchanged even when the pid became 0, so a message can still quote
        // what was typed.
        EXPECT_EQ(operand.text, c.text);
    }
}

struct MapsCase {
    const char* line;
    // Empty when the line must be rejected.
    std::optional<MapsRange> expected;
};

TEST(EmptyToolMapsTest, ParsesMapsLines)
{
    // Addresses are hexadecimal without a prefix, in either case, and may have leading zeros:
    // "00400000" is 0x400000. The path is the rest of the line after the padding, blanks included,
    // and is empty for anonymous memory. A broken field anywhere rejects the whole line, even when
    // both addresses are good.
    const std::vector<MapsCase> cases = {
        {"55d4c5a00000-55d4c5a28000 r--p 00000000 08:01 1835012                    /usr/bin/bash",
         MapsRange{0x55d4c5a00000, 0x55d4c5a28000, "/usr/bin/bash"}},
        {"7f1c2a021000-7f1c2a1b6000 r-xp 00028000 fd:01 3932190                    "
         "/usr/lib/x86_64-linux-gnu/libc.so.6",
         MapsRange{0x7f1c2a021000, 0x7f1c2a1b6000, "/usr/lib/x86_64-linux-gnu/libc.so.6"}},
        {"55d4c6b3e000-55d4c6ca1000 rw-p 00000000 00:00 0                          [heap]",
         MapsRange{0x55d4c6b3e000, 0x55d4c6ca1000, "[heap]"}},
        {"7ffd1c3f2000-7ffd1c413000 rw-p 00000000 00:00 0                          [stack]",
         MapsRange{0x7ffd1c3f2000, 0x7ffd1c413000, "[stack]"}},
        {"ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0                  [vsyscall]",
         MapsRange{0xffffffffff600000, 0xffffffffff601000, "[vsyscall]"}},
        {"7f1c2a000000-7f1c2a021000 rw-p 00000000 00:00 0", MapsRange{0x7f1c2a000000, 0x7f1c2a021000, ""}},
        {"7f1c2a000000-7f1c2a021000 rw-p 00000000 00:00 0 ", MapsRange{0x7f1c2a000000, 0x7f1c2a021000, ""}},
        {"7f00aa000000-7f00aa400000 rw-s 00000000 00:01 2049                       /memfd:wayland-shm "
         "(deleted)",
         MapsRange{0x7f00aa000000, 0x7f00aa400000, "/memfd:wayland-shm (deleted)"}},
        {"7f00ab000000-7f00ab001000 r--p 00001000 103:02 12345678901234            /home/u/My Files/a b.dat",
         MapsRange{0x7f00ab000000, 0x7f00ab001000, "/home/u/My Files/a b.dat"}},
        {"7f00ac000000-7f00ac001000 ---p 00000000 00:00 0                          [anon:v8 heap]",
         MapsRange{0x7f00ac000000, 0x7f00ac001000, "[anon:v8 heap]"}},
        {"00400000-0040b000 r-xp 00000000 08:02 173521      /usr/bin/dbus-daemon",
         MapsRange{0x400000, 0x40b000, "/usr/bin/dbus-daemon"}},
        {"7F00AC000000-7F00AC001000 r--p 00000000 00:00 0", MapsRange{0x7f00ac000000, 0x7f00ac001000, ""}},
        {"", std::nullopt},
        {"garbage", std::nullopt},
        {"7f00ac001000-7f00ac000000 r--p 00000000 00:00 0", std::nullopt}, // end before start
        {"7f00ac000000-7f00ac000000 r--p 00000000 00:00 0", std::nullopt}, // empty
        {"7f00ac000000 7f00ac001000 r--p 00000000 00:00 0", std::nullopt},
        {"7f00ac000000-7f00ac001000 r--q 00000000 00:00 0", std::nullopt},
        {"7f00ac000000-7f00ac001000 r-p 00000000 00:00 0", std::nullopt},
        {"7f00ac000000-7f00ac001000 r--p 00000000 00-00 0", std::nullopt},
        {"7f00ac000000-7f00ac001000 r--p 00000000 00:00", std::nullopt},
        {"7f00ac000000-7f00ac001000 r--p 00000000 00:00 12ab /x", std::nullopt},
        {"1ffffffffffffffff-20000000000000000 r--p 00000000 00:00 0", std::nullopt}, // beyond 64 bits
    };
    for (const MapsCase& c : cases) {
        const std::optional<MapsRange> range = emptytool::ParseMapsLine(c.line);
        // Stops the test on a mismatch, because the lines below read both values; past this check
        // either both are present or both are empty.
        ASSERT_EQ(range.has_value(), c.expected.has_value()) << c.line;
        if (!range)
            continue;
        EXPECT_EQ(range->start, c.expected->start) << c.line;
        EXPECT_EQ(range->end, c.expected->end) << c.line;
        EXPECT_EQ(range->path, c.expected->path) << c.line;
    }
}

// Leaving out goes by the whole path: "[vsyscall]" is dropped, but "/x [vsyscall]" is a file and
// stays. Lines that do not parse are skipped without ending the walk, and a last line without a
// newline still counts.
TEST(EmptyToolMapsTest, PageableRangesLeaveOutVsyscallAndWhatIsNoMapsLine)
{
    const std::string maps = "00400000-00401000 r-xp 00000000 08:02 17 /bin/x\n"
                             "not a line\n"
                             "\n"
                             "7ffd1c3f2000-7ffd1c413000 rw-p 00000000 00:00 0   [stack]\n"
                             "7ffd1c5f0000-7ffd1c5f4000 r--p 00000000 00:00 0   [vvar]\n"
                             "ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0   [vsyscall]\n"
                             "7ffd1c600000-7ffd1c601000 r--p 00000000 00:00 0   /x [vsyscall]"; // no newline
    const std::vector<MapsRange> ranges = emptytool::PageableRanges(maps);
    std::vector<std::string> paths;
    for (const MapsRange& range : ranges)
        paths.emplace_back(range.path);
    // Comparing the whole list also fixes the order, which must be that of the maps text.
    EXPECT_EQ(paths, (std::vector<std::string>{"/bin/x", "[stack]", "[vvar]", "/x [vsyscall]"}));
}

// Plays the kernel's part of process_madvise: ranges in order, stopping at the first refused one
// with the bytes done before it, or its error when it came first.
struct FakeKernel {
    // The braces that build a FakeKernel fill the fields by position, so the order of the first
    // six must match the two calls below.
    std::vector<MapsRange> ranges;
    std::map<std::size_t, int> refusals; // range index → errno
    // The two limits for one call. Going over either is recorded as a fault and answered with
    // -EINVAL.
    std::size_t maxRanges;
    std::uint64_t maxBytes;
    int callsBeforeStop; // then every call fails with stopError; -1 for never
    int stopError;
    // Bytes advised for each range. It is sized from ranges, so it must be declared after it:
    // members are initialised in order of declaration.
    std::vector<std::uint64_t> advised = std::vector<std::uint64_t>(ranges.size());
    std::vector<std::string> faults;
    // Goes up only when callsBeforeStop is not negative, because the test in the operator
    // short-circuits; without a stop it stays 0.
    int calls = 0;

    // Gives the number of bytes advised, or a negative errno when nothing was done. The tests read
    // the counters afterwards, so PageOut has to call this very object and not a copy.
    long operator()(const iovec* batch, std::size_t count)
    {
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < count; ++i)
            total += batch[i].iov_len;
        // An empty call is a fault as well, as it would ask the kernel for nothing.
        if (count == 0 || count > maxRanges || total > maxBytes) {
            faults.push_back("call of " + std::to_string(count) + " ranges, " + std::to_string(total) +
                             " bytes");
            return -EINVAL;
        }
        // With callsBeforeStop at 1, the first call compares 0 with 1 and goes on; the second
        // compares 1 with 1 and fails.
        if (callsBeforeStop >= 0 && calls++ >= callsBeforeStop)
            return -stopError;
        long through = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const auto base = reinterpret_cast<std::uintptr_t>(batch[i].iov_base);
            std::size_t index = 0;
            // Finds the range that holds the piece's first byte; the end address is not part of a
            // range.
            while (index < ranges.size() && !(ranges[index].start <= base && base < ranges[index].end))
                ++index;
            // A piece may cover part of a range but must not run past its end.
            if (index == ranges.size() || base + batch[i].iov_len > ranges[index].end) {
                faults.push_back("piece outside every range");
                return through > 0 ? through : -ENOMEM;
            }
            // The caller sees only a short count, not which range was refused or why. With five
            // ranges of one page and the third refused, the first call returns 8192; only a call
            // that starts at the third range returns its errno.
            if (const auto refusal = refusals.find(index); refusal != refusals.end())
                return through > 0 ? through : -refusal->second;
            // Adds instead of setting, so a range advised twice shows up as twice its length.
            advised[index] += batch[i].iov_len;
            through += static_cast<long>(batch[i].iov_len);
        }
        return through;
    }
};

struct PageOutCase {
    const char* name;
    // Counted in pages; the tests multiply by Page to get bytes.
    std::vector<std::uint64_t> pages; // each range's length
    std::map<std::size_t, int> refusals;
    std::size_t maxRanges;
    std::uint64_t maxBytes;
    int callsBeforeStop;
    int stopError;
    // Counts ranges, not pieces: a range of ten pages that is split over several calls still
    // counts once.
    std::size_t accepted;
    std::size_t refused;
    // The errno of the refused range that comes last, or 0 when none was refused.
    int lastRefusal;
};

TEST(EmptyToolPageOutTest, EveryRangeIsAskedAboutOnceAndRefusalsCostOnlyThemselves)
{
    // Far more than any case adds up to, so in cases that use it only the number of ranges limits
    // a call.
    constexpr std::uint64_t Unlimited = std::uint64_t{1} << 40;
    // The cases put refusals where counting can slip. With six ranges, three to a call and the
    // third refused, the first call returns 8192 of 12288 bytes, and the work must go on with the
    // fourth range. A range of ten pages under a limit of four needs at least three calls, and a
    // refusal of such a range must count once, not once per piece.
    const std::vector<PageOutCase> cases = {
        {"all in one call", {1, 2, 3, 4}, {}, 1024, Unlimited, -1, 0, 4, 0, 0},
        {"refusal in the middle", {1, 1, 1, 1, 1}, {{2, EINVAL}}, 1024, Unlimited, -1, 0, 4, 1, EINVAL},
        {"first and last refused",
         {1, 1, 1, 1},
         {{0, EINVAL}, {3, ENOMEM}},
         1024,
         Unlimited,
         -1,
         0,
         2,
         2,
         ENOMEM},
        {"refusals side by side",
         {1, 1, 1, 1, 1},
         {{1, EINVAL}, {2, EINVAL}},
         1024,
         Unlimited,
         -1,
         0,
         3,
         2,
         EINVAL},
        {"every range refused",
         {1, 1, 1},
         {{0, EINVAL}, {1, EINVAL}, {2, EINVAL}},
         1024,
         Unlimited,
         -1,
         0,
         0,
         3,
         EINVAL},
        {"more ranges than a call takes",
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
         {{3, EINVAL}, {7, EINVAL}},
         3,
         Unlimited,
         -1,
         0,
         8,
         2,
         EINVAL},
        {"refusal at the end of a full call",
         {1, 1, 1, 1, 1, 1},
         {{2, EINVAL}},
         3,
         Unlimited,
         -1,
         0,
         5,
         1,
         EINVAL},
        {"range larger than a call's bytes", {10, 1}, {}, 1024, 4 * Page, -1, 0, 2, 0, 0},
        {"refusal after a split range", {10, 1, 1}, {{1, EINVAL}}, 1024, 4 * Page, -1, 0, 2, 1, EINVAL},
        {"split range refused", {1, 10, 1}, {{1, EINVAL}}, 1024, 4 * Page, -1, 0, 2, 1, EINVAL},
    };
    for (const PageOutCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<MapsRange> ranges;
        // Each range is followed by a gap of three pages: one page at 0x10000000 ends at
        // 0x10001000, and the next range starts at 0x10004000. A piece that starts in a gap
        // therefore belongs to no range and is reported.
        std::uint64_t address = 0x10000000;
        for (const std::uint64_t pages : c.pages) {
            ranges.push_back({address, address + pages * Page, ""});
            address += (pages + 3) * Page; // ranges are not adjacent
        }
        FakeKernel kernel{ranges, c.refusals, c.maxRanges, c.maxBytes, c.callsBeforeStop, c.stopError};
        const emptytool::PageOutTally tally = emptytool::PageOut(ranges, c.maxRanges, c.maxBytes, kernel);
        // The message is built only when the check fails, so front is not called on an empty list.
        EXPECT_TRUE(kernel.faults.empty()) << kernel.faults.front();
        EXPECT_EQ(tally.accepted, c.accepted);
        EXPECT_EQ(tally.refused, c.refused);
        EXPECT_EQ(tally.lastRefusal, c.lastRefusal);
        // A refused range is no reason to stop, so the error that ends a run must stay 0 here.
        EXPECT_EQ(tally.stopError, 0);
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            // A refused range must have no bytes advised; any other must have its full length, so
            // a lost or repeated piece fails the check.
            const std::uint64_t expected = c.refusals.contains(i) ? 0 : ranges[i].end - ranges[i].start;
            EXPECT_EQ(kernel.advised[i], expected) << "range " << i << " advised exactly once, whole";
        }
    }
}

TEST(EmptyToolPageOutTest, StopsAtAnErrorAboutTheProcess)
{
    // These errors concern the whole process or the call itself, so asking about further ranges is
    // pointless. In the first case two of four ranges fit in a call: the first call accepts 2, the
    // second meets ESRCH, and 2 stays the count.
    const std::vector<PageOutCase> cases = {
        {"ended after the first call", {1, 1, 1, 1}, {}, 2, 1 << 30, 1, ESRCH, 2, 0, 0},
        {"not permitted", {1, 1}, {}, 1024, 1 << 30, 0, EPERM, 0, 0, 0},
        {"not allowed to read it", {1, 1}, {}, 1024, 1 << 30, 0, EACCES, 0, 0, 0},
        {"no such system call", {1}, {}, 1024, 1 << 30, 0, ENOSYS, 0, 0, 0},
    };
    for (const PageOutCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<MapsRange> ranges;
        // The ranges start 16 pages apart, at 0x10000, 0x20000 and so on, so they do not touch.
        for (std::size_t i = 0; i < c.pages.size(); ++i)
            ranges.push_back({(i + 1) * 16 * Page, (i + 1) * 16 * Page + c.pages[i] * Page, ""});
        FakeKernel kernel{ranges, c.refusals, c.maxRanges, c.maxBytes, c.callsBeforeStop, c.stopError};
        const emptytool::PageOutTally tally = emptytool::PageOut(ranges, c.maxRanges, c.maxBytes, kernel);
        EXPECT_EQ(tally.stopError, c.stopError);
        EXPECT_EQ(tally.accepted, c.accepted);
        // The failing call is counted too: one good call and the one that stops make 2.
        EXPECT_EQ(kernel.calls, c.callsBeforeStop + 1) << "no call after the stop";
    }
}

using testsupport::TempDir;

struct NameCase {
    std::string name;
    // Compared in order, so the result must be sorted by number: 7, 20, 300, whatever order the
    // directory is read in.
    std::vector<pid_t> pids;
};

// One newline at the end of comm belongs to the file and not to the name, so "newline at the
// end\n\n" matches only a name that itself ends in a newline.
TEST(EmptyToolNameTest, MatchesCommExactlyInAProcTree)
{
    TempDir proc;
    ASSERT_FALSE(proc.Path().empty());
    // Directory → comm as the kernel shows it; an empty optional means no comm file.
    const std::vector<std::pair<std::string, std::optional<std::string>>> tree = {
        {"1", "systemd\n"},
        {"300", "bash\n"},
        {"7", "bash\n"},
        {"20", "bash\n"},
        {"41", "Web Content\n"},
        {"42", "||\n"},
        {"43", "\xff\xfe name\n"},
        {"44", "\xe6\xb5\x8f\xe8\xa7\x88\xe5\x99\xa8\n"}, // 浏览器
        {"45", "abcdefghijklmno\n"},                      // 15 bytes, as long as the kernel keeps
        {"46", "abcdefghijklmn\n"},
        {"47", "no newline"},
        {"48", "two\nlines\n"},
        {"49", "\n"},
        {"51", "newline at the end\n\n"},
        {"50", std::nullopt}, // ended while the tree was walked
        {"self", "bash\n"},
        {"12a", "bash\n"},
    };
    // Directory 50 gets no comm file and has to be passed over without ending the search. "self"
    // and "12a" do hold "bash", but are not numbers and must not appear in any result.
    for (const auto& [directory, comm] : tree) {
        fs::create_directory(proc.Path() / directory);
        if (comm)
            std::ofstream(proc.Path() / directory / "comm", std::ios::binary) << *comm;
    }
    // A name longer than 15 bytes is cut before comparing, so the whole alphabet finds 45, whose
    // comm is its first 15 letters. Otherwise the match is exact: "abcdefghijklmnX" has 15 bytes
    // and does not find 46, which holds only the first 14.
    const std::vector<NameCase> cases = {
        {"bash", {7, 20, 300}},
        {"Bash", {}},
        {"bas", {}},
        {"Web Content", {41}},
        {"Web", {}},
        {"||", {42}},
        {"|", {}},
        {"\xff\xfe name", {43}},
        {"\xe6\xb5\x8f\xe8\xa7\x88\xe5\x99\xa8", {44}},
        {"abcdefghijklmno", {45}},
        {"abcdefghijklmnopqrstuvwxyz", {45}}, // longer than the kernel keeps: its first 15 bytes
        {"abcdefghijklmn", {46}},
        {"abcdefghijklmnX", {}},
        {"no newline", {47}},
        {"two\nlines", {48}},
        {"", {49}},
        {"newline at the end\n", {51}},
        {"newline at the end", {}},
        {"systemd\n", {}},
        {"50", {}},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(emptytool::FindProcessesNamed(proc.Path().string(), c.name), c.pids)
            << '"' << c.name << '"';
    // A root that does not exist gives an empty list and no exception.
    EXPECT_TRUE(emptytool::FindProcessesNamed((proc.Path() / "missing").string(), "bash").empty());
}

TEST(EmptyToolNameTest, PrintableKeepsALineOneLine)
{
    // Quotes and backslashes get a backslash, and control characters, 0x7f among them, become \x
    // and two hexadecimal digits, so a newline turns into \x0a and cannot break the line. Bytes
    // from 0x80 up stay as they are, whether or not they form valid UTF-8.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"firefox", "firefox"},           {"Web Content", "Web Content"}, {"a\"b\\c", "a\\\"b\\\\c"},
        {"tab\tnl\n", "tab\\x09nl\\x0a"}, {"del\x7f", "del\\x7f"},        {"\xff\xfe", "\xff\xfe"},
        {"\xe6\xb5\x8f", "\xe6\xb5\x8f"},
    };
    for (const auto& [name, printed] : cases)
        EXPECT_EQ(emptytool::Printable(name), printed);
}

} // namespace
