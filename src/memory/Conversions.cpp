#include "memory/Conversions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace conv {

namespace {

constexpr int kSignificantDigits = 15;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Carriage return is deliberately absent: it ends a number rather than being passed over.
bool IsSkippedBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Saturates far beyond any double's range, so a silly exponent cannot overflow the int.
constexpr int kExponentCap = 100000;

// from_chars leaves the value untouched when it is out of range, so tell an overflow from an
// underflow by where the first significant digit would stand.
double OutOfRange(std::string_view clean) {
    bool negative = !clean.empty() && clean.front() == '-';
    std::size_t i = negative ? 1 : 0;
    while (i < clean.size() && clean[i] == '0') ++i;
    int magnitude = 0;
    while (i < clean.size() && IsDigit(clean[i])) { ++magnitude; ++i; }
    if (i < clean.size() && clean[i] == '.') {
        ++i;
        if (magnitude == 0)
            while (i < clean.size() && clean[i] == '0') { --magnitude; ++i; }
        while (i < clean.size() && IsDigit(clean[i])) ++i;
    }
    int exponent = 0;
    bool exponentNegative = false;
    if (i < clean.size() && clean[i] == 'e') {
        ++i;
        if (i < clean.size() && clean[i] == '-') { exponentNegative = true; ++i; }
        for (; i < clean.size(); ++i)
            exponent = std::min(exponent * 10 + (clean[i] - '0'), kExponentCap);
    }
    if (exponentNegative) exponent = -exponent;
    double result = magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -result : result;
}

// clean is "[-]digits[.digits][e[-]digits]" with at least one mantissa digit; from_chars gives
// the correctly rounded value independent of the user's settings.
double FromClean(std::string_view clean) {
    double value = 0.0;
    auto [ptr, ec] = std::from_chars(clean.data(), clean.data() + clean.size(), value,
                                     std::chars_format::general);
    if (ec == std::errc::result_out_of_range) return OutOfRange(clean);
    return value;
}

// Octal digits regrouped into hex ones, so that the hex parser rounds long values correctly.
std::string OctalToHex(std::string_view octal) {
    std::string hex;
    hex.reserve(octal.size());
    unsigned bits = 0;
    int bitCount = 0;
    for (auto it = octal.rbegin(); it != octal.rend(); ++it) {
        bits |= static_cast<unsigned>(*it - '0') << bitCount;
        bitCount += 3;
        while (bitCount >= 4) {
            hex.push_back("0123456789abcdef"[bits & 15u]);
            bits >>= 4;
            bitCount -= 4;
        }
    }
    if (bitCount > 0) hex.push_back("0123456789abcdef"[bits & 15u]);
    return {hex.rbegin(), hex.rend()};
}

template <typename Int>
std::optional<Int> RoundEven(double value) {
    // NaN would slip through the range comparisons below.
    if (!std::isfinite(value)) return std::nullopt;
    double nearest = std::round(value);
    // value - trunc(value) is exact, so a half is seen as exactly 0.5; halving is exact too.
    if (std::fabs(value - std::trunc(value)) == 0.5) nearest = 2.0 * std::round(value / 2.0);
    if (nearest < static_cast<double>(std::numeric_limits<Int>::min()) ||
        nearest > static_cast<double>(std::numeric_limits<Int>::max()))
        return std::nullopt;
    return static_cast<Int>(nearest);
}

// A magnitude rounded to 15 significant digits: digits[0..count) with trailing zeros dropped,
// the value being digits[0].digits[1..] x 10^exponent.
struct Significant {
    char digits[kSignificantDigits];
    int count;
    int exponent;
};

Significant RoundSignificant(double magnitude) {
    // "d.dddddddddddddde+ddd" at most; to_chars rounds exactly from the binary value.
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                                std::chars_format::scientific, kSignificantDigits - 1);
    Significant s{};
    const char* p = buffer;
    s.digits[0] = *p++;
    s.count = 1;
    if (*p == '.') {
        ++p;
        while (IsDigit(*p)) s.digits[s.count++] = *p++;
    }
    while (s.count > 1 && s.digits[s.count - 1] == '0') --s.count;
    ++p; // 'e'
    bool negative = *p++ == '-';
    int exponent = 0;
    while (p < result.ptr) exponent = exponent * 10 + (*p++ - '0');
    s.exponent = negative ? -exponent : exponent;
    return s;
}

// Plain layout within [1e-15, 1e15); outside it "d.dddE+dd" (at least two exponent digits),
// since plain digits there would either invent precision or run to dozens of zeros.
void AppendSignificant(std::string& out, const Significant& s, std::string_view separator,
                       bool zeroBeforeSeparator) {
    if (s.exponent >= kSignificantDigits || s.exponent < -kSignificantDigits) {
        out.push_back(s.digits[0]);
        if (s.count > 1) {
            out.append(separator);
            out.append(s.digits + 1, s.digits + s.count);
        }
        out.push_back('E');
        out.push_back(s.exponent < 0 ? '-' : '+');
        int exponent = std::abs(s.exponent);
        if (exponent < 10) out.push_back('0');
        char buffer[8];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, exponent);
        out.append(buffer, result.ptr);
        return;
    }
    if (s.exponent >= 0) {
        int wholeDigits = s.exponent + 1;
        int fromDigits = std::min(wholeDigits, s.count);
        out.append(s.digits, s.digits + fromDigits);
        out.append(static_cast<std::size_t>(wholeDigits - fromDigits), '0');
        if (s.count > wholeDigits) {
            out.append(separator);
            out.append(s.digits + wholeDigits, s.digits + s.count);
        }
        return;
    }
    if (zeroBeforeSeparator) out.push_back('0');
    out.append(separator);
    out.append(static_cast<std::size_t>(-s.exponent - 1), '0');
    out.append(s.digits, s.digits + s.count);
}

void AppendInteger(std::string& out, std::int64_t value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void AppendNonFinite(std::string& out, double value) {
    out.append(std::isnan(value) ? "nan" : value < 0 ? "-inf" : "inf");
}

// 2^63: every whole double below it is exactly an int64.
constexpr double kInt64Bound = 9223372036854775808.0;

} // namespace

double LeadingNumber(std::string_view text) {
    std::size_t i = 0;
    auto peek = [&]() -> char {
        while (i < text.size() && IsSkippedBlank(text[i])) ++i;
        return i < text.size() ? text[i] : '\0';
    };

    std::string clean;
    char c = peek();
    if (c == '&') {
        ++i;
        c = peek();
        bool hex = c == 'H' || c == 'h';
        if (!hex && c != 'O' && c != 'o') return 0.0;
        ++i;
        while ((c = peek()) != '\0' && (hex ? IsHexDigit(c) : (c >= '0' && c <= '7'))) {
            clean.push_back(c);
            ++i;
        }
        if (clean.empty()) return 0.0;
        if (!hex) clean = OctalToHex(clean);
        double value = 0.0;
        auto [ptr, ec] = std::from_chars(clean.data(), clean.data() + clean.size(), value,
                                         std::chars_format::hex);
        return ec == std::errc::result_out_of_range ? std::numeric_limits<double>::infinity()
                                                    : value;
    }

    if (c == '-' || c == '+') {
        if (c == '-') clean.push_back('-');
        ++i;
    }
    int mantissaDigits = 0;
    while (IsDigit(c = peek())) {
        clean.push_back(c);
        ++mantissaDigits;
        ++i;
    }
    if (c == '.') {
        ++i;
        if (mantissaDigits == 0) clean.push_back('0');
        clean.push_back('.');
        while (IsDigit(c = peek())) {
            clean.push_back(c);
            ++mantissaDigits;
            ++i;
        }
    }
    if (mantissaDigits == 0) return 0.0;

    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
        // An exponent marker without digits is not part of the number ("1e" is 1).
        std::size_t mantissaEnd = clean.size();
        ++i;
        clean.push_back('e');
        c = peek();
        if (c == '-' || c == '+') {
            if (c == '-') clean.push_back('-');
            ++i;
        }
        bool exponentDigits = false;
        while (IsDigit(c = peek())) {
            clean.push_back(c);
            exponentDigits = true;
            ++i;
        }
        if (!exponentDigits) clean.resize(mantissaEnd);
    }
    return FromClean(clean);
}

std::optional<std::int32_t> RoundEven32(double value) { return RoundEven<std::int32_t>(value); }

std::optional<std::int16_t> RoundEven16(double value) { return RoundEven<std::int16_t>(value); }

std::string PlainDecimal(std::int64_t value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return {buffer, result.ptr};
}

// Whole values below 2^63 are written with all their digits, like the integer overload;
// beyond that, and for fractions rounding to 1e15 or more or below 1e-15, "1,5E+20" style.
std::string PlainDecimal(double value, const platform::NumberFormat& format) {
    std::string out;
    if (!std::isfinite(value)) {
        AppendNonFinite(out, value);
        return out;
    }
    double magnitude = std::fabs(value);
    if (magnitude < kInt64Bound && value == std::trunc(value)) {
        // Also turns -0.0 into "0".
        AppendInteger(out, static_cast<std::int64_t>(value));
        return out;
    }
    if (value < 0) out.push_back('-');
    AppendSignificant(out, RoundSignificant(magnitude), format.decimalSeparator, true);
    return out;
}

// Runs twice a second, so whole values below 1e15 (the usual byte and page counts) skip the
// digit rounding entirely. Huge and tiny magnitudes use " 1.5E+20" / " 1E-16".
std::string BlankSignedDecimal(double value) {
    std::string out;
    if (std::isnan(value)) {
        out.push_back(' ');
        AppendNonFinite(out, value);
        return out;
    }
    // -0.0 compares >= 0 and so gets the blank, as zero should.
    out.push_back(value >= 0 ? ' ' : '-');
    if (std::isinf(value)) {
        out.append("inf");
        return out;
    }
    double magnitude = std::fabs(value);
    if (magnitude < 1e15 && magnitude == std::trunc(magnitude)) {
        AppendInteger(out, static_cast<std::int64_t>(magnitude));
        return out;
    }
    AppendSignificant(out, RoundSignificant(magnitude), ".", false);
    return out;
}

// Only spaces are trimmed; ".5" and "5." are accepted, a lone separator is not. A number too
// large for a double gives +-inf, one too small gives 0.
std::optional<double> StrictNumber(std::string_view text, const platform::NumberFormat& format) {
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);

    std::string clean;
    std::size_t i = 0;
    auto takeDigits = [&] {
        std::size_t start = i;
        while (i < text.size() && IsDigit(text[i])) clean.push_back(text[i++]);
        return i - start;
    };

    if (text[i] == '-' || text[i] == '+') {
        if (text[i] == '-') clean.push_back('-');
        ++i;
    }
    std::size_t mantissaDigits = takeDigits();
    std::string_view separator = format.decimalSeparator;
    if (!separator.empty() && text.substr(i).starts_with(separator)) {
        i += separator.size();
        if (mantissaDigits == 0) clean.push_back('0');
        clean.push_back('.');
        mantissaDigits += takeDigits();
    }
    if (mantissaDigits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
        ++i;
        clean.push_back('e');
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
            if (text[i] == '-') clean.push_back('-');
            ++i;
        }
        if (takeDigits() == 0) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    return FromClean(clean);
}

std::string PercentText(double ratio, const platform::NumberFormat& format) {
    std::string out;
    double percent = ratio * 100.0;
    if (!std::isfinite(percent)) {
        AppendNonFinite(out, percent);
        out.push_back('%');
        return out;
    }
    // The 15 significant digits are rounded to hundredths in decimal, so 12.344999... (which
    // is 12.3450000000000 at 15 digits) goes up to 12.35 as the user expects.
    Significant s = RoundSignificant(std::fabs(percent));
    std::uint64_t mantissa = 0;
    for (int k = 0; k < kSignificantDigits; ++k)
        mantissa = mantissa * 10 + (k < s.count ? static_cast<unsigned>(s.digits[k] - '0') : 0u);
    // The value in hundredths is mantissa x 10^(exponent - 12).
    int shift = s.exponent - (kSignificantDigits - 3);
    std::uint64_t hundredths = 0;
    bool fits = true;
    if (shift >= 0) {
        // Past 10^17 percent the hundredths would overflow; such a value is whole anyway.
        fits = shift <= 4;
        if (fits)
            for (hundredths = mantissa; shift > 0; --shift) hundredths *= 10;
    } else if (shift >= -kSignificantDigits) {
        std::uint64_t unit = 1;
        for (int k = shift; k < 0; ++k) unit *= 10;
        hundredths = mantissa / unit;
        if ((mantissa % unit) * 2 >= unit) ++hundredths; // halves away from zero
    }
    // Anything smaller is below a twentieth of a hundredth and rounds to nothing.

    if (percent < 0 && (hundredths != 0 || !fits)) out.push_back('-');
    if (!fits) {
        out.append(s.digits, s.digits + s.count);
        out.append(static_cast<std::size_t>(s.exponent + 1 - s.count), '0');
        out.append(format.decimalSeparator);
        out.push_back('%');
        return out;
    }
    if (std::uint64_t whole = hundredths / 100; whole != 0) {
        char buffer[24];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, whole);
        out.append(buffer, result.ptr);
    }
    out.append(format.decimalSeparator);
    unsigned decimals = static_cast<unsigned>(hundredths % 100);
    if (decimals != 0) {
        out.push_back(static_cast<char>('0' + decimals / 10));
        if (decimals % 10 != 0) out.push_back(static_cast<char>('0' + decimals % 10));
    }
    out.push_back('%');
    return out;
}

} // namespace conv
