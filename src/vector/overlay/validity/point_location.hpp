// Where a point lies with respect to a ring, by the winding number of the
// ring's edges (no edge closes the ring from its last point to its first).
#pragma once

#include <span>
#include <vector>

#include "vector/overlay/faces/ring_bands.hpp"
#include "vector/overlay/model/model.hpp"

namespace qv::vector::overlay::validity {

enum class Location { Outside, Inside, Boundary };

// On the closed edge a-b: exactly on its line and within its box.
bool lies_on_edge(const Point& p, const Point& a, const Point& b) noexcept;

// Boundary as soon as p lies on an edge; otherwise Inside when the winding
// number is not zero.
Location locate(const Point& p, std::span<const Point> ring) noexcept;

// The same answers as locate() for a ring of finite points, from the edges
// whose height range holds the point's height: no other edge can hold the
// point or count in its winding number.
class BandedRing {
public:
    explicit BandedRing(std::span<const Point> ring);
    BandedRing(const BandedRing&) = delete;
    BandedRing& operator=(const BandedRing&) = delete;

    Location locate(const Point& p) const noexcept;

private:
    std::vector<Segment> edges_;
    faces::RingBands bands_;  // views edges_
};

}  // namespace qv::vector::overlay::validity
