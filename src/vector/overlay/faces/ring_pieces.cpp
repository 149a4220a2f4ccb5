#include "vector/overlay/faces/ring_pieces.hpp"

#include <utility>

namespace qv::vector::overlay::faces {
namespace {

// Consumes the chains of one ring's edges from `next` on; false when the
// pieces there are not those chains.
bool take_ring(std::span<const Segment> atomic, const Ring& ring, std::size_t& next, PieceRange& range) {
    range.begin = next;
    for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
        const Point& from = ring[i];
        const Point& to = ring[i + 1];
        if (from == to) continue;
        Point at = from;
        do {
            if (next == atomic.size() || atomic[next].start != at) return false;
            at = atomic[next].end;
            ++next;
        } while (at != to);
    }
    range.end = next;
    return true;
}

bool take_operand(std::span<const Segment> atomic, std::span<const Polygon> polygons, std::size_t& next,
                  std::vector<PolygonPieces>& out) {
    out.reserve(polygons.size());
    for (const Polygon& polygon : polygons) {
        PolygonPieces pieces;
        if (!take_ring(atomic, polygon.exterior, next, pieces.exterior)) return false;
        pieces.holes.resize(polygon.holes.size());
        for (std::size_t h = 0; h < polygon.holes.size(); ++h)
            if (!take_ring(atomic, polygon.holes[h], next, pieces.holes[h])) return false;
        out.push_back(std::move(pieces));
    }
    return true;
}

}  // namespace

std::optional<OperandPieces> ring_pieces(std::span<const Segment> atomic, std::span<const Polygon> left,
                                         std::span<const Polygon> right) {
    OperandPieces pieces;
    std::size_t next = 0;
    if (!take_operand(atomic, left, next, pieces.left)) return std::nullopt;
    if (!take_operand(atomic, right, next, pieces.right)) return std::nullopt;
    if (next != atomic.size()) return std::nullopt;
    return pieces;
}

}  // namespace qv::vector::overlay::faces
