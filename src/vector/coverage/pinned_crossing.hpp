// Where a boundary piece crosses a horizontal line, computed in exactly the
// binary32 arithmetic the raster shader uses for it (its pinned reciprocal,
// square root and two-rounding multiply-adds, in the same order). The
// baselines the CPU builds and the shader's move of a baseline from the row
// centre to a slab must decide "left of the pixel" alike, bit for bit: an
// edge a few units in the last place from a pixel's left edge otherwise
// counts once on one side and not on the other, and the pixel reads as the
// complement of its coverage.
#pragma once

#include "vector/coverage/primitive_records.hpp"

namespace qv::vector::coverage {

// The boundary's x at height y (the caller checks that the record is active
// there). NaN where the shader's value would be NaN.
float pinned_crossing_x(const PrimitiveRecord& record, float y);

}  // namespace qv::vector::coverage
