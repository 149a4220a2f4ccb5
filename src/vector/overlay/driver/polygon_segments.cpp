#include "vector/overlay/driver/polygon_segments.hpp"

namespace qv::vector::overlay::driver {

namespace {

void append_ring_edges(const Ring& ring, std::vector<Segment>& out) {
    for (std::size_t i = 0; i + 1 < ring.size(); ++i)
        if (ring[i] != ring[i + 1]) out.push_back(Segment{ring[i], ring[i + 1]});
}

}  // namespace

std::vector<Segment> polygon_segments(std::span<const Polygon> polygons) {
    std::size_t points = 0;
    for (const Polygon& polygon : polygons) {
        points += polygon.exterior.size();
        for (const Ring& hole : polygon.holes) points += hole.size();
    }
    std::vector<Segment> out;
    out.reserve(points);
    for (const Polygon& polygon : polygons) {
        append_ring_edges(polygon.exterior, out);
        for (const Ring& hole : polygon.holes) append_ring_edges(hole, out);
    }
    return out;
}

}  // namespace qv::vector::overlay::driver
