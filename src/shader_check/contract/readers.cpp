/*
 * Cuts contract text into numbered lines, splits a line into key and value, and turns the value
 * into a string, list, symbol, number or range. The splitting functions return views into the
 * caller's text, so that text must outlive them, while the string readers return owned copies. The
 * integer readers strip the sign themselves and share one digit loop that takes the limit and the
 * overflow message from them. Failures travel as return values: a reader passes an inner error on
 * unchanged or wraps its message as the cause of a broader one.
 */
#include "shader_check/contract/readers.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <system_error>

#include "foundation/util/debug_text.hpp"
#include "foundation/util/unicode_text.hpp"

namespace qv::shader_check::contract {

namespace {

// These texts reach the user: read_u32 and read_i32 return them as they are, and positive_u32
// attaches them as the cause of its own message.
constexpr std::string_view kEmptyInteger = "cannot parse integer from empty string";
constexpr std::string_view kInvalidDigit = "invalid digit found in string";
constexpr std::string_view kTooLarge = "number too large to fit in target type";
constexpr std::string_view kTooSmall = "number too small to fit in target type";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Brackets, spaces and hyphens are outside this set, so a name with an element step such as
// "items[]" cannot pass parse_symbol.
bool is_symbol_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '_';
}

// Only the first argument is folded, so lower_word has to be given in lower case or nothing
// matches.
bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower_word) {
    return foundation::util::ascii_lower(text) == lower_word;
}

// Digits one by one; a non-digit fails where it stands, an overflow as soon
// as the value no longer fits, so "99999999999x" is too large, not invalid.
ContractResult<std::uint64_t> read_magnitude(std::string_view digits, std::uint64_t limit, std::string_view overflow) {
    // An empty digit string would come out as 0 here, which is why both callers reject it before
    // the call.
    std::uint64_t value = 0;
    for (char c : digits) {
        if (!is_digit(c)) return contract_failure(std::string(kInvalidDigit));
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Testing after each digit keeps the value within the limit before the next
        // multiplication. With limits of at most 2^32 - 1, the 64-bit product cannot wrap. For
        // 4294967296 the first nine digits give 429496729, and the last one makes 4294967296, one
        // above the u32 limit.
        if (value > limit) return contract_failure(std::string(overflow));
    }
    return value;
}

// The decimal order of magnitude of a syntactically valid number, enough to
// tell an overflow (at least 10^39) from an underflow (below 10^-44).
bool magnitude_is_large(std::string_view mantissa, std::string_view exponent) {
    std::int64_t exp10 = 0;
    bool negative = false;
    std::size_t at = 0;
    if (at < exponent.size() && (exponent[at] == '+' || exponent[at] == '-')) negative = exponent[at++] == '-';
    for (; at < exponent.size(); ++at) {
        exp10 = exp10 * 10 + (exponent[at] - '0');
        // The cap keeps an exponent of arbitrary length from overflowing the 64-bit sum; at this
        // size it decides the result for any mantissa of ordinary length.
        if (exp10 > 1'000'000'000) exp10 = 1'000'000'000;
    }
    if (negative) exp10 = -exp10;
    std::int64_t integer_digits = 0;
    std::int64_t first_nonzero = -1;
    std::int64_t position = 0;
    bool after_point = false;
    for (char c : mantissa) {
        if (c == '.') {
            after_point = true;
            continue;
        }
        if (!after_point) ++integer_digits;
        // Positions count digits only, the point being skipped, so they can be subtracted from the
        // number of integer digits.
        if (c != '0' && first_nonzero < 0) first_nonzero = position;
        ++position;
    }
    // The sum is the power of ten p when the number is written as 0.d… × 10^p with d nonzero.
    // "1e39" gives 1 - 0 + 39 = 40, so it is large; "0.001e-50" gives 1 - 3 - 50 = -52, so it is
    // small. The caller asks only about numbers already out of range, so the sign of p is enough.
    return integer_digits - first_nonzero + exp10 > 0;
}

}  // namespace

// There is one piece more than there are separators: "a,,b" gives "a", "" and "b", and an empty
// text gives one empty piece.
std::vector<std::string_view> split_all(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        // After a trailing separator, start equals the text's size; the next find then fails and
        // substr yields the final empty piece.
        start = at + 1;
    }
}

std::vector<ContentLine> content_lines(std::string_view text) {
    std::vector<ContentLine> lines;
    std::size_t number = 0;
    for (std::string_view line : split_all(text, '\n')) {
        // Counted before blank lines are dropped, so error messages match the line numbers an
        // editor shows: a text with two blank lines and then "a = 1" yields that line as number 3.
        ++number;
        if (line.ends_with('\r')) line.remove_suffix(1);
        // Cutting before trimming also removes the spaces in front of a comment. Without a "#",
        // find returns npos and substr keeps the whole line.
        line = foundation::util::trim_white_space(line.substr(0, line.find('#')));
        if (!line.empty()) lines.push_back({number, line});
    }
    return lines;
}

ContractResult<std::pair<std::string_view, std::string_view>> key_value(std::string_view line) {
    // Later equals signs stay in the value, so x = "a=b" splits into x and "a=b" with its quotes.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return contract_failure("expected key = value");
    const std::string_view key = foundation::util::trim_white_space(line.substr(0, equals));
    const std::string_view value = foundation::util::trim_white_space(line.substr(equals + 1));
    if (key.empty() || value.empty()) return contract_failure("empty key or value");
    return std::pair{key, value};
}

ContractResult<std::string> parse_string(std::string_view value) {
    const std::string_view text = foundation::util::trim_white_space(value);
    // The size test comes first because a lone quote is both front and back, and the size minus
    // two below would wrap around.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"')
        return contract_failure("expected a quoted string");
    const std::string_view inside = text.substr(1, text.size() - 2);
    // An inner quote is refused together with the backslash, so text such as "a"b" cannot pass as
    // one string.
    if (inside.find_first_of("\"\\") != std::string_view::npos)
        return contract_failure("escapes are not supported in proof contracts");
    return std::string(inside);
}

ContractResult<std::vector<std::string>> parse_string_array(std::string_view value) {
    const std::string_view text = foundation::util::trim_white_space(value);
    if (text.size() < 2 || text.front() != '[' || text.back() != ']')
        return contract_failure("expected a string array");
    const std::string_view inside = foundation::util::trim_white_space(text.substr(1, text.size() - 2));
    std::vector<std::string> items;
    // An empty list has to leave here: the loop below would hand its empty remainder to
    // parse_string, which rejects it.
    if (inside.empty()) return items;
    bool in_quotes = false;
    std::size_t start = 0;
    // The index runs one past the end so that the last item is closed by the same code as the
    // others. A trailing comma therefore leaves an empty last item, and ["a",] fails as not being
    // a quoted string.
    for (std::size_t i = 0; i <= inside.size(); ++i) {
        if (i < inside.size()) {
            // With no escapes, every quote toggles the state. In ["a,b", "c"] the first comma is
            // met inside quotes and skipped, the second splits, and parse_string trims the space
            // left before "c".
            if (inside[i] == '"') in_quotes = !in_quotes;
            if (inside[i] != ',' || in_quotes) continue;
        } else if (in_quotes) {
            return contract_failure("unterminated string array item");
        }
        auto item = parse_string(inside.substr(start, i - start));
        if (!item) return Unexpected<ContractError>{std::move(item).error()};
        items.push_back(std::move(item).value());
        start = i + 1;
    }
    return items;
}

ContractResult<std::vector<std::string>> parse_unique_strings(std::string_view value) {
    auto items = parse_string_array(value);
    if (!items) return items;
    // The set holds views into the strings of items, so items must not change while it is in use.
    // Items are compared untrimmed, so "a" and "a " count as distinct.
    std::set<std::string_view> seen;
    for (const std::string& item : items.value())
        if (foundation::util::trim_white_space(item).empty() || !seen.insert(item).second)
            return contract_failure("string facts must be nonempty and unique");
    return items;
}

ContractResult<std::string> parse_symbol(std::string_view text, std::string_view what) {
    // Only the characters are checked, not the structure: "a..b" passes. Nothing is trimmed, so a
    // surrounding space makes the symbol invalid.
    bool valid = !text.empty();
    for (char c : text) valid = valid && is_symbol_char(c);
    if (!valid) return contract_failure("invalid symbolic " + std::string(what) + " " + foundation::util::debug_quote(text));
    return std::string(text);
}

ContractResult<std::uint32_t> read_u32(std::string_view text) {
    if (text.empty()) return contract_failure(std::string(kEmptyInteger));
    std::string_view digits = text;
    // At most one plus sign is removed. A second sign, or a minus, then fails in read_magnitude as
    // an invalid digit, and a plus alone fails on the next line.
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return contract_failure(std::string(kInvalidDigit));
    auto value = read_magnitude(digits, std::numeric_limits<std::uint32_t>::max(), kTooLarge);
    if (!value) return Unexpected<ContractError>{std::move(value).error()};
    return static_cast<std::uint32_t>(value.value());
}

ContractResult<std::int32_t> read_i32(std::string_view text) {
    if (text.empty()) return contract_failure(std::string(kEmptyInteger));
    std::string_view digits = text;
    const bool negative = digits.front() == '-';
    if (digits.front() == '+' || negative) digits.remove_prefix(1);
    if (digits.empty()) return contract_failure(std::string(kInvalidDigit));
    // Two's complement reaches one further below zero: the magnitude may be 2147483648 after a
    // minus sign but at most 2147483647 otherwise.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
    auto value = read_magnitude(digits, limit, negative ? kTooSmall : kTooLarge);
    if (!value) return Unexpected<ContractError>{std::move(value).error()};
    // Negating in 64 bits matters for -2147483648, whose magnitude does not fit a signed 32-bit
    // integer.
    const auto magnitude = static_cast<std::int64_t>(value.value());
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

ContractResult<std::uint32_t> positive_u32(std::string_view text, std::string_view what) {
    auto value = read_u32(text);
    // The number reader's message becomes the cause, so the caller sees both which value was wrong
    // and why.
    if (!value) return contract_failure("invalid " + std::string(what), std::move(value).error().message);
    if (value.value() == 0) return contract_failure(std::string(what) + " must be positive");
    return value;
}

ContractResult<float> read_f32(std::string_view text) {
    if (text.empty()) return contract_failure("cannot parse float from empty string");
    std::string_view rest = text;
    const bool negative = rest.front() == '-';
    // The sign is taken off here because std::from_chars accepts no leading plus; with_sign puts
    // it back on the result.
    if (rest.front() == '+' || negative) rest.remove_prefix(1);
    const auto with_sign = [negative](float magnitude) { return negative ? -magnitude : magnitude; };
    if (equals_ignoring_ascii_case(rest, "inf") || equals_ignoring_ascii_case(rest, "infinity"))
        return with_sign(std::numeric_limits<float>::infinity());
    // The sign of a NaN is dropped. Infinities and NaN are valid results here, and range refuses
    // them afterwards.
    if (equals_ignoring_ascii_case(rest, "nan")) return std::numeric_limits<float>::quiet_NaN();
    // digits [. digits] [e [sign] digits], with a digit before or after the
    // point: checked here so that the converter sees nothing it would read
    // differently (hexadecimal, a second sign, white space).
    std::size_t at = 0;
    // Digits on both sides of the point share one counter, so "5." and ".5" are accepted while "."
    // is not.
    std::size_t mantissa_digits = 0;
    while (at < rest.size() && is_digit(rest[at])) ++at, ++mantissa_digits;
    if (at < rest.size() && rest[at] == '.') {
        ++at;
        while (at < rest.size() && is_digit(rest[at])) ++at, ++mantissa_digits;
    }
    const std::size_t mantissa_end = at;
    std::size_t exponent_start = at;
    if (mantissa_digits > 0 && at < rest.size() && (rest[at] == 'e' || rest[at] == 'E')) {
        exponent_start = ++at;
        if (at < rest.size() && (rest[at] == '+' || rest[at] == '-')) ++at;
        const std::size_t exponent_digits = at;
        while (at < rest.size() && is_digit(rest[at])) ++at;
        // An exponent mark needs at least one digit after its optional sign, so "1e" and "1e+" are
        // rejected.
        if (at == exponent_digits) return contract_failure("invalid float literal");
    }
    if (mantissa_digits == 0 || at != rest.size()) return contract_failure("invalid float literal");
    float magnitude = 0.0f;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), magnitude, std::chars_format::general);
    // On this error std::from_chars leaves the value untouched and does not say which end was
    // exceeded, so the text decides: "1e39" becomes infinity and "1e-50" becomes zero, each with
    // its sign applied at the end.
    if (error == std::errc::result_out_of_range) {
        // Without an exponent mark, exponent_start stands at the end of the text and the exponent
        // is empty, which counts as 0.
        const std::string_view exponent = exponent_start < rest.size() ? rest.substr(exponent_start) : std::string_view{};
        magnitude = magnitude_is_large(rest.substr(0, mantissa_end), exponent) ? std::numeric_limits<float>::infinity()
                                                                                : 0.0f;
    } else if (error != std::errc{} || end != rest.data() + rest.size()) {
        return contract_failure("invalid float literal");
    }
    return with_sign(magnitude);
}

ContractResult<RangeContract> range(std::string_view name, std::string_view min, std::string_view max) {
    if (name.empty()) return contract_failure("range name is empty");
    auto low = read_f32(min);
    if (!low) return contract_failure("invalid range minimum", std::move(low).error().message);
    auto high = read_f32(max);
    if (!high) return contract_failure("invalid range maximum", std::move(high).error().message);
    // The comparison is made after rounding to single precision, and equal bounds are allowed. A
    // bound too large for a float has become infinity by now and fails here.
    if (!std::isfinite(low.value()) || !std::isfinite(high.value()) || !(low.value() <= high.value()))
        return contract_failure("range " + std::string(name) + " must have finite ordered bounds");
    return RangeContract{std::string(name), low.value(), high.value(), false};
}

}  // namespace qv::shader_check::contract
