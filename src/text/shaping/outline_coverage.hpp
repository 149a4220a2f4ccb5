// A reference rasteriser for laid-out glyph outlines: curves flattened into
// line segments, 8 x 8 samples per pixel, the non-zero winding rule, each
// sample counted once however many glyphs cover it. CPU only, no hinting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "foundation/core/result.hpp"
#include "text/shaping/positioned_glyphs.hpp"

namespace qv::text::shaping {

// The line segments a curve of squared second-difference length `s` is cut
// into: the smallest k with k^4 >= s up to 24, the truncated fourth root
// beyond, 1 for NaN.
std::uint64_t flattening_segments(float s);

struct FlatOutline {
    std::vector<std::vector<PixelPoint>> contours;
    float min_x, min_y, max_x, max_y;
};

// Outlines flattened with `origin` added to every point. A hostile size can
// ask for billions of points; more than `max_points` in all is refused.
Result<std::vector<FlatOutline>, std::string> flatten_outlines(std::span<const PositionedOutline> outlines,
                                                               PixelPoint origin, std::size_t max_points);

// Covered fractions (multiples of 1/64) into `image`, row-major
// height x width and zero on entry; pixel (r, c) is [c, c+1) x [r, r+1).
void rasterize_coverage(std::span<const FlatOutline> outlines, std::size_t width, std::size_t height,
                        std::span<float> image);

}  // namespace qv::text::shaping
