/*
 * Compares, folds and parses short texts one byte at a time, without consulting the locale. Bytes
 * outside a-z, including those of multi-byte UTF-8 characters, pass through folding unchanged.
 */
#include "geo/crs/ascii_text.hpp"

namespace qv::geo::crs {

namespace {

char fold_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = fold_upper(c);
    return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold_upper(a[i]) != fold_upper(b[i])) return false;
    }
    return true;
}

std::optional<std::uint32_t> code_number(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // Tested after the sign is removed, so this catches a lone "+" as well as empty text. A second
    // "+" fails the digit test below.
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked per digit, so arbitrarily long texts cannot wrap.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace qv::geo::crs
