#include "viewer/ipc/protocol/request_envelope.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

#include "foundation/util/unicode_text.hpp"
#include "foundation/util/utf8_append.hpp"
#include "viewer/ipc/protocol/command_table.hpp"
#include "viewer/ipc_records/record_decoding.hpp"

namespace qv::viewer::ipc {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string positioned(std::string_view message, std::size_t column) {
    return std::string(message) + " at line 1 column " + std::to_string(column);
}

class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {}

    std::size_t at() const { return at_; }
    const std::string& error() const { return error_; }

    // A fault at the byte the reader stands on (the last byte when the text
    // ended early): syntax faults.
    bool fail_here(std::string_view message) {
        const std::size_t column = text_.empty() ? 0 : (at_ < text_.size() ? at_ + 1 : text_.size());
        error_ = positioned(message, column);
        return false;
    }
    // A fault found after reading up to the last byte consumed: the faults
    // of what the text says rather than how it is written.
    bool fail_read(std::string_view message) {
        error_ = positioned(message, at_);
        return false;
    }

    void skip_whitespace() {
        while (at_ < text_.size() && is_space(text_[at_])) ++at_;
    }
    std::optional<char> peek() const {
        if (at_ < text_.size()) return text_[at_];
        return std::nullopt;
    }
    void eat() { ++at_; }

    bool read_string(std::string& out) {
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
                        if (unit >= 0xDC00 && unit <= 0xDFFF) return fail_read("lone leading surrogate in hex escape");
                        if (unit >= 0xD800 && unit <= 0xDBFF) {
                            if (at_ + 1 >= text_.size() || text_[at_] != '\\' || text_[at_ + 1] != 'u') {
                                if (at_ < text_.size()) ++at_;
                                return fail_read("unexpected end of hex escape");
                            }
                            at_ += 2;
                            char32_t low;
                            if (!read_hex4(low)) return false;
                            if (low < 0xDC00 || low > 0xDFFF) return fail_read("lone leading surrogate in hex escape");
                            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                        }
                        util::append_utf8(out, unit);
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
            const auto point = util::decode_utf8_at(text_, at_);
            if (!point) return fail_here("invalid unicode code point");
            out.append(text_.substr(at_, point->length));
            at_ += point->length;
        }
    }

    // One whole value with everything it holds, `depth` levels being open
    // around it, built into `root`; with no root the value is only checked,
    // which takes no memory beyond the open levels and the longest string.
    // `root_elements`, if given, counts the elements of a root array.
    // Containers are kept on an explicit stack: the depth of the text never
    // reaches the machine stack.
    bool read_value(json::Value* root, std::size_t depth, std::size_t* root_elements = nullptr) {
        struct Open {
            json::Value* value;  // null when only checking
            json::Kind kind;
            bool first = true;
        };
        std::vector<Open> open;
        json::Value* slot = root;
        while (true) {
            // Read the value that belongs in `slot`.
            skip_whitespace();
            if (slot) slot->column = at_ + 1;
            if (at_ >= text_.size()) return fail_here("EOF while parsing a value");
            const char c = text_[at_];
            if (c == '[' || c == '{') {
                if (depth + open.size() + 1 > kMaxRequestNesting) return fail_here("recursion limit exceeded");
                ++at_;
                const json::Kind kind = c == '[' ? json::Kind::Array : json::Kind::Object;
                if (slot) slot->kind = kind;
                open.push_back({slot, kind});
            } else if (!read_scalar(slot ? *slot : scratch())) {
                return false;
            }
            // Close what the text closes; stop at the next value to read.
            while (true) {
                if (open.empty()) return true;
                Open& top = open.back();
                json::Value* container = top.value;
                const bool first = top.first;
                top.first = false;
                skip_whitespace();
                if (top.kind == json::Kind::Array) {
                    if (at_ >= text_.size()) return fail_here("EOF while parsing a list");
                    if (text_[at_] == ']') {
                        ++at_;
                        open.pop_back();
                        continue;
                    }
                    if (!first) {
                        if (text_[at_] != ',') return fail_here("expected `,` or `]`");
                        ++at_;
                        skip_whitespace();
                        if (at_ >= text_.size()) return fail_here("EOF while parsing a value");
                        if (text_[at_] == ']') return fail_here("trailing comma");
                    }
                    if (root_elements && open.size() == 1) ++*root_elements;
                    slot = container ? &container->elements.emplace_back() : nullptr;
                    break;
                }
                if (at_ >= text_.size()) return fail_here("EOF while parsing an object");
                if (text_[at_] == '}') {
                    ++at_;
                    open.pop_back();
                    continue;
                }
                if (!first) {
                    if (text_[at_] != ',') return fail_here("expected `,` or `}`");
                    ++at_;
                    skip_whitespace();
                    if (at_ >= text_.size()) return fail_here("EOF while parsing a value");
                    if (text_[at_] == '}') return fail_here("trailing comma");
                }
                std::string& name = container ? container->names.emplace_back() : scratch().string;
                if (!read_member_name(name)) return false;
                if (!read_colon()) return false;
                slot = container ? &container->elements.emplace_back() : nullptr;
                break;
            }
        }
    }

    bool read_member_name(std::string& name) {
        if (text_[at_] != '"') return fail_here("key must be a string");
        return read_string(name);
    }

    bool read_colon() {
        skip_whitespace();
        if (at_ >= text_.size()) return fail_here("EOF while parsing an object");
        if (text_[at_] != ':') return fail_here("expected `:`");
        ++at_;
        return true;
    }

    // Moves to `at`, a position an earlier reading stood on.
    void seek(std::size_t at) { at_ = at; }

private:
    // Where a value that is only checked is read: its string is emptied
    // before each use, so it holds no more than the longest string.
    json::Value& scratch() {
        scratch_.string.clear();
        return scratch_;
    }

    bool read_hex4(char32_t& unit) {
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_ >= text_.size()) return fail_here("EOF while parsing a string");
            const char c = text_[at_];
            int digit;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            else {
                ++at_;
                return fail_read("invalid escape");
            }
            unit = unit * 16 + static_cast<char32_t>(digit);
            ++at_;
        }
        return true;
    }

    bool read_literal(std::string_view word) {
        for (char c : word) {
            if (at_ >= text_.size()) return fail_here("EOF while parsing a value");
            if (text_[at_] != c) return fail_here("expected ident");
            ++at_;
        }
        return true;
    }

    bool read_scalar(json::Value& out) {
        switch (text_[at_]) {
            case '"': out.kind = json::Kind::String; return read_string(out.string);
            case 't': out.kind = json::Kind::Boolean; out.boolean = true; return read_literal("true");
            case 'f': out.kind = json::Kind::Boolean; return read_literal("false");
            case 'n': out.kind = json::Kind::Null; return read_literal("null");
            default:
                if (text_[at_] == '-' || is_digit(text_[at_])) return read_number(out);
                return fail_here("expected value");
        }
    }

    bool digits_expected() {
        if (at_ >= text_.size()) return fail_here("EOF while parsing a value");
        if (!is_digit(text_[at_])) return fail_here("invalid number");
        return true;
    }

    bool read_number(json::Value& out) {
        const std::size_t start = at_;
        bool integer = true;
        if (text_[at_] == '-') ++at_;
        if (!digits_expected()) return false;
        if (text_[at_] == '0') {
            ++at_;
            if (at_ < text_.size() && is_digit(text_[at_])) return fail_here("invalid number");
        } else {
            while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
        }
        if (at_ < text_.size() && text_[at_] == '.') {
            integer = false;
            ++at_;
            if (!digits_expected()) return false;
            while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            integer = false;
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
            if (!digits_expected()) return false;
            while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
        }
        const char* first = text_.data() + start;
        const char* last = text_.data() + at_;
        // "-0" is read as a float, so integer members refuse it.
        const bool negative_zero = integer && last - first == 2 && first[0] == '-' && first[1] == '0';
        if (integer && !negative_zero) {
            if (*first == '-') {
                std::int64_t v = 0;
                if (std::from_chars(first, last, v).ec == std::errc{}) {
                    out.kind = json::Kind::Signed;
                    out.signed_integer = v;
                    return true;
                }
            } else {
                std::uint64_t v = 0;
                if (std::from_chars(first, last, v).ec == std::errc{}) {
                    out.kind = json::Kind::Unsigned;
                    out.unsigned_integer = v;
                    return true;
                }
            }
        }
        double v = 0.0;
        const auto [end, ec] = std::from_chars(first, last, v);
        if (ec == std::errc::result_out_of_range) {
            // Both overflow and underflow land here; strtod tells them apart.
            const std::string literal(first, last);
            v = std::strtod(literal.c_str(), nullptr);
            if (std::isinf(v)) return fail_read("number out of range");
        } else if (ec != std::errc{} || end != last) {
            return fail_read("invalid number");
        }
        out.kind = json::Kind::Float;
        out.number = v;
        return true;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::string error_;
    json::Value scratch_;
};

// The tag names the command: a string equal to one of the command names.
// A non-string tag is refused where the reader stands after it (a container
// is refused before it is read).
Result<std::size_t, std::string> read_tag(LineReader& reader, std::size_t depth) {
    reader.skip_whitespace();
    const auto c = reader.peek();
    json::Value tag;
    if (c && (*c == '[' || *c == '{')) {
        tag.kind = *c == '[' ? json::Kind::Array : json::Kind::Object;
        return unexpected(positioned(invalid_type(tag, "variant identifier"), reader.at()));
    }
    if (!reader.read_value(&tag, depth)) return unexpected(reader.error());
    if (tag.kind != json::Kind::String)
        return unexpected(positioned(invalid_type(tag, "variant identifier"), reader.at()));
    const auto index = find_command(tag.string);
    if (!index) return unexpected(positioned(unknown_command_text(tag.string), reader.at()));
    return *index;
}

Result<RequestEnvelope, std::string> read_object_form(LineReader& reader) {
    RequestEnvelope envelope;
    envelope.form = json::Kind::Object;
    std::optional<std::size_t> command;
    bool first = true;
    while (true) {
        reader.skip_whitespace();
        auto c = reader.peek();
        if (!c) {
            reader.fail_here("EOF while parsing an object");
            return unexpected(reader.error());
        }
        if (*c == '}') {
            reader.eat();
            break;
        }
        if (!first) {
            if (*c != ',') {
                reader.fail_here("expected `,` or `}`");
                return unexpected(reader.error());
            }
            reader.eat();
            reader.skip_whitespace();
            c = reader.peek();
            if (!c) {
                reader.fail_here("EOF while parsing a value");
                return unexpected(reader.error());
            }
            if (*c == '}') {
                reader.fail_here("trailing comma");
                return unexpected(reader.error());
            }
        }
        first = false;
        std::string name;
        if (!reader.read_member_name(name)) return unexpected(reader.error());
        if (name == "cmd") {
            if (command) return unexpected(positioned(duplicate_field("cmd"), reader.at()));
            if (!reader.read_colon()) return unexpected(reader.error());
            auto tag = read_tag(reader, 1);
            if (!tag) return unexpected(std::move(tag).error());
            command = *tag;
            continue;
        }
        if (!reader.read_colon()) return unexpected(reader.error());
        reader.skip_whitespace();
        BufferedMember& member = envelope.members.emplace_back(BufferedMember{std::move(name), reader.at()});
        if (!reader.read_value(nullptr, 1, &member.elements)) return unexpected(reader.error());
        member.end = reader.at();
    }
    if (!command) return unexpected(positioned(missing_field("cmd"), reader.at()));
    envelope.command = *command;
    envelope.end = reader.at();
    return envelope;
}

Result<RequestEnvelope, std::string> read_array_form(LineReader& reader) {
    RequestEnvelope envelope;
    envelope.form = json::Kind::Array;
    reader.skip_whitespace();
    auto c = reader.peek();
    if (!c) {
        reader.fail_here("EOF while parsing a list");
        return unexpected(reader.error());
    }
    if (*c == ']') {
        reader.eat();
        return unexpected(positioned(missing_field("cmd"), reader.at()));
    }
    auto tag = read_tag(reader, 1);
    if (!tag) return unexpected(std::move(tag).error());
    envelope.command = *tag;
    while (true) {
        reader.skip_whitespace();
        c = reader.peek();
        if (!c) {
            reader.fail_here("EOF while parsing a list");
            return unexpected(reader.error());
        }
        if (*c == ']') {
            reader.eat();
            break;
        }
        if (*c != ',') {
            reader.fail_here("expected `,` or `]`");
            return unexpected(reader.error());
        }
        reader.eat();
        reader.skip_whitespace();
        c = reader.peek();
        if (!c) {
            reader.fail_here("EOF while parsing a value");
            return unexpected(reader.error());
        }
        if (*c == ']') {
            reader.fail_here("trailing comma");
            return unexpected(reader.error());
        }
        BufferedMember& member = envelope.members.emplace_back(BufferedMember{std::string(), reader.at()});
        if (!reader.read_value(nullptr, 1, &member.elements)) return unexpected(reader.error());
        member.end = reader.at();
    }
    envelope.end = reader.at();
    return envelope;
}

}  // namespace

Result<RequestEnvelope, std::string> read_request_envelope(std::string_view text) {
    LineReader reader(text);
    reader.skip_whitespace();
    const auto c = reader.peek();
    if (c && (*c == '{' || *c == '[')) {
        reader.eat();
        return *c == '{' ? read_object_form(reader) : read_array_form(reader);
    }
    json::Value value;
    if (!reader.read_value(&value, 0)) return unexpected(reader.error());
    return unexpected(positioned(invalid_type(value, "internally tagged enum IpcRequest"), reader.at()));
}

json::Value buffered_value(std::string_view text, std::size_t at, std::size_t depth) {
    LineReader reader(text);
    reader.seek(at);
    json::Value value;
    reader.read_value(&value, depth);  // read once already: it cannot fail now
    return value;
}

bool visit_buffered_elements(std::string_view text, std::size_t at, std::size_t depth,
                             const std::function<bool(std::size_t)>& element) {
    LineReader reader(text);
    reader.seek(at);
    if (reader.peek() != '[') return false;
    reader.eat();
    while (true) {
        reader.skip_whitespace();
        const auto c = reader.peek();
        if (!c || *c == ']') return true;
        if (*c == ',') {
            reader.eat();
            reader.skip_whitespace();
        }
        if (!element(reader.at())) return true;
        reader.read_value(nullptr, depth + 1);
    }
}

std::optional<std::string> trailing_fault(std::string_view text, std::size_t end) {
    for (std::size_t at = end; at < text.size(); ++at) {
        if (!is_space(text[at])) return positioned("trailing characters", at + 1);
    }
    return std::nullopt;
}

}  // namespace qv::viewer::ipc
