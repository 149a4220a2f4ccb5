// A glyph atlas baked on the CPU: prepared glyphs in a uniform grid of
// cells, each cell's three-channel and single-channel signed distance
// fields (positive inside, in pixels, mapped to bytes over the distance
// range), with interpolation artefacts repaired before quantising.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/core/result.hpp"
#include "text/font/font_collection.hpp"
#include "text/msdf/msdf_glyph.hpp"
#include "text/shaping/shaped_text.hpp"

namespace qv::text::msdf {

struct BakedGlyph {
    std::uint64_t font_index = 0;
    std::uint32_t codepoint = 0;
    std::uint32_t x = 0;  // the cell's top-left corner in the atlas
    std::uint32_t y = 0;
    std::uint32_t w = 0;  // the cell size, the same for every glyph
    std::uint32_t h = 0;
    float ox = 0;  // the cell's top-left corner in the glyph's own pixels
    float oy = 0;
    float advance = 0;
    std::uint16_t glyph_id = 0;
};

struct BakedMsdfAtlas {
    std::vector<std::uint8_t> msdf;  // width x height x 3, rows from the top
    std::vector<std::uint8_t> sdf;   // width x height
    std::vector<BakedGlyph> glyphs;
    double bake_ms = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float font_size = 0;
    float line_height = 0;
    float baseline = 0;
    float px_range = 0;  // the distance range the bytes encode
    std::uint32_t padding = 0;
};

using BakeClock = std::chrono::steady_clock;

// The margin on every side of a cell: the rounded-up distance range plus
// the padding.
std::uint64_t bake_pad(float px_range, std::uint32_t padding);

// `characters` sorted ascending without repeats.
Result<BakedMsdfAtlas, BakeError> bake_msdf_atlas(const text::font::FontCollection& fonts,
                                                  const std::vector<std::uint32_t>& characters, float font_size,
                                                  float px_range, std::uint32_t padding);
// Every distinct glyph of the shaped text once, by (font index, glyph id).
Result<BakedMsdfAtlas, BakeError> bake_msdf_atlas_from_shaped(const text::shaping::ShapedText& shaped, float font_size,
                                                              float px_range, std::uint32_t padding);
// Refuses only an atlas beyond the bake limit, before evaluating any field.
Result<BakedMsdfAtlas, BakeError> bake_prepared(BakeClock::time_point start, std::vector<PreparedGlyph> glyphs,
                                                std::uint32_t padding, float font_size, float px_range);

}  // namespace qv::text::msdf
