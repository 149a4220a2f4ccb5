// The glyph tables of a signed-distance-field glyph atlas: each glyph's
// cell in the atlas and its placement, by (font, glyph id), and the code
// points that map to them. The atlas texture itself is held by the GPU user
// alongside these tables.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

namespace qv::text::labels {

struct GlyphKey {
    std::uint64_t font_index = 0;
    std::uint16_t glyph_id = 0;
    friend auto operator<=>(const GlyphKey&, const GlyphKey&) = default;
};

struct GlyphMetrics {
    // Texture coordinates of the cell: left, top, right, bottom.
    float u0 = 0.0f;
    float v0 = 0.0f;
    float u1 = 0.0f;
    float v1 = 0.0f;
    std::uint64_t font_index = 0;
    // 0 for a glyph no code point maps to.
    std::uint32_t code_point = 0;
    float width = 0.0f;
    float height = 0.0f;
    float offset_x = 0.0f;
    float offset_y = 0.0f;
    float advance = 0.0f;
    std::uint16_t glyph_id = 0;
};

struct AtlasTables {
    std::map<GlyphKey, GlyphMetrics> glyphs;
    std::map<std::uint32_t, GlyphKey> code_points;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float font_size = 32.0f;
    float line_height = 40.0f;
    float baseline = 32.0f;
    std::uint32_t channels = 1;
};

}  // namespace qv::text::labels
