// What can go wrong with a font chain, with the exact texts callers show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qv::text::font {

struct TextError {
    enum class Kind : std::uint8_t { InvalidFont, MissingGlyph, InvalidFontIndex, MissingOutline, MissingAdvance };

    Kind kind = Kind::InvalidFont;
    std::string name;                // InvalidFont: the request's name
    std::uint32_t face_index = 0;    // InvalidFont
    std::uint32_t codepoint = 0;     // MissingGlyph
    std::vector<std::string> chain;  // MissingGlyph: every face's name, in chain order
    std::size_t font_index = 0;      // InvalidFontIndex, MissingOutline, MissingAdvance
    std::uint16_t glyph = 0;         // MissingOutline, MissingAdvance

    static TextError invalid_font(std::string name, std::uint32_t face_index);
    static TextError missing_glyph(std::uint32_t codepoint, std::vector<std::string> chain);
    static TextError invalid_font_index(std::size_t index);
    static TextError missing_outline(std::size_t font_index, std::uint16_t glyph);
    static TextError missing_advance(std::size_t font_index, std::uint16_t glyph);

    std::string message() const;
    bool operator==(const TextError&) const = default;
};

}  // namespace qv::text::font
