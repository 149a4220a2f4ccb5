/*
 * Cuts a text into lines and fields, then turns single fields into numbers. The fields are views
 * into the caller's text, so that text must outlive them. The number parsers accept a field only
 * if it is used up completely, and report anything else as an empty optional.
 */
#include "geo/astro/text_table.hpp"

#include <charconv>
#include <system_error>

namespace qv::geo::astro::text_table {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_space(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !is_space(line[i])) ++i;
        // The test drops the empty field that trailing white space would otherwise give.
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

// from_chars refuses a leading '+'; one is allowed here, not followed by a
// second sign.
std::optional<std::string_view> without_plus(std::string_view field) {
    if (!field.empty() && field.front() == '+') {
        field.remove_prefix(1);
        // "+5" becomes "5", while "+", "++5" and "+-5" are refused.
        if (field.empty() || field.front() == '+' || field.front() == '-') return std::nullopt;
    }
    return field;
}

template <class T>
std::optional<T> parse_integer(std::string_view field) {
    const auto digits = without_plus(field);
    if (!digits || digits->empty()) return std::nullopt;
    T value{};
    const char* end = digits->data() + digits->size();
    const auto [ptr, ec] = std::from_chars(digits->data(), end, value, 10);
    // ptr != end refuses a field with a tail, such as "12x"; ec refuses one out of range, such as
    // "300" for a uint8_t.
    if (ec != std::errc{} || ptr != end) return std::nullopt;
    return value;
}

}  // namespace

std::vector<std::vector<std::string_view>> data_lines(std::string_view text) {
    std::vector<std::vector<std::string_view>> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a line feed takes the rest of the text, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::vector<std::string_view> fields = split_fields(line);
        // split_fields yields no empty field, so front().front() has a character to read.
        if (fields.empty() || fields.front().front() == '#') continue;
        lines.push_back(std::move(fields));
    }
    return lines;
}

std::optional<std::int32_t> parse_i32(std::string_view field) { return parse_integer<std::int32_t>(field); }

std::optional<std::uint8_t> parse_u8(std::string_view field) {
    // A leading minus is refused whatever follows, so "-0" is not read as 0.
    if (!field.empty() && field.front() == '-') return std::nullopt;
    return parse_integer<std::uint8_t>(field);
}

std::optional<double> parse_f64(std::string_view field) {
    const auto number = without_plus(field);
    if (!number || number->empty()) return std::nullopt;
    double value = 0.0;
    const char* end = number->data() + number->size();
    const auto [ptr, ec] = std::from_chars(number->data(), end, value, std::chars_format::general);
    // A magnitude beyond the double range is refused with the rest: no
    // table value comes near it.
    if (ec != std::errc{} || ptr != end) return std::nullopt;
    return value;
}

}  // namespace qv::geo::astro::text_table
