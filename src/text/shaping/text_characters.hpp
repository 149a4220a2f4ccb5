// The characters of a UTF-8 text with their byte offsets, as every
// text-wide step (bidi levels, line breaks, the shaping entry, layout)
// walks them: a stray byte reads as one U+FFFD, so every walk moves on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qv::text::shaping {

struct TextCharacter {
    char32_t value = 0;
    std::size_t offset = 0;  // byte offset of its first byte
    std::size_t length = 0;  // in bytes
};

std::vector<TextCharacter> text_characters(std::string_view text);

// One character as these walks read it.
struct DecodedCharacter {
    char32_t value = 0;
    std::uint32_t length = 0;  // in bytes, at least 1
};

// Any sequence: the full decoder, a stray byte as one U+FFFD.
DecodedCharacter decode_any_character(std::string_view text, std::size_t at);

// The character that starts at text[at] (at < text.size()). Inline for the
// one-, two- and three-byte forms, which are every character of the
// scripts shaped most: the full decoder returns its answer through memory,
// a stall on every character of a non-Latin text. (Forced inline: left to
// itself the compiler calls this one out of line too.) The checks are the
// full decoder's, so the answers are the same.
[[gnu::always_inline]] inline DecodedCharacter decode_character(std::string_view text, std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
    const std::size_t left = text.size() - at;
    const unsigned c = p[0];
    if (c < 0x80) return {c, 1};
    if (c >= 0xC2 && c <= 0xDF && left >= 2 && (p[1] & 0xC0) == 0x80)
        return {static_cast<char32_t>(((c & 0x1F) << 6) | (p[1] & 0x3Fu)), 2};
    if (c >= 0xE0 && c <= 0xEF && left >= 3) {
        // No overlong form (E0 below A0) and no surrogate (ED above 9F).
        const unsigned lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        if (p[1] >= lo && p[1] <= hi && (p[2] & 0xC0) == 0x80)
            return {static_cast<char32_t>(((c & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu)), 3};
    }
    return decode_any_character(text, at);
}

}  // namespace qv::text::shaping
