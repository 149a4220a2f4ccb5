/*
 * Matches the flat atomic list back to the operands' rings in one forward pass. A single cursor,
 * `next`, runs through all the calls, so rings must be taken in the list's own order. The first
 * mismatch abandons the whole result.
 */
#include "vector/overlay/faces/ring_pieces.hpp"

#include <utility>

namespace qv::vector::overlay::faces {
namespace {

// Consumes the chains of one ring's edges from `next` on; false when the
// pieces there are not those chains.
bool take_ring(std::span<const model::Segment> atomic, const model::Ring& ring, std::size_t& next, PieceRange& range) {
    range.begin = next;
    for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
        const model::Point& from = ring[i];
        const model::Point& to = ring[i + 1];
        // A repeated point has no pieces, yet the loop below takes at least one, so it would fail
        // or eat into the next edge.
        if (from == to) continue;
        model::Point at = from;
        // An edge from (0, 0) to (4, 2) cut at (2, 1) takes two pieces, stopping once `at` is (4,
        // 2).
        do {
            if (next == atomic.size() || atomic[next].start != at) return false;
            at = atomic[next].end;
            ++next;
        } while (at != to);
    }
    range.end = next;
    return true;
}

bool take_operand(std::span<const model::Segment> atomic, std::span<const model::Polygon> polygons, std::size_t& next,
                  std::vector<PolygonPieces>& out) {
    out.reserve(polygons.size());
    for (const model::Polygon& polygon : polygons) {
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

std::optional<OperandPieces> ring_pieces(std::span<const model::Segment> atomic, std::span<const model::Polygon> left,
                                         std::span<const model::Polygon> right) {
    OperandPieces pieces;
    std::size_t next = 0;
    if (!take_operand(atomic, left, next, pieces.left)) return std::nullopt;
    if (!take_operand(atomic, right, next, pieces.right)) return std::nullopt;
    // Pieces left over belong to no ring, so the list is refused even though every ring matched.
    if (next != atomic.size()) return std::nullopt;
    return pieces;
}

}  // namespace qv::vector::overlay::faces
