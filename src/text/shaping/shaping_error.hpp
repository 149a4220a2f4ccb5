// What can stop the shaping of a text, with the exact texts callers show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "text/font/font_error.hpp"
#include "text/shaping/tag.hpp"

namespace qv::text::shaping {

struct TextError {
    enum class Kind : std::uint8_t { OutOfBounds, Malformed, UnsupportedLookup, InvalidSize, Font, UnsupportedScript };

    Kind kind = Kind::Malformed;
    std::size_t offset = 0;       // OutOfBounds: from the start of the table read
    std::size_t length = 0;       // OutOfBounds: bytes of the read
    const char* what = "";        // Malformed: a fixed description
    const char* table = "";       // UnsupportedLookup: "GSUB" or "GPOS"
    std::uint16_t lookup_type = 0;  // UnsupportedLookup
    Tag script = 0;               // UnsupportedLookup
    text::font::TextError font;         // Font
    std::string script_name;      // UnsupportedScript

    static TextError out_of_bounds(std::size_t offset, std::size_t length);
    static TextError malformed(const char* what);
    static TextError unsupported_lookup(const char* table, std::uint16_t lookup_type, Tag script);
    static TextError invalid_size();
    static TextError from_font(text::font::TextError error);
    static TextError unsupported_script(std::string script);

    std::string message() const;
};

}  // namespace qv::text::shaping
