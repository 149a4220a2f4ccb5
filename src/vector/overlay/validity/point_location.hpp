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
bool lies_on_edge(const model::Point& p, const model::Point& a, const model::Point& b) noexcept;

// Boundary as soon as p lies on an edge; otherwise Inside when the winding
// number is not zero.
Location locate(const model::Point& p, std::span<const model::Point> ring) noexcept;

// The same answers as locate() for a ring of finite points, from the edges a
// ray from the point in one of the four axis directions can meet: those whose
// range across the ray holds the point and that reach its side. The ray that
// meets the fewest candidates is taken, so a point near any side of a long
// ring looks at few edges. Around a closed ring any ray gives the same
// winding number, and an edge through the point is a candidate of every ray;
// an open path is counted by the ray to +x alone, as locate() counts it.
class BandedRing {
public:
    explicit BandedRing(std::span<const model::Point> ring);
    BandedRing(const BandedRing&) = delete;
    BandedRing& operator=(const BandedRing&) = delete;

    Location locate(const model::Point& p) const noexcept;

    // Edges along one axis: bands across the other axis, each band's entries
    // ordered by their far and by their near end along the axis.
    struct Axis {
        explicit Axis(std::vector<model::Segment> edges);
        std::vector<model::Segment> edges;  // in the axis's frame: rays run along x
        faces::RingBands bands;      // views edges
        std::vector<std::size_t> by_high;
        std::vector<double> high;
        std::vector<std::size_t> by_low;
        std::vector<double> low;
    };

private:
    Axis along_x_;
    Axis along_y_;  // coordinates swapped
    bool closed_ = false;
};

}  // namespace qv::vector::overlay::validity
