#include "text/font/font_error.hpp"

#include <cstdio>

namespace qv::text::font {

TextError TextError::invalid_font(std::string name, std::uint32_t face_index) {
    TextError e;
    e.kind = Kind::InvalidFont;
    e.name = std::move(name);
    e.face_index = face_index;
    return e;
}

TextError TextError::missing_glyph(std::uint32_t codepoint, std::vector<std::string> chain) {
    TextError e;
    e.kind = Kind::MissingGlyph;
    e.codepoint = codepoint;
    e.chain = std::move(chain);
    return e;
}

TextError TextError::invalid_font_index(std::size_t index) {
    TextError e;
    e.kind = Kind::InvalidFontIndex;
    e.font_index = index;
    return e;
}

TextError TextError::missing_outline(std::size_t font_index, std::uint16_t glyph) {
    TextError e;
    e.kind = Kind::MissingOutline;
    e.font_index = font_index;
    e.glyph = glyph;
    return e;
}

TextError TextError::missing_advance(std::size_t font_index, std::uint16_t glyph) {
    TextError e = missing_outline(font_index, glyph);
    e.kind = Kind::MissingAdvance;
    return e;
}

std::string TextError::message() const {
    switch (kind) {
        case Kind::InvalidFont:
            return "invalid font " + name + " face index " + std::to_string(face_index);
        case Kind::MissingGlyph: {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(codepoint));
            std::string joined;
            for (std::size_t i = 0; i < chain.size(); ++i) joined += (i ? ", " : "") + chain[i];
            return std::string("missing glyph U+") + hex + "; font chain tried: " + joined;
        }
        case Kind::InvalidFontIndex:
            return "invalid font index " + std::to_string(font_index);
        case Kind::MissingOutline:
            return "glyph " + std::to_string(glyph) + " in font index " + std::to_string(font_index) +
                   " has no outline";
        case Kind::MissingAdvance:
            return "glyph " + std::to_string(glyph) + " in font index " + std::to_string(font_index) +
                   " has no horizontal advance";
    }
    return {};
}

}  // namespace qv::text::font
