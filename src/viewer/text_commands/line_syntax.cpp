/*
 * Holds the lexical rules that the command parsers share: normalising a line, splitting it into
 * tokens, and reading numbers and switches. The tokens are views into the line they came from, so
 * that line must outlive them. Number readers accept a token only as a whole and return nothing
 * otherwise, leaving the message to the caller. Letter case is folded for the command word, but
 * arguments keep theirs unless a reader folds it.
 */
#include "viewer/text_commands/line_syntax.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "foundation/util/unicode_text.hpp"

namespace qv::viewer::text_commands {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether the token, after its sign, is digits with an optional point
// (digits on at least one side) and an optional exponent with digits.
bool is_decimal_form(std::string_view s) {
    std::size_t i = 0;
    std::size_t mantissa_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++mantissa_digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++mantissa_digits;
    }
    if (mantissa_digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exponent_digits = 0;
        while (i < s.size() && is_digit(s[i])) ++i, ++exponent_digits;
        if (exponent_digits == 0) return false;
    }
    // Anything left over, as in "1.5x", fails the token.
    return i == s.size();
}

bool exponent_is_negative(std::string_view s) {
    const auto e = s.find_first_of("eE");
    return e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-';
}

template <class Float>
std::optional<Float> read_decimal_as(std::string_view token) {
    bool negative = false;
    std::string_view body = token;
    // The sign is taken off by hand because from_chars accepts no leading plus; a second sign, as
    // in "+-1", then fails the form check.
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    const Float sign = negative ? Float(-1) : Float(1);
    const std::string word = foundation::util::ascii_lower(body);
    if (word == "inf" || word == "infinity") return sign * std::numeric_limits<Float>::infinity();
    if (word == "nan") return std::copysign(std::numeric_limits<Float>::quiet_NaN(), sign);
    if (!is_decimal_form(body)) return std::nullopt;
    Float value{};
    const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
    // As a float, "1e50" becomes infinity and "1e-50" zero.
    if (error == std::errc::result_out_of_range) {
        // Too large rounds to infinity, too small to zero, as the nearest
        // float of the text would.
        value = exponent_is_negative(body) ? Float(0) : std::numeric_limits<Float>::infinity();
    } else if (error != std::errc{} || end != body.data() + body.size()) {
        return std::nullopt;
    }
    // Applying the sign last also keeps it on zero and infinity: "-0" gives negative zero.
    return sign * value;
}

}  // namespace

void write_line(const TextWriter& out, std::string_view line) {
    std::string text(line);
    text += '\n';
    out(text);
}

std::string unicode_lower(std::string_view text) {
    icu::UnicodeString wide = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale makes the result independent of the user's language; Turkish rules, for one,
    // would lower "I" to a dotless letter and break word matches.
    wide.toLower(icu::Locale::getRoot());
    std::string lowered;
    wide.toUTF8String(lowered);
    return lowered;
}

// Lowers the first word and keeps the rest as typed, so " :Snapshot Out.PNG" becomes ":snapshot
// Out.PNG" and a file name survives.
std::string normalise_command_line(std::string_view line) {
    const std::string_view trimmed = foundation::util::trim_white_space(line);
    std::size_t at = 0;
    while (at < trimmed.size()) {
        const auto code_point = foundation::util::decode_utf8_at(trimmed, at);
        if (code_point && foundation::util::is_white_space(code_point->value)) break;
        // A byte that does not decode is stepped over singly, so the scan still moves on.
        at += code_point ? code_point->length : 1;
    }
    return unicode_lower(trimmed.substr(0, at)) + std::string(trimmed.substr(at));
}

std::vector<std::string_view> command_tokens(std::string_view line) { return foundation::util::split_white_space(line); }

// Drops every leading colon, so "::gi off" gives "gi" and "off"; a line of colons alone gives no
// tokens.
std::vector<std::string_view> tokens_without_colons(std::string_view line) {
    const std::size_t first = line.find_first_not_of(':');
    return command_tokens(first == std::string_view::npos ? std::string_view{} : line.substr(first));
}

// Positions count from 1, the command word; position 0 or one past the end gives nothing.
std::optional<std::string_view> command_token(std::string_view line, std::size_t position) {
    const auto tokens = command_tokens(line);
    if (position == 0 || position > tokens.size()) return std::nullopt;
    return tokens[position - 1];
}

// For the word "fog", ":fog" and "fog 1" match, but a bare "fog" does not: without the colon a
// space must follow.
bool names_word(std::string_view line, std::string_view word) {
    if (line.size() > word.size() && line.front() == ':' && line.substr(1, word.size()) == word) return true;
    return line.size() > word.size() && line.substr(0, word.size()) == word && line[word.size()] == ' ';
}

std::optional<float> read_decimal(std::string_view token) { return read_decimal_as<float>(token); }
std::optional<double> read_decimal_f64(std::string_view token) { return read_decimal_as<double>(token); }

std::optional<std::uint32_t> read_unsigned(std::string_view token) {
    if (!token.empty() && token.front() == '+') token.remove_prefix(1);
    if (token.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : token) {
        if (!is_digit(c)) return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checking after each digit keeps the 64-bit sum from wrapping, however long the token:
        // 4294967295 is accepted, 4294967296 refused.
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::optional<bool> read_switch(std::string_view token) {
    const std::string word = foundation::util::ascii_lower(token);
    if (word == "1" || word == "on" || word == "true") return true;
    if (word == "0" || word == "off" || word == "false") return false;
    return std::nullopt;
}

// Unlike read_switch it cannot refuse: other text, "ON" included, counts as off.
bool read_lenient_switch(std::string_view token) { return token == "1" || token == "on" || token == "true"; }

// Token 2 is the first argument; a missing one and an unreadable one both give nothing.
std::optional<float> parse_f32(std::string_view line) {
    const auto token = command_token(line, 2);
    return token ? read_decimal(*token) : std::nullopt;
}

std::optional<std::uint32_t> parse_u32(std::string_view line) {
    const auto token = command_token(line, 2);
    return token ? read_unsigned(*token) : std::nullopt;
}

}  // namespace qv::viewer::text_commands
