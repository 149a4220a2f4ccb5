/*
 * Reads JSON text through a cursor, either building a tree of Values or, given no root, only
 * checking the syntax. The cursor at_ moves forward together with line_ and line_start_, from
 * which the places of values and faults are worked out. The first fault is stored in fault_ and
 * false is passed up through the callers, so reading stops there. The Syntax settings choose
 * limits, wording and where some faults are placed. CheckedText starts new readers at offsets
 * inside a text that has already been read whole, and so ignores their results.
 */
#include "foundation/json/text_reader.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "foundation/util/unicode_text.hpp"
#include "foundation/util/utf8_append.hpp"

namespace qv::foundation::json {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Returns false so that callers can fail and return in one statement. The offset must lie on the
// current line, since the column is counted from line_start_: with a line starting at offset 10,
// offset 12 is column 3.
bool TextReader::fail_at(std::string_view message, std::size_t offset) {
    fault_.message = std::string(message);
    fault_.line = line_;
    fault_.column = offset + 1 - line_start_;
    return false;
}

bool TextReader::fail_here(std::string_view message) {
    // At the end of the text there is no byte under the cursor, so a syntax that places faults on
    // the last byte steps back by one. If that byte is a line feed, the fault gets column 0 of the
    // line after it; an empty text also gives column 0.
    if (!syntax_.faults_on_last_byte || at_ < text_.size()) return fail_at(message, at_);
    if (text_.empty()) {
        fault_ = TextFault{std::string(message), line_, 0};
        return false;
    }
    return fail_at(message, text_.size() - 1);
}

// For faults noticed once a token has been passed: placed on its last byte, at_ - 1, or on the
// offset the caller gives. At least one byte must have been read.
bool TextReader::fail_after(std::string_view message, std::size_t token) {
    return fail_at(message, syntax_.faults_on_last_byte ? at_ - 1 : token);
}

Value& TextReader::scratch() {
    // Its string is emptied before each use, so it holds no more than the
    // longest string of the text.
    scratch_.string.clear();
    return scratch_;
}

void TextReader::mark_end(Value& value) const {
    // The last byte read is never a line feed, so it lies on the current line.
    value.end_line = line_;
    // at_ is one past the value, so the difference is already the column, counted from 1, of its
    // last byte: `12` at the start of a line ends with at_ 2 past line_start_, in column 2.
    value.end_column = at_ - line_start_;
}

// Line feeds are counted as they are passed here. Strings need no counting of their own, because
// read_string refuses a raw line feed as a control character.
void TextReader::skip_whitespace() {
    while (at_ < text_.size()) {
        const char c = text_[at_];
        if (c == '\n') {
            ++at_;
            ++line_;
            line_start_ = at_;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            ++at_;
        } else {
            break;
        }
    }
}

// Nesting is kept in the `open` stack rather than in recursion, so deep input cannot exhaust the
// call stack. `depth` is the number of levels already open around this value. On success the
// cursor stands just past the value, and whatever follows is left for the caller. `root_elements`
// is added to, not reset, so the caller sets its start.
bool TextReader::read_value(Value* root, std::size_t depth, std::size_t* root_elements) {
    struct Open {
        // Stays valid while the container is open: a sibling is appended to the parent only after
        // this one has been closed and popped, so growth of the parent's elements cannot move it.
        Value* value;  // null when only checking
        Kind kind;
        bool first = true;
    };
    std::vector<Open> open;
    Value* slot = root;
    checking_ = root == nullptr;
    while (true) {
        // Read the value that belongs in `slot`.
        skip_whitespace();
        if (slot) {
            slot->line = line_;
            slot->column = at_ - line_start_ + 1;
        }
        if (at_ >= text_.size()) return fail_here("EOF while parsing a value");
        const char c = text_[at_];
        if (c == '[' || c == '{') {
            // The level about to open counts as well: with a limit of 128 and nothing around the
            // value, the 129th bracket is refused. The test comes before the cursor moves, so the
            // fault lies on that bracket.
            if (depth + open.size() + 1 > syntax_.max_nesting) return fail_here(syntax_.too_deep);
            ++at_;
            const Kind kind = c == '[' ? Kind::Array : Kind::Object;
            if (slot) slot->kind = kind;
            open.push_back({slot, kind});
        } else if (!read_scalar(slot ? *slot : scratch())) {
            return false;
        } else if (slot) {
            mark_end(*slot);
        }
        // Close what the text closes; stop at the next value to read.
        while (true) {
            if (open.empty()) return true;
            Open& top = open.back();
            Value* container = top.value;
            const bool first = top.first;
            // Cleared on the first visit, which lets `[]` close at once and makes a comma
            // necessary before each later element. In `[,` no comma is taken, so the comma is then
            // refused as a value.
            top.first = false;
            skip_whitespace();
            if (top.kind == Kind::Array) {
                if (at_ >= text_.size()) return fail_here("EOF while parsing a list");
                if (text_[at_] == ']') {
                    ++at_;
                    if (container) mark_end(*container);
                    open.pop_back();
                    continue;
                }
                if (!first) {
                    if (text_[at_] != ',') return fail_here("expected `,` or `]`");
                    ++at_;
                    // Without this setting `[1,]` still fails, but as "expected value" when the
                    // loop tries to read the bracket as an element.
                    if (syntax_.trailing_comma_fault) {
                        skip_whitespace();
                        if (at_ >= text_.size()) return fail_here("EOF while parsing a value");
                        if (text_[at_] == ']') return fail_here("trailing comma");
                    }
                }
                // With one container open, the array here is the root itself, so nested arrays add
                // nothing: `[1,[2,3]]` counts 2. Members of a root object are not counted.
                if (root_elements && open.size() == 1) ++*root_elements;
                slot = container ? &container->elements.emplace_back() : nullptr;
                break;
            }
            if (at_ >= text_.size()) return fail_here("EOF while parsing an object");
            if (text_[at_] == '}') {
                ++at_;
                if (container) mark_end(*container);
                open.pop_back();
                continue;
            }
            if (!first) {
                if (text_[at_] != ',') return fail_here("expected `,` or `}`");
                ++at_;
                skip_whitespace();
                if (syntax_.trailing_comma_fault) {
                    if (at_ >= text_.size()) return fail_here("EOF while parsing a value");
                    if (text_[at_] == '}') return fail_here("trailing comma");
                } else if (at_ >= text_.size()) {
                    return fail_here("EOF while parsing an object");
                }
            }
            // names and elements grow in step, names[i] belonging to elements[i]. A repeated name
            // is kept as a further entry, not refused. When only checking, the name goes to the
            // scratch string, which the value after it may then reuse.
            std::string& name = container ? container->names.emplace_back() : scratch().string;
            if (!read_member_name(name)) return false;
            if (!read_colon()) return false;
            slot = container ? &container->elements.emplace_back() : nullptr;
            break;
        }
    }
}

bool TextReader::read_member_name(std::string& name) {
    if (text_[at_] != '"') return fail_here("key must be a string");
    return read_string(name);
}

bool TextReader::read_colon() {
    skip_whitespace();
    if (at_ >= text_.size()) return fail_here("EOF while parsing an object");
    if (text_[at_] != ':') return fail_here("expected `:`");
    ++at_;
    return true;
}

// The cursor must stand on the opening quote. The text is appended to `out`, so a caller reusing a
// string has to empty it first.
bool TextReader::read_string(std::string& out) {
    ++at_;  // the opening quote
    while (true) {
        if (at_ >= text_.size()) return fail_here("EOF while parsing a string");
        const auto c = static_cast<unsigned char>(text_[at_]);
        if (c == '"') {
            ++at_;
            return true;
        }
        if (c < 0x20) return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
        if (c == '\\') {
            ++at_;
            if (at_ >= text_.size()) return fail_here("EOF while parsing a string");
            switch (text_[at_]) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    ++at_;
                    char32_t unit;
                    if (!read_hex4(unit)) return false;
                    // A code unit from DC00 to DFFF can only be the second half of a pair, so it
                    // is refused when it comes first.
                    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail_after("lone leading surrogate in hex escape", at_);
                    if (unit >= 0xD800 && unit <= 0xDBFF) {
                        if (at_ + 1 >= text_.size() || text_[at_] != '\\' || text_[at_ + 1] != 'u')
                            return fail_here("unexpected end of hex escape");
                        at_ += 2;
                        char32_t low;
                        if (!read_hex4(low)) return false;
                        if (low < 0xDC00 || low > 0xDFFF) return fail_after("lone leading surrogate in hex escape", at_);
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    }
                    foundation::util::append_utf8(out, unit);
                    // read_hex4 has already moved past the digits, so the step over a one-letter
                    // escape below must be skipped, or the next byte would be lost.
                    continue;
                }
                default: return fail_here("invalid escape");
            }
            ++at_;
            continue;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++at_;
            continue;
        }
        // Bytes from 0x80 on are decoded only to check them and learn the length; the original
        // bytes are then copied unchanged.
        const auto point = foundation::util::decode_utf8_at(text_, at_);
        if (!point) return fail_here("invalid unicode code point");
        out.append(text_.substr(at_, point->length));
        at_ += point->length;
    }
}

bool TextReader::read_hex4(char32_t& unit) {
    unit = 0;
    for (int i = 0; i < 4; ++i) {
        if (at_ >= text_.size()) return fail_here("EOF while parsing a string");
        const char c = text_[at_];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return fail_here("invalid escape");
        // Builds the unit from the highest digit down: 00e9 goes 0, 0, 14, 233. Four digits cannot
        // exceed 0xFFFF.
        unit = unit * 16 + static_cast<char32_t>(digit);
        ++at_;
    }
    return true;
}

// Stops right after the word without looking at the next byte, so in `[nullx]` the null is read
// and the `x` then fails as a missing comma or bracket.
bool TextReader::read_literal(std::string_view word) {
    for (char c : word) {
        if (at_ >= text_.size()) return fail_here("EOF while parsing a value");
        if (text_[at_] != c) return fail_here(syntax_.misspelt_literal);
        ++at_;
    }
    return true;
}

// Needs a byte under the cursor, with whitespace already skipped. The kind is set before the rest
// is read, so `out` means nothing after a failure.
bool TextReader::read_scalar(Value& out) {
    switch (text_[at_]) {
        case '"': out.kind = Kind::String; return read_string(out.string);
        case 't': out.kind = Kind::Boolean; out.boolean = true; return read_literal("true");
        case 'f': out.kind = Kind::Boolean; out.boolean = false; return read_literal("false");
        case 'n': out.kind = Kind::Null; return read_literal("null");
        default:
            if (text_[at_] == '-' || is_digit(text_[at_])) return read_number(out);
            return fail_here("expected value");
    }
}

// Only looks at the next byte and leaves it in place for the digit loop that follows.
bool TextReader::digits_expected() {
    if (at_ >= text_.size()) return fail_here(syntax_.unfinished_number);
    if (!is_digit(text_[at_])) return fail_here("invalid number");
    return true;
}

bool TextReader::read_number(Value& out) {
    const std::size_t start = at_;
    bool integer = true;
    if (text_[at_] == '-') ++at_;
    if (!digits_expected()) return false;
    if (text_[at_] == '0') {
        ++at_;
        // Where this is not a fault, `01` is read as 0 and the 1 is left, to be refused by whoever
        // reads on.
        if (syntax_.leading_zero_fault && at_ < text_.size() && is_digit(text_[at_])) return fail_here("invalid number");
    } else {
        while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
    }
    if (at_ < text_.size() && text_[at_] == '.') {
        integer = false;
        ++at_;
        if (!digits_expected()) return false;
        while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
    }
    bool exponent = false;
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
        integer = false;
        exponent = true;
        ++at_;
        if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
        if (!digits_expected()) return false;
        while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
    }
    // A number only checked needs converting only where it could overflow a
    // double: an integer never does (past 64 bits it becomes a float), nor a
    // fraction without exponent of fewer digits than the double range has.
    if (checking_ && (integer || (!exponent && at_ - start < 300))) return true;
    const char* first = text_.data() + start;
    const char* last = text_.data() + at_;
    const bool negative_zero =
        syntax_.negative_zero_is_float && integer && last - first == 2 && first[0] == '-' && first[1] == '0';
    // An integer 0 cannot hold a sign, so where the syntax asks for it, exactly `-0` goes on to be
    // read as a float.
    if (integer && !negative_zero) {
        if (*first == '-') {
            std::int64_t v = 0;
            if (std::from_chars(first, last, v).ec == std::errc{}) {
                out.kind = Kind::Signed;
                out.signed_integer = v;
                return true;
            }
        } else {
            // Literals without a minus become Unsigned even when small, so Signed values come only
            // from literals with one. 18446744073709551615 still fits; one more falls through to
            // the float below.
            std::uint64_t v = 0;
            if (std::from_chars(first, last, v).ec == std::errc{}) {
                out.kind = Kind::Unsigned;
                out.unsigned_integer = v;
                return true;
            }
        }
    }
    // Beyond 64 bits an integer is read as a float, like any other number.
    double v = 0.0;
    const auto [end, ec] = std::from_chars(first, last, v);
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves the value unset on both overflow and underflow;
        // strtod tells them apart (the literal is plain JSON, which reads the
        // same in every locale's digits).
        const std::string literal(first, last);
        errno = 0;
        v = std::strtod(literal.c_str(), nullptr);
        // 1e400 becomes an infinity and is refused, while 1e-400 underflows towards zero and is
        // accepted.
        if (std::isinf(v)) return fail_after("number out of range", start);
    } else if (ec != std::errc{} || end != last) {
        return fail_after("invalid number", start);
    }
    out.kind = Kind::Float;
    out.number = v;
    return true;
}

// `at` is the offset of the value and `depth` the number of levels open around it, so that the
// nesting limit counts as it did when the text was checked.
Value CheckedText::value(std::size_t at, std::size_t depth) const {
    TextReader reader(text_, syntax_);
    reader.seek(at);
    Value value;
    reader.read_value(&value, depth);  // read whole once already: it cannot fail now
    return value;
}

// `at` must be the offset of the name's opening quote, as whitespace is not skipped here.
std::string CheckedText::name(std::size_t at) const {
    TextReader reader(text_, syntax_);
    reader.seek(at);
    std::string name;
    reader.read_member_name(name);
    return name;
}

// Hands over the offset of each element in order, and stops early when the callback returns false.
// The callback does not move this reader.
void CheckedText::each_element(std::size_t at, std::size_t depth,
                               const std::function<bool(std::size_t)>& element) const {
    TextReader reader(text_, syntax_);
    reader.seek(at + 1);  // past the bracket
    while (true) {
        reader.skip_whitespace();
        const auto c = reader.peek();
        if (!c || *c == ']') return;
        if (*c == ',') {
            reader.eat();
            reader.skip_whitespace();
        }
        if (!element(reader.at())) return;
        // Passes over the element whatever the callback did with it, to reach the next comma or
        // the closing bracket. The array itself is one more open level, hence depth + 1.
        reader.read_value(nullptr, depth + 1);
    }
}

// Works like each_element, with `at` on the opening brace and the callback given the offset of the
// value behind the colon. Repeated names are each handed over, in text order. The name lives in
// one reused string, so a callback that needs it later must copy it.
void CheckedText::each_member(std::size_t at, std::size_t depth,
                              const std::function<bool(const std::string& name, std::size_t at)>& member) const {
    TextReader reader(text_, syntax_);
    reader.seek(at + 1);  // past the brace
    std::string name;
    while (true) {
        reader.skip_whitespace();
        const auto c = reader.peek();
        if (!c || *c == '}') return;
        if (*c == ',') {
            reader.eat();
            reader.skip_whitespace();
        }
        // read_member_name appends, so without this the second name of `{"a":1,"b":2}` would
        // arrive as `ab`.
        name.clear();
        reader.read_member_name(name);
        reader.read_colon();
        reader.skip_whitespace();
        if (!member(name, reader.at())) return;
        reader.read_value(nullptr, depth + 1);
    }
}

}  // namespace qv::foundation::json
