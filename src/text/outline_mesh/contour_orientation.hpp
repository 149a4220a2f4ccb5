// Which way a glyph's contours run. TrueType outlines draw outer contours
// clockwise in font units and PostScript (CFF) outlines counter-clockwise;
// the even-odd fill does not care, but a side wall faces the side of its
// edge that the direction of travel says is outside. Turning the other
// fonts' contours round once gives every font's walls the same outside.
#pragma once

#include <cstddef>

#include "text/outline_mesh/outline_names.hpp"

namespace qv::text::outline_mesh {

// Twice the signed area the contours from `first` to the end enclose, by
// their control polygons, in mesh pixels (y down): positive when they run
// as TrueType outlines do. A glyph's outer contours outweigh its holes, so
// the sign tells the glyph's convention.
double glyph_winding_area(const OutlinePath& path, std::size_t first);

// The same contour run backwards: the same edges and curves, each control
// point kept with its end, so it draws and flattens to the same points.
Contour reversed(const Contour& contour);

// Turns the contours from `first` to the end round when, taken together,
// they run as PostScript outlines do.
void orient_like_truetype(OutlinePath& path, std::size_t first);

}  // namespace qv::text::outline_mesh
