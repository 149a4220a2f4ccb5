// The characters of a UTF-8 text with their byte offsets, as every
// text-wide step (bidi levels, line breaks, the shaping entry, layout)
// walks them: a stray byte reads as one U+FFFD, so every walk moves on.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace qv::text::shaping {

struct TextCharacter {
    char32_t value = 0;
    std::size_t offset = 0;  // byte offset of its first byte
    std::size_t length = 0;  // in bytes
};

std::vector<TextCharacter> text_characters(std::string_view text);

}  // namespace qv::text::shaping
