#include "mesh/files/number_words.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "foundation/util/unicode_text.hpp"

namespace qv::mesh::files {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The decimal exponent of the leading digit (1 for 12.5, -2 for 0.03), for
// telling an overflow from an underflow. `text` is a checked decimal with
// at least one non-zero digit; the exponent saturates far beyond any range.
long long leading_exponent(std::string_view text) {
    long long exponent = 0;
    const std::size_t e = text.find_first_of("eE");
    if (e != std::string_view::npos) {
        std::string_view digits = text.substr(e + 1);
        bool negative = false;
        if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
            negative = digits[0] == '-';
            digits.remove_prefix(1);
        }
        for (char c : digits) exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000'000LL);
        if (negative) exponent = -exponent;
        text = text.substr(0, e);
    }
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::size_t first_whole = whole.find_first_not_of('0');
    if (first_whole != std::string_view::npos) return exponent + static_cast<long long>(whole.size() - first_whole);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    return exponent - static_cast<long long>(fraction.find_first_not_of('0'));
}

// Digits with an optional fraction (at least one digit in all), then an
// optional exponent with at least one digit.
bool is_decimal(std::string_view text) {
    std::size_t i = 0, digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        const std::size_t start = i;
        while (i < text.size() && is_digit(text[i])) ++i;
        if (i == start) return false;
    }
    return i == text.size();
}

}  // namespace

std::optional<float> parse_f32_word(std::string_view word) {
    bool negative = false;
    if (!word.empty() && (word[0] == '+' || word[0] == '-')) {
        negative = word[0] == '-';
        word.remove_prefix(1);
    }
    float value = 0.0f;
    // Only a word led by a letter can be one of the three words; numbers,
    // nearly every word of a file, are not lower-cased for nothing.
    const bool lettered = !word.empty() && !is_digit(word[0]) && word[0] != '.';
    const std::string lower = lettered ? foundation::util::ascii_lower(word) : std::string();
    if (lettered && (lower == "inf" || lower == "infinity")) {
        value = std::numeric_limits<float>::infinity();
    } else if (lettered && lower == "nan") {
        value = std::numeric_limits<float>::quiet_NaN();
    } else {
        if (!is_decimal(word)) return std::nullopt;
        const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value,
                                               std::chars_format::general);
        if (ec == std::errc::result_out_of_range) {
            value = leading_exponent(word) > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
        } else if (ec != std::errc() || end != word.data() + word.size()) {
            return std::nullopt;
        }
    }
    return negative ? -value : value;
}

float f32_word_or(const std::vector<std::string_view>& words, std::size_t at, float fallback) {
    if (at >= words.size()) return fallback;
    return parse_f32_word(words[at]).value_or(fallback);
}

std::int32_t index_piece(std::string_view piece) {
    bool negative = false;
    if (!piece.empty() && (piece[0] == '+' || piece[0] == '-')) {
        negative = piece[0] == '-';
        piece.remove_prefix(1);
    }
    if (piece.empty()) return 0;
    std::int64_t value = 0;
    for (char c : piece) {
        if (!is_digit(c)) return 0;
        value = value * 10 + (c - '0');
        if (value > std::int64_t{1} << 31) return 0;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max()) return 0;
    return static_cast<std::int32_t>(value);
}

}  // namespace qv::mesh::files
