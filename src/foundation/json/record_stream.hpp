// Typed records read straight from a JSON text, front to back in one pass,
// with no parsed tree in between: a decoder of a fixed record layout calls
// the reads its layout asks for, and the first fault ends the reading, so
// nothing after it is looked at (a member refused early is reported even
// when the text is broken later on). A record may be written as an object
// or as a positional array of its members' values. Faults carry the fault
// texts of record_texts.hpp and their place, the line and byte column (from
// 1) of the last byte read: the closing brace of an object missing a member,
// the closing quote of a repeated or unknown member's name, the last byte of
// a value of the wrong type, or the opening bracket of a list or object
// found where a plain value is due. Only the layout's own levels nest the
// reads; a value that is skipped is checked within a nesting limit without
// recursion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/json/json_reader.hpp"
#include "foundation/json/field_spec.hpp"
#include "foundation/json/text_reader.hpp"

namespace qv::foundation::json {

enum class UnknownMembers {
    Skip,    // read over with their values
    Refuse,  // "unknown field `x`, expected ..."
};

class RecordStream {
public:
    // `max_nesting`: arrays and objects open at once, the outermost counting
    // as one ("recursion limit exceeded" past it).
    explicit RecordStream(std::string_view text, std::size_t max_nesting = 128);
    // A text read with another reader's syntax (how it words and places its
    // faults), so that a stream reports the syntax faults that reader would:
    // over a text that reader has checked, or in its place.
    RecordStream(std::string_view text, const Syntax& syntax);

    // The fault, once a read has returned false.
    const ParseError& fault() const { return fault_; }

    // Each read skips the whitespace before its value. An integer without
    // fraction or exponent in 0 ... 4294967295 ("invalid type: floating
    // point `2.0`, expected u32"; "invalid value: integer `-1`, expected u32").
    bool read_u32(std::uint32_t& out);
    // Any number, narrowed to the nearest f32 (beyond its range: an infinity).
    bool read_f32(float& out);
    bool read_string(std::string& out);
    // Whether the next value is null; a null is read, anything else is left.
    bool next_is_null(bool& is_null);
    // An array, each element read by `element(index)`; `expected` names what
    // was wanted when the value is no array ("a sequence").
    bool read_sequence(std::string_view expected, const std::function<bool(std::size_t index)>& element);
    // An array of exactly out.size() numbers, as read_f32 reads them.
    bool read_f32_array(std::span<float> out);
    // The record `record` ("Tile") of the members `fields`, each member
    // given read by `field(index)`; the caller's record holds the defaults
    // beforehand. An object may name each member once, in any order; a
    // required member left out is "missing field `name`". A positional array
    // holds the members in order and may end only before members that have
    // a default there ("invalid length N, expected struct Tile with K
    // elements", N the position of the first member it lacks that has no
    // default); one longer than the record is "invalid length N, expected
    // K elements in sequence". Anything else is "invalid type: <found>,
    // expected struct Tile".
    bool read_record(std::string_view record, std::span<const FieldSpec> fields, UnknownMembers unknown,
                     const std::function<bool(std::size_t index)>& field);
    // Only whitespace may follow the top-level value ("trailing characters").
    bool finish();

    // For decoders of their own value types:
    // A scalar read whole; a list or an object is left unread, `out` then
    // only naming its kind (as fault texts show it: "sequence", "map") and
    // placed on its opening bracket.
    bool read_plain(Value& out);
    // Any value read whole into `out`.
    bool read_value(Value& out);
    // Any value read over.
    bool skip_value();
    // An object of any member names, each value read by `member(name)`;
    // `expected` names what was wanted when the value is no object.
    bool read_map(std::string_view expected, const std::function<bool(const std::string& name)>& member);
    // Ends the reading with `message`, placed at `line` and `column`, or on
    // the last byte read.
    bool fail_at(std::string message, std::size_t line, std::size_t column);
    bool fail_on_last_byte(std::string message);
    // Moves to `at`, a place on the text's first line (lines are not counted
    // up to it), `depth` levels being open around the value there; for a
    // reader of a one-line text that has checked the text whole before.
    void seek(std::size_t at, std::size_t depth);
    // How many elements the list read next holds, when a reader that has
    // checked the text counted them: a list sizes itself once from it (see
    // take_expected_elements). Any list, record or map read clears it, so
    // only the value it was counted for can take it.
    void expect_elements(std::size_t count) { expected_elements_ = count; }
    // The count given for the next list, if any (else 0), cleared; a list
    // read next is the one it was counted for.
    std::size_t take_expected_elements() { return std::exchange(expected_elements_, 0); }
    // The bytes of the text from the reader's place to its end.
    std::size_t remaining() const { return text_size_ - reader_.at(); }

private:
    bool stop_on_reader_fault();
    bool fail_here(std::string_view message);
    // The value the reader stands on is not of the type wanted.
    bool type_fault(std::string_view expected);
    // A scalar read whole into `out`; a list or object is a type fault.
    bool read_scalar(Value& out, std::string_view expected);
    bool at_value();
    bool enter();
    // Walks the array the reader stands on.
    bool each_element(const std::function<bool(std::size_t index)>& element);
    // Past the object's `{`: hands each member's name on (the callback reads
    // the colon and the value), then calls `closed` at the `}`.
    bool each_member(const std::function<bool(const std::string& name)>& member, const std::function<bool()>& closed);
    bool read_object_record(std::span<const FieldSpec> fields, UnknownMembers unknown,
                            const std::function<bool(std::size_t index)>& field);
    bool read_array_record(std::string_view record, std::span<const FieldSpec> fields,
                           const std::function<bool(std::size_t index)>& field);

    Syntax syntax_;
    TextReader reader_;
    std::size_t depth_ = 0;
    std::size_t expected_elements_ = 0;
    std::size_t text_size_ = 0;
    ParseError fault_;
};

}  // namespace qv::foundation::json
