#include "foundation/util/number_text.hpp"

#include <charconv>
#include <cmath>

namespace qv::util {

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

template <class T>
std::string plain(T value) {
    if (!std::isfinite(value)) return non_finite(value);
    return shortest(value, std::chars_format::fixed);
}

// "1.5e+16" -> "1.5e16", "1e-05" -> "1e-5".
std::string tidy_exponent(const std::string& text) {
    const auto e = text.find('e');
    if (e == std::string::npos) return text;
    std::string mantissa = text.substr(0, e);
    std::string exponent = text.substr(e + 1);
    bool negative = false;
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
        negative = exponent[0] == '-';
        exponent.erase(0, 1);
    }
    const auto first = exponent.find_first_not_of('0');
    exponent = first == std::string::npos ? "0" : exponent.substr(first);
    return mantissa + "e" + (negative ? "-" : "") + exponent;
}

template <class T>
std::string debug(T value) {
    if (!std::isfinite(value)) return non_finite(value);
    const T magnitude = std::fabs(value);
    if (magnitude != 0 && (magnitude < T(1e-4) || magnitude >= T(1e16))) {
        return tidy_exponent(shortest(value, std::chars_format::scientific));
    }
    std::string text = shortest(value, std::chars_format::fixed);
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

}  // namespace qv::util
