// The extent of the positions in a raw GeoJSON coordinates value, and the
// union of extents: what every vector result reports as its bounds.
#pragma once

#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "geo/gis/affine_transform.hpp"

namespace qv::geo::vector_summary {

// Widens `bounds` (min x, min y, max x, max y; absent until a position is
// seen) by every position in `value`. An array whose first two elements are
// numbers is a position (further elements, a z or a measure, are ignored)
// and is skipped when x or y is not finite; any other array is searched,
// element by element, depth first; other values contribute nothing. The
// walk keeps its own stack, so deep input costs heap, not call depth.
void collect_coordinate_bounds(const nlohmann::json& value, std::optional<gis::Bounds>& bounds);

// The smaller minima and larger maxima; a NaN component never replaces a
// number already held.
gis::Bounds union_bounds(const gis::Bounds& a, const gis::Bounds& b);
void extend_bounds(std::optional<gis::Bounds>& accumulator, const std::optional<gis::Bounds>& more);

}  // namespace qv::geo::vector_summary
