#include "foundation/json/json_reader.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "foundation/util/json_nesting.hpp"
#include "foundation/util/unicode_text.hpp"
#include "foundation/util/utf8_append.hpp"

namespace qv::json {

std::string ParseError::text() const {
    if (line == 0) return message;
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Recursive descent; the depth is bounded by the nesting guard run first.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    Result<Value, ParseError> document() {
        skip_whitespace();
        Value value;
        if (!read_value(value)) return unexpected(std::move(error_));
        skip_whitespace();
        if (at_ < text_.size()) {
            fail("trailing characters");
            return unexpected(std::move(error_));
        }
        return value;
    }

private:
    bool fail(std::string message) {
        error_ = ParseError{std::move(message), line_, at_ - line_start_ + 1};
        return false;
    }

    void skip_whitespace() {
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

    bool read_value(Value& out) {
        out.line = line_;
        out.column = at_ - line_start_ + 1;
        if (at_ >= text_.size()) return fail("EOF while parsing a value");
        switch (text_[at_]) {
            case '{': return read_object(out);
            case '[': return read_array(out);
            case '"':
                out.kind = Kind::String;
                return read_string(out.string);
            case 't': out.boolean = true; out.kind = Kind::Boolean; return read_literal("true");
            case 'f': out.kind = Kind::Boolean; return read_literal("false");
            case 'n': out.kind = Kind::Null; return read_literal("null");
            default:
                if (text_[at_] == '-' || is_digit(text_[at_])) return read_number(out);
                return fail("expected value");
        }
    }

    bool read_literal(std::string_view word) {
        for (char c : word) {
            if (at_ >= text_.size()) return fail("EOF while parsing a value");
            if (text_[at_] != c) return fail("expected value");
            ++at_;
        }
        return true;
    }

    bool read_number(Value& out) {
        const std::size_t start = at_;
        bool integer = true;
        if (text_[at_] == '-') ++at_;
        if (at_ >= text_.size() || !is_digit(text_[at_])) return fail("invalid number");
        if (text_[at_] == '0') {
            ++at_;
        } else {
            while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
        }
        if (at_ < text_.size() && text_[at_] == '.') {
            integer = false;
            ++at_;
            if (at_ >= text_.size() || !is_digit(text_[at_])) return fail("invalid number");
            while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            integer = false;
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
            if (at_ >= text_.size() || !is_digit(text_[at_])) return fail("invalid number");
            while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
        }
        const char* first = text_.data() + start;
        const char* last = text_.data() + at_;
        if (integer) {
            if (*first == '-') {
                std::int64_t v = 0;
                if (std::from_chars(first, last, v).ec == std::errc{}) {
                    out.kind = Kind::Signed;
                    out.signed_integer = v;
                    return true;
                }
            } else {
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
            // from_chars leaves the value unset on both overflow and
            // underflow; strtod tells them apart (the literal is plain JSON,
            // which reads the same in every locale's digits).
            const std::string literal(first, last);
            errno = 0;
            v = std::strtod(literal.c_str(), nullptr);
            if (std::isinf(v)) {
                at_ = start;
                return fail("number out of range");
            }
        } else if (ec != std::errc{} || end != last) {
            at_ = start;
            return fail("invalid number");
        }
        out.kind = Kind::Float;
        out.number = v;
        return true;
    }

    bool read_hex4(char32_t& unit) {
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_ >= text_.size()) return fail("EOF while parsing a string");
            const char c = text_[at_];
            int digit;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            else return fail("invalid escape");
            unit = unit * 16 + static_cast<char32_t>(digit);
            ++at_;
        }
        return true;
    }

    bool read_string(std::string& out) {
        ++at_;  // the opening quote
        while (true) {
            if (at_ >= text_.size()) return fail("EOF while parsing a string");
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
            if (c == '\\') {
                ++at_;
                if (at_ >= text_.size()) return fail("EOF while parsing a string");
                const char e = text_[at_++];
                switch (e) {
                    case '"': out.push_back('"'); break;
                    case '\\': out.push_back('\\'); break;
                    case '/': out.push_back('/'); break;
                    case 'b': out.push_back('\b'); break;
                    case 'f': out.push_back('\f'); break;
                    case 'n': out.push_back('\n'); break;
                    case 'r': out.push_back('\r'); break;
                    case 't': out.push_back('\t'); break;
                    case 'u': {
                        char32_t unit;
                        if (!read_hex4(unit)) return false;
                        if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("lone leading surrogate in hex escape");
                        if (unit >= 0xD800 && unit <= 0xDBFF) {
                            if (at_ + 1 >= text_.size() || text_[at_] != '\\' || text_[at_ + 1] != 'u')
                                return fail("unexpected end of hex escape");
                            at_ += 2;
                            char32_t low;
                            if (!read_hex4(low)) return false;
                            if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
                            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                        }
                        util::append_utf8(out, unit);
                        break;
                    }
                    default: --at_; return fail("invalid escape");
                }
                continue;
            }
            if (c < 0x80) {
                out.push_back(static_cast<char>(c));
                ++at_;
                continue;
            }
            const auto point = util::decode_utf8_at(text_, at_);
            if (!point) return fail("invalid unicode code point");
            out.append(text_.substr(at_, point->length));
            at_ += point->length;
        }
    }

    bool read_array(Value& out) {
        out.kind = Kind::Array;
        ++at_;
        skip_whitespace();
        if (at_ < text_.size() && text_[at_] == ']') {
            ++at_;
            return true;
        }
        while (true) {
            skip_whitespace();
            Value element;
            if (!read_value(element)) return false;
            out.elements.push_back(std::move(element));
            skip_whitespace();
            if (at_ >= text_.size()) return fail("EOF while parsing a list");
            if (text_[at_] == ',') {
                ++at_;
                continue;
            }
            if (text_[at_] == ']') {
                ++at_;
                return true;
            }
            return fail("expected `,` or `]`");
        }
    }

    bool read_object(Value& out) {
        out.kind = Kind::Object;
        ++at_;
        skip_whitespace();
        if (at_ < text_.size() && text_[at_] == '}') {
            ++at_;
            return true;
        }
        while (true) {
            skip_whitespace();
            if (at_ >= text_.size()) return fail("EOF while parsing an object");
            if (text_[at_] != '"') return fail("key must be a string");
            std::string name;
            if (!read_string(name)) return false;
            skip_whitespace();
            if (at_ >= text_.size()) return fail("EOF while parsing an object");
            if (text_[at_] != ':') return fail("expected `:`");
            ++at_;
            skip_whitespace();
            Value member;
            if (!read_value(member)) return false;
            out.names.push_back(std::move(name));
            out.elements.push_back(std::move(member));
            skip_whitespace();
            if (at_ >= text_.size()) return fail("EOF while parsing an object");
            if (text_[at_] == ',') {
                ++at_;
                continue;
            }
            if (text_[at_] == '}') {
                ++at_;
                return true;
            }
            return fail("expected `,` or `}`");
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t line_ = 1;
    std::size_t line_start_ = 0;
    ParseError error_;
};

}  // namespace

Result<Value, ParseError> parse(std::string_view text) {
    if (auto fault = util::json::nesting_fault(text)) return unexpected(ParseError{std::move(*fault), 0, 0});
    return Reader(text).document();
}

}  // namespace qv::json
