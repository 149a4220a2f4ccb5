// The engine's one JSON tokenizer and parser, shared by every reader of JSON
// text. It reads front to back and keeps open arrays and objects on an
// explicit stack, never recursing, so the depth of a text never reaches the
// machine stack; a value is either built into a `foundation::json::Value` or only
// checked, which takes no memory beyond the open levels and the longest
// string. Readers differ in how they word and place some faults (`Syntax`):
// the document reader keeps the texts of its stored formats, the remote
// request reader those its peers are answered with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/json/json_value.hpp"

namespace qv::foundation::json {

struct Syntax {
    // Open arrays and objects allowed, the outermost counting as one.
    std::size_t max_nesting = std::numeric_limits<std::size_t>::max();
    std::string_view too_deep = "recursion limit exceeded";
    // A misspelt true, false or null.
    std::string_view misspelt_literal = "expected value";
    // The text ends where a number's digits are due.
    std::string_view unfinished_number = "invalid number";
    // "01": refused as a number, rather than read as 0 and a second token.
    bool leading_zero_fault = false;
    // A comma straight before a closing bracket is "trailing comma", rather
    // than the fault of the value or name expected there.
    bool trailing_comma_fault = false;
    // "-0" read as a float, so integer members refuse it.
    bool negative_zero_is_float = false;
    // Where a fault is placed: on the last byte read when the text ended or
    // a token was read whole, rather than past the end or on the token's
    // first byte.
    bool faults_on_last_byte = false;
};

// A syntax fault: the message and where it was found, the line and the byte
// column counted from 1 (column 0 for a fault of an empty text placed on its
// last byte).
struct TextFault {
    std::string message;
    std::size_t line = 1;
    std::size_t column = 0;
};

class TextReader {
public:
    TextReader(std::string_view text, const Syntax& syntax) : text_(text), syntax_(syntax) {}

    std::size_t at() const { return at_; }
    // The line (from 1) of the byte the reader stands on, and its column in
    // bytes (from 1); the last byte read is one column to the left, on the
    // same line unless whitespace was skipped.
    std::size_t line() const { return line_; }
    std::size_t column() const { return at_ - line_start_ + 1; }
    // Moves to `at`, a place on the text's first line where an earlier
    // reading of the same text stood (lines are not counted up to it).
    void seek(std::size_t at) { at_ = at; }
    const TextFault& fault() const { return fault_; }

    void skip_whitespace();
    std::optional<char> peek() const {
        if (at_ < text_.size()) return text_[at_];
        return std::nullopt;
    }
    void eat() { ++at_; }

    // One whole value, `depth` levels being open around it, built into
    // `root`, or only checked when there is no root; `root_elements`, if
    // given, counts the elements of a root array.
    bool read_value(Value* root, std::size_t depth, std::size_t* root_elements = nullptr);
    // An object member's name (the reader on its opening quote) and its colon.
    bool read_member_name(std::string& name);
    bool read_colon();

    // A syntax fault at the byte the reader stands on.
    bool fail_here(std::string_view message);

private:
    // A fault of a token read whole, which starts at `token`.
    bool fail_after(std::string_view message, std::size_t token);
    bool fail_at(std::string_view message, std::size_t offset);
    // Where a value that is only checked is read.
    Value& scratch();
    // Notes on `value` the place of the byte just read, its last.
    void mark_end(Value& value) const;

    bool read_string(std::string& out);
    bool read_hex4(char32_t& unit);
    bool read_literal(std::string_view word);
    bool read_scalar(Value& out);
    bool digits_expected();
    bool read_number(Value& out);

    std::string_view text_;
    Syntax syntax_;
    std::size_t at_ = 0;
    std::size_t line_ = 1;
    std::size_t line_start_ = 0;
    TextFault fault_;
    Value scratch_;
    bool checking_ = false;  // reading a value that is only checked
};

// A text that a TextReader has read whole once (so it is well-formed and
// within its nesting limit), read again one value at a time: a decoder that
// walks a long list this way never holds more than one element's parsed
// value. Offsets are those of values on the text's first line, as a request
// line's all are.
class CheckedText {
public:
    CheckedText(std::string_view text, const Syntax& syntax) : text_(text), syntax_(syntax) {}

    std::string_view text() const { return text_; }
    // The first byte of the value at `at`: '[' for an array, '{' for an object.
    char opening(std::size_t at) const { return text_[at]; }
    // The value at `at`, with `depth` levels open around it.
    Value value(std::size_t at, std::size_t depth) const;
    // The object member name whose opening quote is at `at`, unescaped.
    std::string name(std::size_t at) const;
    // Calls `element(at)` for each element of the array at `at`, in order,
    // until it returns false.
    void each_element(std::size_t at, std::size_t depth, const std::function<bool(std::size_t)>& element) const;
    // Calls `member(name, at)` for each member of the object at `at`, in
    // order, until it returns false.
    void each_member(std::size_t at, std::size_t depth,
                     const std::function<bool(const std::string& name, std::size_t at)>& member) const;

private:
    std::string_view text_;
    Syntax syntax_;
};

}  // namespace qv::foundation::json
