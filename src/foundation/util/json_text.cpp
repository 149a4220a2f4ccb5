/*
 * Turns strings and numbers into JSON text and joins finished pieces into objects and arrays. The
 * writers append each value verbatim, so a caller first passes it through quote or one of the
 * number functions, or through another writer's finish().
 */
#include "foundation/util/json_text.hpp"

#include <charconv>
#include <cmath>

namespace qv::foundation::util::json {

std::string quote(std::string_view text) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (const char c : text) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass the test for
        // control characters below.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (byte < 0x20) {
                    out += "\\u00";
                    out.push_back(kDigits[byte >> 4]);
                    out.push_back(kDigits[byte & 0x0f]);
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
    return out;
}

std::string unsigned_number(std::uint64_t value) { return std::to_string(value); }

std::string signed_number(std::int64_t value) { return std::to_string(value); }

std::optional<std::string> double_number(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc()) return std::nullopt;
    // The shortest form of 3.0 is "3", which becomes "3.0"; 1e20 comes out as "1e+20" and is left
    // alone because it has an exponent.
    std::string text(buf, end);
    // A whole number would otherwise read back as an integer.
    if (text.find_first_of(".eE") == std::string::npos) text += ".0";
    return text;
}

std::optional<std::string> float_number(float value) {
    if (!std::isfinite(value)) return std::nullopt;
    char buf[32];
    // The float overload picks the digits: 0.1f gives "0.1", where widening to double first would
    // give 0.10000000149011612.
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc()) return std::nullopt;
    std::string text(buf, end);
    if (text.find_first_of(".eE") == std::string::npos) text += ".0";
    return text;
}

std::string number_or_null(double value) { return double_number(value).value_or("null"); }

std::string number_or_null(float value) { return float_number(value).value_or("null"); }

ObjectWriter& ObjectWriter::member(std::string_view name, std::string_view json_value) {
    // The text starts as the opening brace alone, so a size above 1 means a member is already
    // there. Names are not compared: a repeated one is written twice.
    if (text_.size() > 1) text_.push_back(',');
    text_ += quote(name);
    text_.push_back(':');
    text_ += json_value;
    return *this;
}

std::string ObjectWriter::finish() {
    text_.push_back('}');
    // Moves the text out, so the writer is spent and finish() is to be called once, last.
    return std::move(text_);
}

ArrayWriter& ArrayWriter::item(std::string_view json_value) {
    if (text_.size() > 1) text_.push_back(',');
    text_ += json_value;
    return *this;
}

std::string ArrayWriter::finish() {
    text_.push_back(']');
    return std::move(text_);
}

}  // namespace qv::foundation::util::json
