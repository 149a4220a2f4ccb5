// What can stop the shaping of a text, with the exact texts callers show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "text/font/font_error.hpp"
#include "text/shaping/tag.hpp"

namespace qv::text::shaping {

struct TextError {
    enum class Kind : std::uint8_t { OutOfBounds, Malformed, UnsupportedLookup, InvalidSize, Font, UnsupportedScript, TextTooLong };

    std::size_t offset = 0;       // OutOfBounds: from the start of the table read
    std::size_t length = 0;       // OutOfBounds: bytes of the read; TextTooLong: the text's bytes
    const char* what = "";        // Malformed: a fixed description
    const char* table = "";       // UnsupportedLookup: "GSUB" or "GPOS"
    Tag script = 0;               // UnsupportedLookup
    std::uint16_t lookup_type = 0;  // UnsupportedLookup
    Kind kind = Kind::Malformed;

    static TextError out_of_bounds(std::size_t offset, std::size_t length);
    static TextError malformed(const char* what);
    static TextError unsupported_lookup(const char* table, std::uint16_t lookup_type, Tag script);
    static TextError invalid_size();
    static TextError from_font(text::font::TextError error);
    static TextError unsupported_script(std::string script);
    // A text past the bytes its clusters count: `length`, its byte count.
    static TextError text_too_long(std::size_t length);

    // Font: the font's own error (a default one for other kinds).
    const text::font::TextError& font() const;
    // UnsupportedScript: the script's name (empty for other kinds).
    const std::string& script_name() const;

    std::string message() const;

private:
    // The font's error and the script's name are rare and large; kept
    // apart, every result of the shaping code (one per try of a lookup at
    // a glyph) stays a few words to make and to copy.
    struct Detail {
        text::font::TextError font;
        std::string script_name;
    };
    std::shared_ptr<const Detail> detail_;
};

}  // namespace qv::text::shaping
