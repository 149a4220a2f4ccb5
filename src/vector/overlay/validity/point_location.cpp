#include "vector/overlay/validity/point_location.hpp"

#include <algorithm>

#include "vector/exact/predicates/predicates.hpp"

namespace qv::vector::overlay::validity {
namespace {

double orientation(const Point& a, const Point& b, const Point& p) noexcept {
    return exact::orient2d_with_stage(a.x, a.y, b.x, b.y, p.x, p.y).value;
}

// The edge a-b's share of p's winding number; false when p lies on the edge.
bool add_winding(const Point& p, const Point& a, const Point& b, long& winding) noexcept {
    if (lies_on_edge(p, a, b)) {
        return false;
    }
    // Upward edges with p strictly to their left count +1, downward ones
    // with p strictly to their right -1; half-open in y so that a vertex
    // at p's height is counted once.
    if (a.y <= p.y && p.y < b.y && orientation(a, b, p) > 0.0) {
        ++winding;
    } else if (b.y <= p.y && p.y < a.y && orientation(a, b, p) < 0.0) {
        --winding;
    }
    return true;
}

std::vector<Segment> edges_of(std::span<const Point> ring) {
    std::vector<Segment> edges;
    for (std::size_t k = 0; k + 1 < ring.size(); ++k) {
        edges.push_back({ring[k], ring[k + 1]});
    }
    return edges;
}

}  // namespace

bool lies_on_edge(const Point& p, const Point& a, const Point& b) noexcept {
    return orientation(a, b, p) == 0.0 && std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) &&
           std::min(a.y, b.y) <= p.y && p.y <= std::max(a.y, b.y);
}

Location locate(const Point& p, std::span<const Point> ring) noexcept {
    long winding = 0;
    for (std::size_t k = 0; k + 1 < ring.size(); ++k) {
        if (!add_winding(p, ring[k], ring[k + 1], winding)) {
            return Location::Boundary;
        }
    }
    return winding != 0 ? Location::Inside : Location::Outside;
}

BandedRing::BandedRing(std::span<const Point> ring) : edges_(edges_of(ring)), bands_(edges_) {}

Location BandedRing::locate(const Point& p) const noexcept {
    // Being on the boundary wins over any count, and the count does not
    // depend on the order of the edges.
    long winding = 0;
    for (const std::size_t k : bands_.near(p.y)) {
        if (!add_winding(p, edges_[k].start, edges_[k].end, winding)) {
            return Location::Boundary;
        }
    }
    return winding != 0 ? Location::Inside : Location::Outside;
}

}  // namespace qv::vector::overlay::validity
