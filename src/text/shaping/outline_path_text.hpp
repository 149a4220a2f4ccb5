// Laid-out glyph outlines as SVG path data and as the box of their points.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>

#include "text/shaping/positioned_glyphs.hpp"

namespace qv::text::shaping {

// "M x y", "L x y", "Q cx cy x y", "C c1x c1y c2x c2y x y" and "Z", with
// nothing between commands; numbers as `coordinate` writes them.
std::string svg_path_data(std::span<const PositionedOutline> outlines, unsigned precision);

// (min x, min y, max x, max y) over every stored point, control points
// included, NaN coordinates skipped; none without any point.
std::optional<std::array<float, 4>> outline_point_bounds(std::span<const PositionedOutline> outlines);

}  // namespace qv::text::shaping
