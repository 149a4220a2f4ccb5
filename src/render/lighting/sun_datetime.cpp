/*
 * Turns a date-time text into UtcFields in stages: split cuts it at "T", "-" and ":", the parse
 * helpers read the pieces as bounded integers, and check_utc_fields compares the numbers with the
 * calendar. The pieces are views into the caller's text, so they are valid only while that text
 * lives. Failures come back as errors built by refuse; unreadable numbers are reported before
 * out-of-range ones, because the calendar check runs last.
 */
#include "render/lighting/sun_datetime.hpp"

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "geo/solar/julian_day.hpp"

namespace qv::render::lighting {

namespace {

Error refuse(std::string message) { return Error::invalid_argument(message); }

// Pieces between every occurrence of `separator`, empty ones included.
std::vector<std::string_view> split(std::string_view text, char separator) {
    // The result holds at least one piece, even for an empty text, so callers may read the first
    // piece without a check. "12:" gives "12" and an empty piece, which the number parsers then
    // refuse.
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// True for an empty text as well; parse_integer therefore tests for emptiness itself, while
// parse_seconds relies on it to accept "30." as 30.
bool all_digits(std::string_view text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// At least one decimal digit after an optional sign, the value within
// [-limit_negative, limit_positive].
std::optional<std::int64_t> parse_integer(std::string_view text, bool allow_minus, std::uint64_t limit_positive,
                                          std::uint64_t limit_negative) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || (allow_minus && text[0] == '-'))) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !all_digits(text)) return std::nullopt;
    const std::uint64_t limit = negative ? limit_negative : limit_positive;
    std::uint64_t value = 0;
    for (char c : text) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Testing after each digit keeps the 64-bit value from wrapping on long input: with the
        // largest limit used here, 4294967295, the next step reaches at most 42949672959 before it
        // is refused.
        if (value > limit) return std::nullopt;
    }
    return negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
    // With the minus sign disallowed, even "-0" fails on its first character, and the negative
    // limit of 0 is never consulted.
    const auto v = parse_integer(text, false, std::numeric_limits<std::uint32_t>::max(), 0);
    if (!v) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}

std::optional<std::int32_t> parse_i32(std::string_view text) {
    // The negative limit is one larger, 2147483648, so that the smallest 32-bit value parses; it
    // is negated in 64 bits, where it fits.
    const auto v = parse_integer(text, true, std::numeric_limits<std::int32_t>::max(),
                                 static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) + 1);
    if (!v) return std::nullopt;
    return static_cast<std::int32_t>(*v);
}

// Whole seconds, then an optional "." and digits of a fraction that is
// dropped ("30.750" is 30).
std::optional<std::uint32_t> parse_seconds(std::string_view text) {
    const std::size_t dot = text.find('.');
    if (dot != std::string_view::npos && !all_digits(text.substr(dot + 1))) return std::nullopt;
    // Without a dot the position is npos and substr takes the whole text. A text such as ".5"
    // leaves no whole seconds and is refused.
    return parse_u32(text.substr(0, dot));
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace

Result<void> check_utc_fields(const UtcFields& f) {
    if (f.month < 1 || f.month > 12) return unexpected(refuse("Month must be 1-12, got " + std::to_string(f.month)));
    // The month must already be known to be 1-12 here, as it selects the month's length. For
    // 2023-02-29 the length is 28, giving "Day must be 1-28, got 29".
    const std::uint32_t days = geo::solar::days_in_month(f.year, f.month);
    if (f.day < 1 || f.day > days)
        return unexpected(refuse("Day must be 1-" + std::to_string(days) + ", got " + std::to_string(f.day)));
    if (f.hour > 23) return unexpected(refuse("Hour must be 0-23, got " + std::to_string(f.hour)));
    if (f.minute > 59) return unexpected(refuse("Minute must be 0-59, got " + std::to_string(f.minute)));
    if (f.second > 59) return unexpected(refuse("Second must be 0-59, got " + std::to_string(f.second)));
    return {};
}

Result<UtcFields> parse_utc_datetime(std::string_view text) {
    // Only a capital "T" separates, and exactly one is required: a date alone gives one piece and
    // a second "T" gives three, both refused.
    const auto halves = split(text, 'T');
    if (halves.size() != 2)
        return unexpected(refuse("Invalid datetime format: expected 'YYYY-MM-DDTHH:MM:SS', got " + quoted(text)));
    const auto date = split(halves[0], '-');
    if (date.size() != 3)
        return unexpected(refuse("Invalid date format: expected 'YYYY-MM-DD', got " + quoted(halves[0])));
    std::string_view time_text = halves[1];
    while (!time_text.empty() && (time_text.back() == 'Z' || time_text.back() == 'z')) time_text.remove_suffix(1);
    // The UTC letters are gone by now; left in place, "12:00Z" would fail as a minute of "00Z".
    const auto time = split(time_text, ':');
    if (time.size() < 2)
        return unexpected(refuse("Invalid time format: expected 'HH:MM' or 'HH:MM:SS', got " + quoted(time_text)));

    UtcFields f;
    const auto year = parse_i32(date[0]);
    if (!year) return unexpected(refuse("Invalid year: " + std::string(date[0])));
    const auto month = parse_u32(date[1]);
    if (!month) return unexpected(refuse("Invalid month: " + std::string(date[1])));
    const auto day = parse_u32(date[2]);
    if (!day) return unexpected(refuse("Invalid day: " + std::string(date[2])));
    const auto hour = parse_u32(time[0]);
    if (!hour) return unexpected(refuse("Invalid hour: " + std::string(time[0])));
    const auto minute = parse_u32(time[1]);
    if (!minute) return unexpected(refuse("Invalid minute: " + std::string(time[1])));
    f.year = *year;
    f.month = *month;
    f.day = *day;
    f.hour = *hour;
    f.minute = *minute;
    // Without a seconds piece the field keeps its default, so "7:5" means 07:05:00.
    if (time.size() > 2) {
        const auto second = parse_seconds(time[2]);
        if (!second) return unexpected(refuse("Invalid second: " + std::string(time[2])));
        f.second = *second;
    }
    if (auto checked = check_utc_fields(f); !checked) return unexpected(std::move(checked).error());
    return f;
}

}  // namespace qv::render::lighting
