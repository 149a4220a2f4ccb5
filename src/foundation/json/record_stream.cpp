/*
 * Decodes records straight from JSON text, without building a value tree for the containers it
 * walks. Each read function first moves to the next value with at_value, then either consumes it
 * and returns true or stores a fault in fault_ and returns false, which callers pass up at once.
 * Containers run through each_member and each_element, whose callbacks must consume exactly one
 * value per call, since the loop next expects a comma or the closing bracket. depth_ counts the
 * open containers and is passed to the reader, so values it reads whole fall under the same
 * nesting limit. After the outermost value, finish has to be called to refuse leftover text.
 */
#include "foundation/json/record_stream.hpp"

#include <limits>
#include <vector>

#include "foundation/json/record_texts.hpp"

namespace qv::foundation::json {

namespace {

// The trailing comma flag is also read by the loops of this class: a closing bracket straight
// after a comma is then reported as "trailing comma" instead of being left to the read of the next
// name or value.
Syntax stream_syntax(std::size_t max_nesting) {
    Syntax syntax;
    syntax.max_nesting = max_nesting;
    syntax.leading_zero_fault = true;
    syntax.trailing_comma_fault = true;
    return syntax;
}

}  // namespace

// The reader is built from the member syntax_, which therefore has to be initialised first; that
// order follows the declarations in the class, not this list.
RecordStream::RecordStream(std::string_view text, std::size_t max_nesting)
    : syntax_(stream_syntax(max_nesting)), reader_(text, syntax_), text_size_(text.size()) {}

RecordStream::RecordStream(std::string_view text, const Syntax& syntax)
    : syntax_(syntax), reader_(text, syntax_), text_size_(text.size()) {}

// Copies the reader's fault, so fault_ is the one place a caller looks, and returns false so that
// a failing read can end in a single return.
bool RecordStream::stop_on_reader_fault() {
    const TextFault& fault = reader_.fault();
    fault_ = ParseError{fault.message, fault.line, fault.column};
    return false;
}

// The reader stands one past the last byte consumed, hence the step back: with a closing brace at
// column 9 the reader is at 10 and the fault goes to 9. Call it only right after consuming a byte
// on the same line, such as a bracket or a closing quote.
bool RecordStream::fail_on_last_byte(std::string message) {
    fault_ = ParseError{std::move(message), reader_.line(), reader_.column() - 1};
    return false;
}

bool RecordStream::fail_at(std::string message, std::size_t line, std::size_t column) {
    fault_ = ParseError{std::move(message), line, column};
    return false;
}

// The depth has to be that of the containers open around the new position, because the nesting
// check and the closing brackets count on from it.
void RecordStream::seek(std::size_t at, std::size_t depth) {
    reader_.seek(at);
    depth_ = depth;
}

bool RecordStream::read_plain(Value& out) {
    if (!at_value()) return false;
    const char c = *reader_.peek();
    // For a container only the opening bracket is looked at and nothing is consumed, so the caller
    // can go on to read it as a record or sequence. The value returned is empty and ends where it
    // starts, which puts a fault built from it on that bracket.
    if (c == '[' || c == '{') {
        out = Value{};
        out.kind = c == '[' ? Kind::Array : Kind::Object;
        out.line = out.end_line = reader_.line();
        out.column = out.end_column = reader_.column();
        return true;
    }
    if (!reader_.read_value(&out, depth_)) return stop_on_reader_fault();
    return true;
}

bool RecordStream::read_value(Value& out) {
    if (!at_value()) return false;
    if (!reader_.read_value(&out, depth_)) return stop_on_reader_fault();
    return true;
}

bool RecordStream::skip_value() {
    if (!at_value()) return false;
    // The null target discards the value, yet its text is still parsed, so a syntax fault inside
    // it is reported.
    if (!reader_.read_value(nullptr, depth_)) return stop_on_reader_fault();
    return true;
}

bool RecordStream::read_map(std::string_view expected, const std::function<bool(const std::string& name)>& member) {
    if (!at_value()) return false;
    if (*reader_.peek() != '{') return type_fault(expected);
    expected_elements_ = 0;
    // Repeated names reach the callback as they come; refusing or merging them is its business.
    // The colon is already consumed, so the callback starts at the value.
    return each_member(
        [&](const std::string& name) {
            if (!reader_.read_colon()) return stop_on_reader_fault();
            return member(name);
        },
        [] { return true; });
}

// The callback runs right after the name, before the colon, so that a fault about the name can be
// placed on its closing quote. `closed` runs once the brace is consumed, so that a fault about the
// whole object lands on the brace.
bool RecordStream::each_member(const std::function<bool(const std::string& name)>& member,
                               const std::function<bool()>& closed) {
    if (!enter()) return false;
    // One buffer serves all members of the object, so the reference a callback receives holds its
    // name only until that callback returns.
    std::string name;
    for (bool first = true;; first = false) {
        reader_.skip_whitespace();
        auto c = reader_.peek();
        if (!c) return fail_here("EOF while parsing an object");
        if (*c == '}') {
            reader_.eat();
            --depth_;
            return closed();
        }
        if (!first) {
            if (*c != ',') return fail_here("expected `,` or `}`");
            reader_.eat();
            reader_.skip_whitespace();
            c = reader_.peek();
            if (!c) return fail_here("EOF while parsing a value");
            if (*c == '}' && syntax_.trailing_comma_fault) return fail_here("trailing comma");
        }
        name.clear();
        if (!reader_.read_member_name(name)) return stop_on_reader_fault();
        if (!member(name)) return false;
    }
}

bool RecordStream::fail_here(std::string_view message) {
    reader_.fail_here(message);
    return stop_on_reader_fault();
}

// Success guarantees a byte to look at, which is why callers dereference peek() without testing it
// again.
bool RecordStream::at_value() {
    reader_.skip_whitespace();
    if (!reader_.peek()) return fail_here("EOF while parsing a value");
    return true;
}

bool RecordStream::type_fault(std::string_view expected) {
    const char c = *reader_.peek();
    // A container is refused on its opening bracket without reading what is inside. A scalar is
    // read first, so a malformed one gives its syntax fault instead, and a valid one is blamed on
    // its last byte: a string "ab" starting at column 5 is reported at column 8.
    if (c == '[' || c == '{') {
        Value found;
        found.kind = c == '[' ? Kind::Array : Kind::Object;
        fault_ = ParseError{texts::invalid_type(found, expected), reader_.line(), reader_.column()};
        return false;
    }
    Value found;
    if (!reader_.read_value(&found, depth_)) return stop_on_reader_fault();
    fault_ = ParseError{texts::invalid_type(found, expected), found.end_line, found.end_column};
    return false;
}

bool RecordStream::read_scalar(Value& out, std::string_view expected) {
    if (!at_value()) return false;
    const char c = *reader_.peek();
    if (c == '[' || c == '{') return type_fault(expected);
    // Any scalar kind is accepted here; `expected` only words the refusal of a container, and the
    // caller checks the kind itself.
    if (!reader_.read_value(&out, depth_)) return stop_on_reader_fault();
    return true;
}

bool RecordStream::read_u32(std::uint32_t& out) {
    Value v;
    if (!read_scalar(v, "u32")) return false;
    const auto place = [&](std::string message) {
        fault_ = ParseError{std::move(message), v.end_line, v.end_column};
        return false;
    };
    if (v.kind == Kind::Unsigned) {
        // An integer out of range is an invalid value, while 1.0 is a float by its spelling and
        // falls through to the invalid type below. The largest accepted is 4294967295, and `out`
        // is written only on success.
        if (v.unsigned_integer > std::numeric_limits<std::uint32_t>::max()) return place(texts::invalid_value(v, "u32"));
        out = static_cast<std::uint32_t>(v.unsigned_integer);
        return true;
    }
    if (v.kind == Kind::Signed) {
        // "-0" is the integer zero.
        if (v.signed_integer != 0) return place(texts::invalid_value(v, "u32"));
        out = 0;
        return true;
    }
    return place(texts::invalid_type(v, "u32"));
}

bool RecordStream::read_f32(float& out) {
    Value v;
    if (!read_scalar(v, "f32")) return false;
    if (!v.is_number()) {
        fault_ = ParseError{texts::invalid_type(v, "f32"), v.end_line, v.end_column};
        return false;
    }
    out = nearest_float(v.as_double());
    return true;
}

bool RecordStream::read_string(std::string& out) {
    Value v;
    if (!read_scalar(v, "a string")) return false;
    if (v.kind != Kind::String) {
        fault_ = ParseError{texts::invalid_type(v, "a string"), v.end_line, v.end_column};
        return false;
    }
    out = std::move(v.string);
    return true;
}

bool RecordStream::next_is_null(bool& is_null) {
    if (!at_value()) return false;
    // The first letter is enough to decide, as no other JSON value starts with it. A null is
    // consumed, and a misspelt one fails with is_null already true; anything else stays unread for
    // the caller's next read.
    is_null = *reader_.peek() == 'n';
    if (!is_null) return true;
    Value v;
    if (!reader_.read_value(&v, depth_)) return stop_on_reader_fault();
    return true;
}

bool RecordStream::enter() {
    // Checked before the bracket is consumed, so the fault falls on the bracket past the limit:
    // with a limit of 2, the third nested one finds depth_ at 2 and is refused.
    if (depth_ + 1 > syntax_.max_nesting) return fail_here(syntax_.too_deep);
    ++depth_;
    reader_.eat();
    return true;
}

bool RecordStream::each_element(const std::function<bool(std::size_t index)>& element) {
    expected_elements_ = 0;
    if (!enter()) return false;
    // The index counts elements from 0 and also tells whether a comma is due, so an empty array
    // returns without a callback call.
    for (std::size_t index = 0;; ++index) {
        reader_.skip_whitespace();
        auto c = reader_.peek();
        if (!c) return fail_here("EOF while parsing a list");
        if (*c == ']') {
            reader_.eat();
            --depth_;
            return true;
        }
        if (index > 0) {
            if (*c != ',') return fail_here("expected `,` or `]`");
            reader_.eat();
            reader_.skip_whitespace();
            c = reader_.peek();
            if (!c) return fail_here("EOF while parsing a value");
            if (*c == ']' && syntax_.trailing_comma_fault) return fail_here("trailing comma");
        }
        if (!element(index)) return false;
    }
}

bool RecordStream::read_sequence(std::string_view expected, const std::function<bool(std::size_t index)>& element) {
    if (!at_value()) return false;
    if (*reader_.peek() != '[') return type_fault(expected);
    return each_element(element);
}

bool RecordStream::read_f32_array(std::span<float> out) {
    const std::string expected = texts::array_of_length(out.size());
    std::size_t given = 0;
    if (!read_sequence(expected, [&](std::size_t index) {
            given = index + 1;
            if (index < out.size()) return read_f32(out[index]);
            // Elements past the span are parsed and dropped, so the length reported is the full
            // count and a syntax fault among them comes first.
            if (!at_value()) return false;
            if (!reader_.read_value(nullptr, depth_)) return stop_on_reader_fault();
            return true;
        }))
        return false;
    // The closing bracket was the last byte consumed, so both length faults land on it. For a span
    // of 3, [1,2] gives length 2, with the first two floats already written.
    if (given < out.size()) return fail_on_last_byte(texts::invalid_length(given, expected));
    if (given > out.size()) return fail_on_last_byte(texts::invalid_length(given, texts::elements_in_sequence(out.size())));
    return true;
}

bool RecordStream::read_object_record(std::span<const FieldSpec> fields, UnknownMembers unknown,
                                      const std::function<bool(std::size_t index)>& field) {
    expected_elements_ = 0;
    std::vector<bool> seen(fields.size(), false);
    return each_member(
        [&](const std::string& name) {
            // A linear search by name or alias; the first field that matches wins, and ending at
            // fields.size() means the member is unknown.
            std::size_t index = 0;
            while (index < fields.size() && !fields[index].named(name)) ++index;
            if (index == fields.size()) {
                if (unknown == UnknownMembers::Refuse) {
                    std::vector<std::string_view> names;
                    for (const FieldSpec& f : fields) names.push_back(f.name);
                    return fail_on_last_byte(texts::unknown_field(name, names));
                }
                if (!reader_.read_colon()) return stop_on_reader_fault();
                if (!at_value()) return false;
                if (!reader_.read_value(nullptr, depth_)) return stop_on_reader_fault();
                return true;
            }
            // Both this and the refusal of an unknown member come before the colon is read, which
            // places them on the closing quote of the name.
            if (seen[index]) return fail_on_last_byte(texts::duplicate_field(fields[index].name));
            seen[index] = true;
            if (!reader_.read_colon()) return stop_on_reader_fault();
            return field(index);
        },
        [&] {
            // Runs after the closing brace, so faults inside members come first, and among several
            // missing fields the first in declaration order is named.
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (fields[i].required && !seen[i]) return fail_on_last_byte(texts::missing_field(fields[i].name));
            }
            return true;
        });
}

bool RecordStream::read_array_record(std::string_view record, std::span<const FieldSpec> fields,
                                     const std::function<bool(std::size_t index)>& field) {
    std::size_t given = 0;
    if (!each_element([&](std::size_t index) {
            given = index + 1;
            if (index < fields.size()) return field(index);
            if (!at_value()) return false;
            if (!reader_.read_value(nullptr, depth_)) return stop_on_reader_fault();
            return true;
        }))
        return false;
    // Only fields with a default may be absent at the end. The length given is the index of the
    // first one that may not, so an empty array whose first field has a default and whose second
    // has none reports 1.
    for (std::size_t i = given; i < fields.size(); ++i) {
        if (!fields[i].default_in_array)
            return fail_on_last_byte(texts::invalid_length(i, texts::struct_with_elements(record, fields.size())));
    }
    if (given > fields.size())
        return fail_on_last_byte(texts::invalid_length(given, texts::elements_in_sequence(fields.size())));
    return true;
}

bool RecordStream::read_record(std::string_view record, std::span<const FieldSpec> fields, UnknownMembers unknown,
                               const std::function<bool(std::size_t index)>& field) {
    // Leaves the reader on the first byte of the value, which alone decides between the object
    // form, the array form and a type fault.
    if (!at_value()) return false;
    const char c = *reader_.peek();
    if (c == '{') return read_object_record(fields, unknown, field);
    if (c == '[') return read_array_record(record, fields, field);
    return type_fault("struct " + std::string(record));
}

bool RecordStream::finish() {
    reader_.skip_whitespace();
    if (reader_.peek()) return fail_here("trailing characters");
    return true;
}

}  // namespace qv::foundation::json
