/*
 * Turns the text of HTTP length and range headers into numbers, giving nothing when any part is
 * malformed. Both header parsers trim the ends, cut the text into views without copying, and leave
 * the digits to one strict decimal parser, whose refusal fails the whole header.
 */
#include "geo/cog/content_range.hpp"

#include "geo/http/header_value.hpp"

namespace qv::geo::cog {

namespace {

// A fixed set, so the answer does not vary with the locale as std::isspace can.
bool ascii_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && ascii_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && ascii_blank(text.back())) text.remove_suffix(1);
    return text;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

std::optional<std::uint64_t> parse_decimal_u64(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, since unsigned overflow would wrap silently: after
        // 1844674407370955161 a digit 5 still fits, a 6 is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<ContentRange> parse_content_range(std::string_view value) {
    value = trim(value);
    const auto space = value.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    if (!equals_ignoring_case(value.substr(0, space), "bytes")) return std::nullopt;
    // Only one space is skipped; a second stays in front of the start number and fails its digit
    // check.
    const std::string_view rest = value.substr(space + 1);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view range = rest.substr(0, slash);
    const auto dash = range.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto start = parse_decimal_u64(range.substr(0, dash));
    const auto end = parse_decimal_u64(range.substr(dash + 1));
    const auto total = parse_decimal_u64(rest.substr(slash + 1));
    if (!start || !end || !total) return std::nullopt;
    return ContentRange{*start, *end, *total};
}

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
    // Must precede trim, which would strip a line break at either end and hide it from this check.
    if (!http::is_visible_ascii_or_tab(value)) return std::nullopt;
    value = trim(value);
    // Drops one plus only: "+42" gives 42, "++42" nothing.
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    return parse_decimal_u64(value);
}

}  // namespace qv::geo::cog
