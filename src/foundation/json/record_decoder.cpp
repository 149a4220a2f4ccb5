#include "foundation/json/record_decoder.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include "foundation/util/number_text.hpp"

namespace qv::json {

ParseError fault_at_end(const Value& value, std::string message) {
    return ParseError{std::move(message), value.end_line, value.end_column};
}

std::string found_text(const Value& value) {
    switch (value.kind) {
        case Kind::Null: return "null";
        case Kind::Boolean: return value.boolean ? "boolean `true`" : "boolean `false`";
        case Kind::Signed: return "integer `" + std::to_string(value.signed_integer) + "`";
        case Kind::Unsigned: return "integer `" + std::to_string(value.unsigned_integer) + "`";
        case Kind::Float: return "floating point `" + util::debug_number(value.number) + "`";
        case Kind::String: return "string \"" + value.string + "\"";
        case Kind::Array: return "sequence";
        case Kind::Object: return "map";
    }
    return "value";
}

ParseError invalid_type(const Value& value, std::string_view expected) {
    return fault_at_end(value, "invalid type: " + found_text(value) + ", expected " + std::string(expected));
}

ParseError unknown_variant(const Value& value, std::string_view name, std::span<const std::string_view> variants) {
    std::string text = "unknown variant `" + std::string(name) + "`, expected ";
    for (std::size_t i = 0; i < variants.size(); ++i) {
        if (i > 0) text += i + 1 == variants.size() ? " or " : ", ";
        text += "`" + std::string(variants[i]) + "`";
    }
    return fault_at_end(value, std::move(text));
}

namespace {

std::string elements_text(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " element" : " elements");
}

std::optional<ParseError> read_object_record(const Value& value, std::span<const FieldSpec> fields,
                                             const FieldReader& field) {
    std::vector<bool> seen(fields.size(), false);
    for (std::size_t m = 0; m < value.elements.size(); ++m) {
        const std::string& name = value.names[m];
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].name != name) continue;
            if (seen[i]) return fault_at_end(value.elements[m], "duplicate field `" + name + "`");
            seen[i] = true;
            if (auto fault = field(i, value.elements[m])) return fault;
            break;
        }
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].required && !seen[i])
            return fault_at_end(value, "missing field `" + std::string(fields[i].name) + "`");
    }
    return std::nullopt;
}

std::optional<ParseError> read_array_record(const Value& value, std::string_view record,
                                            std::span<const FieldSpec> fields, const FieldReader& field) {
    const std::size_t given = value.elements.size();
    for (std::size_t i = 0; i < fields.size() && i < given; ++i) {
        if (auto fault = field(i, value.elements[i])) return fault;
    }
    for (std::size_t i = given; i < fields.size(); ++i) {
        if (fields[i].default_in_array) continue;
        return fault_at_end(value, "invalid length " + std::to_string(i) + ", expected struct " + std::string(record) +
                                       " with " + elements_text(fields.size()));
    }
    if (given > fields.size()) {
        const Value& extra = value.elements[fields.size()];
        return ParseError{"trailing characters", extra.line, extra.column};
    }
    return std::nullopt;
}

}  // namespace

std::optional<ParseError> read_record(const Value& value, std::string_view record, std::span<const FieldSpec> fields,
                                      const FieldReader& field) {
    if (value.kind == Kind::Object) return read_object_record(value, fields, field);
    if (value.kind == Kind::Array) return read_array_record(value, record, fields, field);
    return invalid_type(value, "struct " + std::string(record));
}

std::optional<ParseError> read_f64(const Value& value, double& out) {
    if (!value.is_number()) return invalid_type(value, "f64");
    out = value.as_double();
    return std::nullopt;
}

float narrow_to_f32(double value) noexcept {
    constexpr double kMax = std::numeric_limits<float>::max();
    // Halfway between the largest float and 2^128: from here on the nearest
    // float is an infinity.
    constexpr double kOverflow = 0x1.ffffffp+127;
    if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
    if (std::fabs(value) >= kOverflow)
        return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    if (std::fabs(value) > kMax) return value > 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
    return static_cast<float>(value);
}

std::optional<ParseError> read_f32(const Value& value, float& out) {
    if (!value.is_number()) return invalid_type(value, "f32");
    out = narrow_to_f32(value.as_double());
    return std::nullopt;
}

std::optional<ParseError> read_string(const Value& value, std::string& out) {
    if (value.kind != Kind::String) return invalid_type(value, "a string");
    out = value.string;
    return std::nullopt;
}

}  // namespace qv::json
