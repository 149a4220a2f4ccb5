/*
 * Decodes records, numbers and strings from an already parsed value, returning a fault or nothing
 * when the read succeeded. read_record picks the object or the array form by the value's kind and
 * hands each known member to the caller's callback, which does the typed reading and can stop the
 * record by returning a fault. Values without a callback call leave the caller's outputs as they
 * were, so defaults have to be in place beforehand.
 */
#include "foundation/json/record_decoder.hpp"

#include <vector>

#include "foundation/json/record_texts.hpp"

namespace qv::foundation::json {

ParseError fault_at_end(const Value& value, std::string message) {
    return ParseError{std::move(message), value.end_line, value.end_column};
}

ParseError invalid_type(const Value& value, std::string_view expected) {
    return fault_at_end(value, texts::invalid_type(value, expected));
}

ParseError unknown_variant(const Value& value, std::string_view name, std::span<const std::string_view> variants) {
    std::string text = "unknown variant `" + std::string(name) + "`, expected ";
    // With three variants the second is preceded by a comma and the third, being last, by " or ";
    // a single variant gets no separator.
    for (std::size_t i = 0; i < variants.size(); ++i) {
        if (i > 0) text += i + 1 == variants.size() ? " or " : ", ";
        text += "`" + std::string(variants[i]) + "`";
    }
    return fault_at_end(value, std::move(text));
}

namespace {

std::optional<ParseError> read_object_record(const Value& value, std::span<const FieldSpec> fields,
                                             const FieldReader& field) {
    // One flag per field, not per name, so a member given once by its name and once by its alias
    // counts as repeated.
    std::vector<bool> seen(fields.size(), false);
    for (std::size_t m = 0; m < value.elements.size(); ++m) {
        const std::string& name = value.names[m];
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (!fields[i].named(name)) continue;
            if (seen[i]) return fault_at_end(value.elements[m], texts::duplicate_field(name));
            seen[i] = true;
            if (auto fault = field(i, value.elements[m])) return fault;
            break;
        }
    }
    // Checked only after every member has been read, so a fault inside a member is reported ahead
    // of a missing one. A null member has set its flag and is not missing.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].required && !seen[i])
            return fault_at_end(value, texts::missing_field(fields[i].name));
    }
    return std::nullopt;
}

std::optional<ParseError> read_array_record(const Value& value, std::string_view record,
                                            std::span<const FieldSpec> fields, const FieldReader& field) {
    const std::size_t given = value.elements.size();
    for (std::size_t i = 0; i < fields.size() && i < given; ++i) {
        if (auto fault = field(i, value.elements[i])) return fault;
    }
    // The length reported is the index of the first field that cannot be left out, which may
    // exceed the number given: with two elements, a third field that has a default and a fourth
    // that has none, it is 3.
    for (std::size_t i = given; i < fields.size(); ++i) {
        if (fields[i].default_in_array) continue;
        return fault_at_end(value, texts::invalid_length(i, texts::struct_with_elements(record, fields.size())));
    }
    if (given > fields.size())
        return fault_at_end(value, texts::invalid_length(given, texts::elements_in_sequence(fields.size())));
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

std::optional<ParseError> read_f32(const Value& value, float& out) {
    if (!value.is_number()) return invalid_type(value, "f32");
    // Goes through the double, so an integer literal is rounded to a double first and then to
    // single precision.
    out = nearest_float(value.as_double());
    return std::nullopt;
}

std::optional<ParseError> read_string(const Value& value, std::string& out) {
    if (value.kind != Kind::String) return invalid_type(value, "a string");
    out = value.string;
    return std::nullopt;
}

}  // namespace qv::foundation::json
