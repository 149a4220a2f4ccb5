// The validity check written the plain way: every edge compared with every
// other and every point located against every edge of a ring. Slow, but
// simple enough to read against the rules, so the tests hold the fast check
// to its reports.
#pragma once

#include <span>

#include "vector/overlay/validity/validity.hpp"

namespace qv::vector::overlay::validity::all_pairs {

ValidityReport is_valid_polygonal(std::span<const model::Polygon> polygons);

}  // namespace qv::vector::overlay::validity::all_pairs
