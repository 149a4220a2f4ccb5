// OpenType tags: four bytes as one number, the first byte most significant.
#pragma once

#include <cstdint>
#include <string>

namespace qv::text::shaping {

using Tag = std::uint32_t;

constexpr Tag make_tag(const char (&text)[5]) {
    return (Tag(std::uint8_t(text[0])) << 24) | (Tag(std::uint8_t(text[1])) << 16) |
           (Tag(std::uint8_t(text[2])) << 8) | Tag(std::uint8_t(text[3]));
}

inline std::string tag_text(Tag tag) {
    return {char(tag >> 24), char((tag >> 16) & 0xFF), char((tag >> 8) & 0xFF), char(tag & 0xFF)};
}

}  // namespace qv::text::shaping
