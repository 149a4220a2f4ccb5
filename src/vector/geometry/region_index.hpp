// An index over the edges of a polygon set, so that a geometry met against a
// large region asks only about the region's edges near it: whether any edge
// comes within a box, and on which side of the region a point off every edge
// lies. A packed tree of edge boxes, built once, read by many threads.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vector/overlay/model/model.hpp"

namespace qv::vector::geometry {

// A closed box; low > high on some axis for the empty box.
struct EdgeBox {
    double low_x, low_y, high_x, high_y;
    bool meets(const EdgeBox& other) const noexcept {
        return low_x <= other.high_x && other.low_x <= high_x && low_y <= other.high_y && other.low_y <= high_y;
    }
};

// Whether the edge u-w crosses the ray from p to +x, the edge counted from
// its lower end inclusive to its upper end exclusive, decided by the exact
// orientation test; p lies on no edge. An odd count over a closed path puts
// p inside it.
bool crosses_ray_to_the_right(const overlay::model::Point& u, const overlay::model::Point& w,
                              const overlay::model::Point& p);

// The box of every point of the polygons; empty when they have none.
EdgeBox polygons_box(std::span<const overlay::model::Polygon> polygons) noexcept;

class RegionIndex {
public:
    // The polygons must stay alive and unchanged while the index is used.
    explicit RegionIndex(std::span<const overlay::model::Polygon> polygons);

    const EdgeBox& bounds() const noexcept { return bounds_; }

    // Whether the closed box of some edge meets the closed box.
    bool edge_meets(const EdgeBox& box) const;

    // Whether p, which lies on no edge, is inside the region: an odd number
    // of its rings cross the ray from p to +x (each edge counted from its
    // lower end inclusive to its upper end exclusive), decided by the exact
    // orientation test. For a valid polygon set, inside a shell and outside
    // its holes.
    bool contains(const overlay::model::Point& p) const;

private:
    struct Node {
        EdgeBox box;
        std::uint32_t first = 0;  // the children in the level below, or edges
        std::uint32_t count = 0;
    };

    // Calls visit(edge) for every edge whose box meets `box` until it
    // returns false; false when it did.
    template <class Visit>
    bool visit_meeting(const EdgeBox& box, Visit&& visit) const;

    std::vector<overlay::model::Segment> edges_;
    std::vector<EdgeBox> edge_boxes_;
    // Level 0 groups the edges; each next level groups the one below; the
    // last holds the root alone.
    std::vector<std::vector<Node>> levels_;
    EdgeBox bounds_{};
};

}  // namespace qv::vector::geometry
