// Numbers in messages and repr texts. The plain form is the shortest decimal
// that reads back to the same value, never in exponent form, without a
// fractional part when whole (300.0 -> "300", 1e23 -> a 1 and 23 zeros).
// The debug form keeps at least one fractional digit ("300.0") and switches
// to exponent form ("1e-5", "1.5e16") for magnitudes below 1e-4 or from
// 1e16 on. Non-finite values are "NaN", "inf" and "-inf" in both. The fixed
// form has exactly the given number of fractional digits, correctly rounded
// from the exact value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::foundation::util {

// The whole text as a decimal number: an optional sign, digits with an
// optional fraction (at least one digit in all), an optional exponent; no
// white space and no words (inf, nan). Rounded to nearest whatever the
// process locale; magnitudes past the range give infinities, below it zero
// or a subnormal.
std::optional<double> parse_decimal_number(std::string_view text);

std::string plain_number(double value);
std::string plain_number(float value);
std::string debug_number(double value);
std::string debug_number(float value);
std::string fixed_number(double value, int fractional_digits);
// An exponent form as std::to_chars or printf writes it, with the exponent's
// plus sign and leading zeros dropped: "1.5e+16" -> "1.5e16", "1e-05" ->
// "1e-5". A text without an exponent is returned as it is.
std::string tidy_exponent(std::string_view text);

}  // namespace qv::foundation::util
