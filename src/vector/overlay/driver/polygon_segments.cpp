/*
 * Flattens polygons into one list of directed edges in input order, sizing the list in a first
 * pass and filling it in a second.
 */
#include "vector/overlay/driver/polygon_segments.hpp"

namespace qv::vector::overlay::driver {

namespace {

void append_ring_edges(const model::Ring& ring, std::vector<model::Segment>& out) {
    // Writing i + 1 < size keeps an empty ring from wrapping the unsigned size below zero.
    for (std::size_t i = 0; i + 1 < ring.size(); ++i)
        if (ring[i] != ring[i + 1]) out.push_back(model::Segment{ring[i], ring[i + 1]});
}

}  // namespace

std::vector<model::Segment> polygon_segments(std::span<const model::Polygon> polygons) {
    std::size_t points = 0;
    for (const model::Polygon& polygon : polygons) {
        points += polygon.exterior.size();
        for (const model::Ring& hole : polygon.holes) points += hole.size();
    }
    std::vector<model::Segment> out;
    // An upper bound: a closed ring of 5 points gives at most 4 segments, so the list never
    // reallocates.
    out.reserve(points);
    for (const model::Polygon& polygon : polygons) {
        append_ring_edges(polygon.exterior, out);
        for (const model::Ring& hole : polygon.holes) append_ring_edges(hole, out);
    }
    return out;
}

}  // namespace qv::vector::overlay::driver
