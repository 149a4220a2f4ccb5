// Where a point lies with respect to a ring, by the winding number of the
// ring's edges (no edge closes the ring from its last point to its first).
#pragma once

#include <span>

#include "vector/overlay/model/model.hpp"

namespace qv::vector::overlay::validity {

enum class Location { Outside, Inside, Boundary };

// On the closed edge a-b: exactly on its line and within its box.
bool lies_on_edge(const Point& p, const Point& a, const Point& b) noexcept;

// Boundary as soon as p lies on an edge; otherwise Inside when the winding
// number is not zero.
Location locate(const Point& p, std::span<const Point> ring) noexcept;

}  // namespace qv::vector::overlay::validity
