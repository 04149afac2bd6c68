/*
 * Checks the number and text conversions in the conv namespace against tables of inputs and exact
 * results. Each test declares its own Case struct, fills a vector with rows and loops over it, so
 * a new case is one more row and no state passes between tests. Two groups are covered: text to
 * number (LeadingNumber, StrictNumber) and number to text or integer (RoundEven, PlainDecimal,
 * BlankSignedDecimal, PercentText). Where the decimal separator can vary, the row names it and
 * WithSeparator turns it into the NumberFormat passed to the conversion. Doubles are compared
 * without a tolerance, because several rows tell neighbouring values apart.
 */
#include "memory/Conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using platform::NumberFormat;

// Serves both as the expected result of parsing a number too large for a double and as an input
// that has no integer result.
constexpr double kInf = std::numeric_limits<double>::infinity();
// Used only as an input: NaN compares unequal even to itself, so a row expecting it could not pass
// EXPECT_EQ.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Only the separator is replaced; anything else in NumberFormat keeps its default value.
NumberFormat WithSeparator(std::string separator) {
    NumberFormat format;
    format.decimalSeparator = std::move(separator);
    return format;
}

// U+066B, a two-byte separator, to show the separator is text and not a single char.
const std::string kArabicSeparator = "\xd9\xab";

// LeadingNumber takes the longest number at the front and ignores what follows, so it yields 0
// instead of an error when there is none. "1.2.3" stops at the second point and gives 1.2; "1e+"
// falls back to 1 because an exponent without digits is not part of the number. D works like E as
// the exponent letter. &H and &O introduce hexadecimal and octal digits, but not after a sign:
// "-&H1F" gives 0.
TEST(ConversionsTest, LeadingNumber) {
    struct Case {
        // An owning string, because some rows are built at run time, such as "1" followed by 400
        // zeros.
        std::string text;
        double expected;
    };
    // The 53-bit rows are ties. &H20000000000001 is 2^53 + 1, halfway between the doubles 2^53 and
    // 2^53 + 2, and goes to the even one, 9007199254740992. &H20000000000003 is 2^53 + 3 and goes
    // up to 2^53 + 4, which truncation would miss. Exponents out of range do not fail: they end in
    // infinity or 0.
    const std::vector<Case> cases = {
        {"", 0},
        {"   ", 0},
        {"abc", 0},
        {"12abc", 12},
        {"-5", -5},
        {"+5", 5},
        {"+-5", 0},
        {"40.5", 40.5},
        {"1.2.3", 1.2},
        {".5", 0.5},
        {"5.", 5},
        {".", 0},
        {"-", 0},
        {"-.e5", 0},
        {"1e3", 1000},
        {"1E-2", 0.01},
        {"1e+3", 1000},
        {"1D2", 100},
        {"1d-1", 0.1},
        {"1e", 1},
        {"1e+", 1},
        {"1e-x", 1},
        {"1e3.5", 1000},
        // Blanks, tabs and line feeds are passed over anywhere, carriage returns are not.
        {"\n12", 12},
        {"1 2 3", 123},
        {"- 3", -3},
        {"\t1\n2 . 5", 12.5},
        {"1 e 3", 1000},
        {"\r12", 0},
        {"1\r2", 1},
        // Grouping and currency signs end the number.
        {"1,000", 1},
        {"$5", 0},
        {"12345678901", 12345678901.0},
        {"&H1F", 31},
        {"&h1f", 31},
        {"& H 1F", 31},
        {"&O17", 15},
        {"&o178", 15},
        {"&HFFFF", 65535},
        {"&HFFFFFFFF", 4294967295.0},
        {"&H1FG", 31},
        {"&H", 0},
        {"&O8", 0},
        {"&X1", 0},
        {"&17", 0},
        {"-&H1F", 0},
        // Beyond 53 bits the integer must still be correctly rounded, not truncated.
        {"&H20000000000001", 9007199254740992.0},
        {"&H20000000000003", 9007199254740996.0},
        {"&O400000000000000001", 9007199254740992.0},
        {"&O400000000000000003", 9007199254740996.0},
        // Correct rounding where digit-by-digit accumulation goes wrong.
        {"0.1", 0.1},
        {"9007199254740993", 9007199254740992.0},
        {"1.7976931348623157e308", std::numeric_limits<double>::max()},
        {"2.2250738585072014e-308", std::numeric_limits<double>::min()},
        {"4.9e-324", std::numeric_limits<double>::denorm_min()},
        {"0.3000000000000000166533453693773481063544750213623046875", 0.30000000000000004},
        {"1e400", kInf},
        {"-1e400", -kInf},
        {"1" + std::string(400, '0'), kInf},
        {"1e-400", 0},
        {"0." + std::string(400, '0') + "1", 0},
        {"1e99999999999999999999", kInf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
        // Exact equality still treats 0 and -0 as the same, so these rows do not fix the sign of a
        // zero.
        EXPECT_EQ(conv::LeadingNumber(c.text), c.expected);
    }
}

// The range is checked after rounding, not before. 32767.4 rounds to 32767 and fits 16 bits, while
// 32767.5 is a tie that goes to the even 32768 and does not. At the other end -32768.5 goes to the
// even -32768 and still fits. The same holds at the 32-bit limits.
TEST(ConversionsTest, RoundEven) {
    struct Case {
        double value;
        // Empty when the rounded value does not fit the type, and also for NaN and the infinities.
        std::optional<std::int32_t> expected32;
        std::optional<std::int16_t> expected16;
    };
    const std::vector<Case> cases = {
        {0.0, 0, 0},
        {0.4, 0, 0},
        {0.5, 0, 0},
        {0.6, 1, 1},
        {1.5, 2, 2},
        {2.5, 2, 2},
        {3.5, 4, 4},
        {-0.5, 0, 0},
        {-2.5, -2, -2},
        {-3.5, -4, -4},
        {-2.6, -3, -3},
        {40.5, 40, 40},
        {39.5, 40, 40},
        {1800.5, 1800, 1800},
        {2500.5, 2500, 2500},
        // Just below a half: adding 0.5 and flooring would give 1.
        {0.49999999999999994, 0, 0},
        {-0.49999999999999994, 0, 0},
        {-1.5, -2, -2},
        {2.5000000000000004, 3, 3},
        {32767.4, 32767, 32767},
        {32767.5, 32768, std::nullopt},
        {-32768.5, -32768, -32768},
        {-32768.6, -32769, std::nullopt},
        {2147483647.4, 2147483647, std::nullopt},
        {2147483646.5, 2147483646, std::nullopt},
        {2147483647.5, std::nullopt, std::nullopt},
        {-2147483648.5, std::numeric_limits<std::int32_t>::min(), std::nullopt},
        {-2147483648.6, std::nullopt, std::nullopt},
        {1e300, std::nullopt, std::nullopt},
        {kNaN, std::nullopt, std::nullopt},
        {kInf, std::nullopt, std::nullopt},
        {-kInf, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Hexfloat shows the exact value, so a failure for 0.49999999999999994 cannot be mistaken
        // for one at 0.5.
        SCOPED_TRACE(testing::Message() << std::hexfloat << c.value);
        EXPECT_EQ(conv::RoundEven32(c.value), c.expected32);
        EXPECT_EQ(conv::RoundEven16(c.value), c.expected16);
    }
}

// The minimum is the row to keep: it has no positive counterpart in 64 bits, so negating it before
// printing the digits would overflow.
TEST(ConversionsTest, PlainDecimalInteger) {
    struct Case {
        std::int64_t value;
        std::string_view expected;
    };
    const std::vector<Case> cases = {
        {0, "0"},
        {7, "7"},
        {-7, "-7"},
        {1800, "1800"},
        {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(conv::PlainDecimal(c.value), c.expected);
}

// Fractions are rounded to 15 significant digits, which turns 0.1 + 0.2 into "0.3". Whole numbers
// that fit a signed 64-bit integer keep all their digits, so 9007199254740994 is printed in full,
// while 2^63 no longer fits and becomes 9.22337203685478E+18. Negative zero loses its sign.
TEST(ConversionsTest, PlainDecimalDouble) {
    struct Case {
        double value;
        std::string separator;
        std::string expected;
    };
    // The change to exponent form for small values lies between 1.5e-15, still written out, and
    // 1.5e-16. The separator applies to the exponent form too, as in "1,5E-16".
    const std::vector<Case> cases = {
        {0.0, ".", "0"},
        {-0.0, ".", "0"},
        {1800.0, ".", "1800"},
        {-1800.0, ",", "-1800"},
        {0.5, ".", "0.5"},
        {0.5, ",", "0,5"},
        {0.5, kArabicSeparator, "0" + kArabicSeparator + "5"},
        {-0.25, ".", "-0.25"},
        {12.75, ",", "12,75"},
        {0.1 + 0.2, ".", "0.3"},
        {1.0 / 3.0, ".", "0.333333333333333"},
        {2.0 / 3.0, ".", "0.666666666666667"},
        {-123456.789, ".", "-123456.789"},
        {0.00001, ".", "0.00001"},
        // Rounding to 15 digits can make a fraction whole: then there is no separator.
        {0.9999999999999999, ".", "1"},
        {9007199254740992.0, ".", "9007199254740992"},
        {9007199254740994.0, ".", "9007199254740994"},
        {1e18, ".", "1000000000000000000"},
        {-9223372036854774784.0, ".", "-9223372036854774784"},
        {9223372036854775808.0, ".", "9.22337203685478E+18"},
        {1e20, ".", "1E+20"},
        {1234567890123456.5, ",", "1,23456789012346E+15"},
        {1.5e-16, ",", "1,5E-16"},
        {1.5e-15, ".", "0.0000000000000015"},
        {1e-300, ".", "1E-300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hexfloat << c.value << " with " << c.separator);
        EXPECT_EQ(conv::PlainDecimal(c.value, WithSeparator(c.separator)), c.expected);
    }
}

// A value that is not negative gets a blank where the minus would stand, and the zero before the
// point is dropped. No NumberFormat is passed, so the separator is a point. Unlike PlainDecimal,
// whole numbers also go to exponent form once they need more than 15 digits: 999999999999999 stays
// plain, and 999999999999999.9 rounds up to 1E+15.
TEST(ConversionsTest, BlankSignedDecimal) {
    struct Case {
        double value;
        std::string_view expected;
    };
    const std::vector<Case> cases = {
        {0.0, " 0"},
        {-0.0, " 0"},
        {131072.0, " 131072"},
        {524288.0, " 524288"},
        {-524288.0, "-524288"},
        {2097151.9990234375, " 2097151.99902344"},
        {-2097151.9990234375, "-2097151.99902344"},
        {0.5, " .5"},
        {-0.5, "-.5"},
        {0.05, " .05"},
        {-1.25, "-1.25"},
        {0.1 + 0.2, " .3"},
        {1.0 / 3.0, " .333333333333333"},
        {0.9999999999999999, " 1"},
        {999999999999999.0, " 999999999999999"},
        {999999999999999.9, " 1E+15"},
        {1e15, " 1E+15"},
        {123456789012345678.0, " 1.23456789012346E+17"},
        {-1e100, "-1E+100"},
        {1.5e-15, " .0000000000000015"},
        {1e-16, " 1E-16"},
        {-2.5e-20, "-2.5E-20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hexfloat << c.value);
        EXPECT_EQ(conv::BlankSignedDecimal(c.value), c.expected);
    }
}

// Here the whole text must be a number. Blanks around it are allowed, blanks inside are not, and
// only the given separator counts as a decimal point. The D exponent and the &H prefix that
// LeadingNumber takes are refused.
TEST(ConversionsTest, StrictNumber) {
    struct Case {
        std::string text;
        std::string separator;
        // Empty means "not a number", which keeps "" apart from "0". Overflow is not a refusal:
        // "1e400" gives infinity.
        std::optional<double> expected;
    };
    const std::vector<Case> cases = {
        {"12", ".", 12},
        {" 12 ", ".", 12},
        {"-3", ".", -3},
        {"+3", ".", 3},
        {"0", ".", 0},
        {"", ".", std::nullopt},
        {"   ", ".", std::nullopt},
        {"12a", ".", std::nullopt},
        {"a12", ".", std::nullopt},
        {"1 2", ".", std::nullopt},
        {"- 3", ".", std::nullopt},
        {"--3", ".", std::nullopt},
        {"1.5", ".", 1.5},
        {"1,5", ",", 1.5},
        {"1.5", ",", std::nullopt},
        {"1,5", ".", std::nullopt},
        {"1,000", ".", std::nullopt},
        {"1.000,5", ",", std::nullopt},
        {"0" + kArabicSeparator + "25", kArabicSeparator, 0.25},
        {"0" + kArabicSeparator + "25", ".", std::nullopt},
        {"1.2.3", ".", std::nullopt},
        {".5", ".", 0.5},
        {"5.", ".", 5},
        {".", ".", std::nullopt},
        {"-", ".", std::nullopt},
        {"1e3", ".", 1000},
        {"1E-2", ".", 0.01},
        {"-1,5e+2", ",", -150},
        {"1e", ".", std::nullopt},
        {"1e+", ".", std::nullopt},
        {"1D2", ".", std::nullopt},
        {"e3", ".", std::nullopt},
        {"&H1F", ".", std::nullopt},
        {"0.1", ".", 0.1},
        {"1e400", ".", kInf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" with " << c.separator);
        EXPECT_EQ(conv::StrictNumber(c.text, WithSeparator(c.separator)), c.expected);
    }
}

// The ratio times 100 is rounded to two decimals. Trailing zeros and a lone leading zero are
// dropped but the separator stays, hence "50.%" for 0.5 and ".%" for 0. A negative ratio that
// rounds to nothing loses its minus as well: -0.00001 is -0.001 percent and gives ".%".
TEST(ConversionsTest, PercentText) {
    struct Case {
        double ratio;
        std::string separator;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {0.5, ".", "50.%"},
        {0.105, ".", "10.5%"},
        {0.105, ",", "10,5%"},
        {0.105, kArabicSeparator, "10" + kArabicSeparator + "5%"},
        {0.123456, ".", "12.35%"},
        {0.12344, ".", "12.34%"},
        // 12.344999... in binary, 12.345 at 15 digits, so it goes up.
        {0.12345, ".", "12.35%"},
        {0.0012, ".", ".12%"},
        {0.0005, ".", ".05%"},
        {1.0, ".", "100.%"},
        {0.0, ".", ".%"},
        {0.25, ".", "25.%"},
        {0.999999, ".", "100.%"},
        // Halves go away from zero, not to the even neighbour.
        {0.00125, ".", ".13%"},
        {0.00135, ".", ".14%"},
        {0.00005, ".", ".01%"},
        {0.00004999, ".", ".%"},
        {1e-300, ".", ".%"},
        {12.345, ".", "1234.5%"},
        {1e15, ".", "100000000000000000.%"},
        {-0.105, ".", "-10.5%"},
        {-0.00001, ".", ".%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ratio << " with " << c.separator);
        EXPECT_EQ(conv::PercentText(c.ratio, WithSeparator(c.separator)), c.expected);
    }
}

} // namespace
