#pragma once

#include "platform/NumberFormat.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The program's text-number conversions. Every place that turns text into a number or a
// number into text uses one of these, by name.
namespace conv {

// Reads a number from the start of the text: blanks, tabs and line feeds are skipped wherever
// they stand; an optional sign, digits with at most one point ("." only), an optional exponent
// (E or D, optional sign, digits); "&H" / "&O" introduce a hexadecimal / octal integer.
// Reading stops at the first character that cannot continue the number; no number gives 0.
double LeadingNumber(std::string_view text);

// Nearest whole number, exact halves to the even neighbour; nullopt when the result does not
// fit the width (an overflow). NaN is an overflow as well.
std::optional<std::int32_t> RoundEven32(double value);
std::optional<std::int16_t> RoundEven16(double value);

// "-" for negatives, no blank, no grouping, "0" for zero.
std::string PlainDecimal(std::int64_t value);
// A whole-valued double like an integer; a fractional one with at most 15 significant digits,
// trailing zeros dropped, the user's decimal separator, and "0" before it below 1.
std::string PlainDecimal(double value, const platform::NumberFormat& format);

// A blank for values >= 0, "-" for negatives; at most 15 significant digits, rounded; no point
// for whole values; "." as separator; no digit before the point below 1 (" .5").
std::string BlankSignedDecimal(double value);

// The whole text, apart from blanks around it, must be one number in the user's format.
std::optional<double> StrictNumber(std::string_view text, const platform::NumberFormat& format);

// The format "##.##%": 50.% / 10.5% / 12.35% / .12% / 100.% / .%
std::string PercentText(double ratio, const platform::NumberFormat& format);

} // namespace conv
