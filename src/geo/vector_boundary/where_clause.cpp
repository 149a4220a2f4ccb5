/*
 * Turns a one-comparison filter text into a field name, an operator and a typed literal, then
 * tests features against it. parse_where_clause splits the text at an operator and hands the
 * right-hand side to parse_literal, which tries quoted text, then the keywords, then
 * parse_decimal. The resulting WhereClause is plain data and can be reused for many features.
 * Parsing reports bad text as an error value, whereas where_clause_keeps has no error result: an
 * absent property or one of an unsuitable type simply decides between keeping and dropping.
 */
#include "geo/vector_boundary/where_clause.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "foundation/util/debug_text.hpp"
#include "foundation/util/unicode_text.hpp"
#include "vector/geometry/json_member.hpp"

namespace qv::geo::vector_boundary {

namespace {

using nlohmann::json;

struct OperatorText {
    std::string_view text;
    WhereOperator op;
};

// Tried in this order: the two-character operators before the one-character
// ones they contain.
constexpr std::array<OperatorText, 7> kOperators{{
    {">=", WhereOperator::GreaterEqual},
    {"<=", WhereOperator::LessEqual},
    {"!=", WhereOperator::NotEqual},
    {"==", WhereOperator::Equal},
    {"=", WhereOperator::Equal},
    {">", WhereOperator::Greater},
    {"<", WhereOperator::Less},
}};

gis::GisError where_error(std::string message) {
    return gis::GisError::invalid_argument("unsupported_option: " + std::move(message));
}

// Compares against the ASCII range directly, so the locale plays no part and a negative char is no
// problem, as it would be for std::isdigit.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The decimal order of magnitude of a number the parser could not hold
// (mantissa digits and exponent as written): positive for an overflow,
// otherwise an underflow. The exponent is clamped, so no text overflows it.
long long magnitude_order(std::string_view digits, long long exponent) {
    // Finds the first non-zero digit's place relative to the units digit. In "1000" it is at index
    // 0 of 4 integer digits, giving 3; in "0.001" it is at index 4 with 1 integer digit, giving
    // -3. With an exponent of 400 the latter yields 397, an overflow.
    const std::size_t point = digits.find('.');
    const std::size_t integer_digits = point == std::string_view::npos ? digits.size() : point;
    long long position = 0;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (digits[i] == '.' || digits[i] == '0') continue;
        position = i < integer_digits ? static_cast<long long>(integer_digits - i) - 1
                                      : -static_cast<long long>(i - integer_digits);
        break;
    }
    return position + exponent;
}

// An optional sign, then digits with an optional fraction (at least one
// digit in all) and an optional exponent, or inf, infinity or nan in any
// case; nothing else (no hexadecimal, no blanks, no digit separators).
std::optional<double> parse_decimal(std::string_view text) {
    bool negative = false;
    std::string_view body = text;
    // std::from_chars accepts no leading plus, so the sign is taken off here and applied at the
    // end. A second sign, as in "+-5", stays in the body and leaves the scan below without digits.
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    // These words must be matched before the scan, which would refuse them for having no digits;
    // parse_literal can then report them as not finite instead of as an invalid literal.
    const std::string lowered = foundation::util::ascii_lower(body);
    if (lowered == "inf" || lowered == "infinity") {
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (lowered == "nan") return std::numeric_limits<double>::quiet_NaN();

    std::size_t i = 0;
    std::size_t digits = 0;
    while (i < body.size() && is_digit(body[i])) ++i, ++digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && is_digit(body[i])) ++i, ++digits;
    }
    // "5." and ".5" each count one digit and go on; "." and an empty body end here.
    if (digits == 0) return std::nullopt;
    const std::string_view mantissa = body.substr(0, i);
    long long exponent = 0;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        bool negative_exponent = false;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) negative_exponent = body[i++] == '-';
        const std::size_t first = i;
        while (i < body.size() && is_digit(body[i])) {
            // The clamp keeps the intermediate product near 10^10 at most, well inside long long,
            // while the loop still consumes the remaining digits.
            exponent = std::min<long long>(exponent * 10 + (body[i] - '0'), 1'000'000'000);
            ++i;
        }
        if (i == first) return std::nullopt;
        if (negative_exponent) exponent = -exponent;
    }
    if (i != body.size()) return std::nullopt;

    double value = 0;
    const char* last = body.data() + body.size();
    // The scan has already settled the grammar, so this only converts. On result_out_of_range
    // value is left unmodified, hence the separate look at the magnitude: "1e999" becomes infinity
    // and "1e-999" becomes 0.
    const auto [end, error] = std::from_chars(body.data(), last, value, std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        value = magnitude_order(mantissa, exponent) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (error != std::errc() || end != last) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

bool quoted_pair(std::string_view text) {
    return text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front();
}

gis::GisResult<json> parse_literal(std::string_view text) {
    // Quotes are tested first, so 'true' and '5' stay strings, and a pair with nothing between
    // gives the empty string.
    if (quoted_pair(text)) return json(std::string(text.substr(1, text.size() - 2)));
    const std::string lowered = foundation::util::ascii_lower(text);
    if (lowered == "true") return json(true);
    if (lowered == "false") return json(false);
    if (lowered == "null" || lowered == "none") return json(nullptr);
    const std::optional<double> number = parse_decimal(text);
    if (!number) return gis::fail(where_error("invalid load_boundary where literal " + foundation::util::debug_quote(text)));
    if (!std::isfinite(*number)) return gis::fail(where_error("load_boundary where literal must be finite"));
    return json(*number);
}

bool equal_values(const json& value, const json& literal) {
    // Both sides go through double, so an integer property beyond 2^53 may be rounded:
    // 9007199254740993 equals the literal 9007199254740992.
    if (value.is_number() && literal.is_number()) return value.get<double>() == literal.get<double>();
    // The literal is no number here, so the JSON equality (which would
    // compare numbers of different kinds by value) needs the same type.
    return value.type() == literal.type() && value == literal;
}

}  // namespace

gis::GisResult<WhereClause> parse_where_clause(std::string_view clause) {
    const std::string_view trimmed = foundation::util::trim_white_space(clause);
    for (const OperatorText& candidate : kOperators) {
        // For "pop >= 1e6" the first candidate is found at index 4, leaving "pop" and "1e6". Once
        // an operator is found the loop body returns either way, so a bad literal is not retried
        // with another split.
        const std::size_t at = trimmed.find(candidate.text);
        if (at == std::string_view::npos) continue;
        const std::string_view field = foundation::util::trim_white_space(trimmed.substr(0, at));
        const std::string_view literal = foundation::util::trim_white_space(trimmed.substr(at + candidate.text.size()));
        if (field.empty() || literal.empty()) return gis::fail(where_error("load_boundary where comparison is incomplete"));
        auto value = parse_literal(literal);
        if (!value.ok()) return gis::fail(std::move(value).error());
        return WhereClause{std::string(field), candidate.op, std::move(value).value()};
    }
    return gis::fail(where_error("load_boundary where must be a single comparison"));
}

bool where_clause_keeps(const WhereClause& clause, const json& feature) {
    const json* properties = vector::geometry::json_member(feature, "properties");
    const json* value = properties == nullptr ? nullptr : vector::geometry::json_member(*properties, clause.field);
    // Absent is not the same as null: when the lookup finds nothing, "= null" fails and "!= null"
    // passes.
    if (value == nullptr) return clause.op == WhereOperator::NotEqual;
    const json& literal = clause.literal;
    // Without two numbers each ordering is false, so a text property fails both "< 5" and ">= 5";
    // the orderings are not complements of each other as "=" and "!=" are.
    const bool numbers = value->is_number() && literal.is_number();
    switch (clause.op) {
        case WhereOperator::Equal: return equal_values(*value, literal);
        case WhereOperator::NotEqual: return !equal_values(*value, literal);
        case WhereOperator::Less: return numbers && value->get<double>() < literal.get<double>();
        case WhereOperator::Greater: return numbers && value->get<double>() > literal.get<double>();
        case WhereOperator::LessEqual: return numbers && value->get<double>() <= literal.get<double>();
        case WhereOperator::GreaterEqual: return numbers && value->get<double>() >= literal.get<double>();
    }
    return false;
}

}  // namespace qv::geo::vector_boundary
