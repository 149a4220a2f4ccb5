#include "foundation/util/number_text.hpp"

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cmath>
#include <string_view>

namespace qv::foundation::util {

namespace {

template <class T>
std::string non_finite(T value) {
    if (std::isnan(value)) return "NaN";
    return value < 0 ? "-inf" : "inf";
}

template <class T>
std::string shortest(T value, std::chars_format format) {
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, format);
    return ec == std::errc() ? std::string(buf, end) : std::string();
}

// The shortest digits come in exponent form ("1.25e+02") and are laid out
// positionally here: the fixed form of to_chars is shortest only after the
// point and writes the exact binary value of large numbers (1e23 as
// 99999999999999991611392) instead of their shortest digits.
template <class T>
std::string plain(T value) {
    if (!std::isfinite(value)) return non_finite(value);
    std::string text = shortest(value, std::chars_format::scientific);
    std::string out;
    std::string_view rest(text);
    if (!rest.empty() && rest.front() == '-') {
        out += '-';
        rest.remove_prefix(1);
    }
    const std::size_t e = rest.find('e');
    if (e == std::string_view::npos) return text;
    int exponent = 0;
    std::string_view exponent_text = rest.substr(e + 1);
    if (!exponent_text.empty() && exponent_text.front() == '+') exponent_text.remove_prefix(1);
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
    std::string digits;
    for (const char c : rest.substr(0, e))
        if (c != '.') digits += c;
    if (digits == "0") return out + "0";
    // The value is 0.d1d2d3... times ten to the power exponent + 1.
    const int whole = exponent + 1;
    if (whole <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-whole), '0');
        out += digits;
    } else if (static_cast<std::size_t>(whole) >= digits.size()) {
        out += digits;
        out.append(static_cast<std::size_t>(whole) - digits.size(), '0');
    } else {
        out.append(digits, 0, static_cast<std::size_t>(whole));
        out += '.';
        out.append(digits, static_cast<std::size_t>(whole));
    }
    return out;
}


template <class T>
std::string debug(T value) {
    if (!std::isfinite(value)) return non_finite(value);
    const T magnitude = std::fabs(value);
    if (magnitude != 0 && (magnitude < T(1e-4) || magnitude >= T(1e16))) {
        return tidy_exponent(shortest(value, std::chars_format::scientific));
    }
    // Laid out from the shortest digits, as the plain form: the fixed form of
    // to_chars writes a large single-precision value by its exact binary
    // digits (1e15f as 999999986991104).
    std::string text = plain(value);
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

}  // namespace

std::string plain_number(double value) { return plain(value); }
std::string plain_number(float value) { return plain(value); }
std::string debug_number(double value) { return debug(value); }
std::string debug_number(float value) { return debug(value); }

std::string fixed_number(double value, int fractional_digits) {
    if (!std::isfinite(value)) return non_finite(value);
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, fractional_digits);
    return ec == std::errc() ? std::string(buf, end) : std::string();
}

std::optional<double> parse_decimal_number(std::string_view text) {
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    std::size_t digits = 0;
    while (at < text.size() && is_digit(text[at])) ++at, ++digits;
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && is_digit(text[at])) ++at, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        std::size_t exponent_digits = 0;
        while (at < text.size() && is_digit(text[at])) ++at, ++exponent_digits;
        if (exponent_digits == 0) return std::nullopt;
    }
    if (at != text.size()) return std::nullopt;
    // The grammar is a subset of strtod's, read in the C locale so that the
    // decimal point is always ".".
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    const std::string copy(text);
    return strtod_l(copy.c_str(), nullptr, c_locale);
}

std::string tidy_exponent(std::string_view text) {
    const auto e = text.find('e');
    if (e == std::string_view::npos) return std::string(text);
    std::string_view exponent = text.substr(e + 1);
    bool negative = false;
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
        negative = exponent[0] == '-';
        exponent.remove_prefix(1);
    }
    const auto first = exponent.find_first_not_of('0');
    exponent = first == std::string_view::npos ? std::string_view("0") : exponent.substr(first);
    std::string out(text.substr(0, e));
    out += 'e';
    if (negative) out += '-';
    out += exponent;
    return out;
}

}  // namespace qv::foundation::util
