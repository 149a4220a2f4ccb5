// The edges the sweep cuts: every ring's consecutive point pairs.
#pragma once

#include <span>
#include <vector>

#include "vector/overlay/model/model.hpp"

namespace qv::vector::overlay::driver {

// For each polygon in order, its exterior and then its holes, one segment
// per pair of consecutive points that differ. Rings are stored closed, so no
// edge from the last point back to the first is added.
std::vector<model::Segment> polygon_segments(std::span<const model::Polygon> polygons);

}  // namespace qv::vector::overlay::driver
