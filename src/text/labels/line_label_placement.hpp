// Straight line labels: each glyph's advance laid along a screen polyline
// from a start offset, the glyph centred on its stretch of the path and
// turned with the segment under its centre, kept upright.
#pragma once

#include <array>
#include <span>
#include <vector>

namespace qv::text::labels {

struct GlyphPlacement {
    float x = 0.0f;  // the glyph's centre, in the path's coordinates
    float y = 0.0f;
    float rotation = 0.0f;  // radians, within [-pi/2, pi/2]
    float size = 0.0f;      // the text size, copied
};

// One placement per advance, in advance order; none when there are no
// advances or fewer than two points. A glyph whose centre falls before the
// path's start is left out (the following ones keep their places); one past
// the end sits on the last point, turned with the last segment. The glyphs
// follow the path in their own order whatever its direction: a path run
// right to left keeps them upright, not reversed.
std::vector<GlyphPlacement> place_glyphs_along_path(std::span<const std::array<float, 2>> path,
                                                    std::span<const float> advances, float size,
                                                    float start_offset);

}  // namespace qv::text::labels
