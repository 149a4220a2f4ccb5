#include "text/shaping/svg_coordinate.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace qv::text::shaping {

namespace {

// A float's exact decimal expansion ends within 149 digits after the
// point, so more digits than this only add zeros that are dropped again.
constexpr unsigned kExactDigits = 160;

}  // namespace

std::string coordinate(float value, unsigned precision) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    const int digits = static_cast<int>(std::min(precision, kExactDigits));
    // Integer part of at most 39 digits, a sign, a point and the fraction.
    std::string text(48 + kExactDigits, '\0');
    // Fixed notation with a precision rounds the exact binary value, ties
    // to even.
    const auto done = std::to_chars(text.data(), text.data() + text.size(), static_cast<double>(value),
                                    std::chars_format::fixed, digits);
    text.resize(static_cast<std::size_t>(done.ptr - text.data()));
    if (text.find('.') != std::string::npos) {
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') text.pop_back();
    }
    if (text == "-0") return "0";
    return text;
}

}  // namespace qv::text::shaping
