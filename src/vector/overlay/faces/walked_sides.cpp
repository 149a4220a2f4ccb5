#include "vector/overlay/faces/walked_sides.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "vector/exact/predicates/predicates.hpp"
#include "vector/overlay/faces/keys.hpp"

namespace qv::vector::overlay::faces {
namespace {

std::span<const model::Segment> stretch(std::span<const model::Segment> atomic, const PieceRange& range) {
    return atomic.subspan(range.begin, range.end - range.begin);
}

// +1 counter-clockwise, -1 clockwise, 0 when the ring passes a vertex twice
// or has no area. A snap-rounded ring never crosses itself, so one that
// visits each vertex once is a simple closed curve whose interior lies on the
// left of every piece exactly when it turns counter-clockwise.
int simple_orientation(std::span<const model::Segment> ring) {
    if (ring.size() < 3) return 0;
    std::vector<PointKey> keys;
    keys.reserve(ring.size());
    std::vector<model::Point> points;
    points.reserve(ring.size() + 1);
    for (const model::Segment& s : ring) {
        keys.push_back(point_key(s.start));
        points.push_back(s.start);
    }
    points.push_back(ring.front().start);
    std::sort(keys.begin(), keys.end());
    if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) return 0;
    const double area = exact::predicates::signed_area2(points);
    return area > 0.0 ? 1 : (area < 0.0 ? -1 : 0);
}

// One end of one piece of an operand; sorted by the vertex, the pieces
// meeting at a vertex are one run.
struct PieceEnd {
    PointKey at;
    std::size_t piece;
    friend bool operator<(const PieceEnd& a, const PieceEnd& b) {
        return a.at != b.at ? a.at < b.at : a.piece < b.piece;
    }
};

// The ends of the rings' pieces, when each piece ends on the very bits the
// next one of its ring starts on (the last one on those the first starts
// on): every vertex of a ring is then the end of the piece before the one
// that starts there, and that is all the ends there are. Nothing when some
// ring is not so chained.
std::optional<std::vector<PieceEnd>> chained_ends(std::span<const model::Segment> atomic,
                                                  std::span<const PieceRange> rings, std::vector<PieceEnd>& starts) {
    std::vector<std::size_t> before(atomic.size());
    for (const PieceRange& ring : rings) {
        for (std::size_t i = ring.begin; i < ring.end; ++i) {
            const std::size_t next = i + 1 == ring.end ? ring.begin : i + 1;
            if (point_key(atomic[i].end) != point_key(atomic[next].start)) return std::nullopt;
            before[next] = i;
        }
    }
    std::sort(starts.begin(), starts.end());
    std::vector<PieceEnd> ends(starts.size());
    for (std::size_t k = 0; k < starts.size(); ++k) ends[k] = {starts[k].at, before[starts[k].piece]};
    // Within a vertex the pieces before are in order but for a ring's first
    // piece, whose piece before is its ring's last: each vertex's few are
    // put in order.
    for (std::size_t first = 0; first < ends.size();) {
        std::size_t last = first + 1;
        while (last < ends.size() && ends[last].at == ends[first].at) ++last;
        if (last - first > 1) std::sort(ends.begin() + static_cast<std::ptrdiff_t>(first),
                                        ends.begin() + static_cast<std::ptrdiff_t>(last));
        first = last;
    }
    return ends;
}

// Every end of every piece of an operand, sorted by the vertex (then by the
// piece), so the pieces meeting at a vertex are one run. Chained rings sort
// only their starts and take the ends from them.
std::vector<PieceEnd> piece_ends(std::span<const model::Segment> atomic, std::span<const PolygonPieces> operand) {
    std::vector<PieceRange> rings;
    std::size_t count = 0;
    for (const PolygonPieces& polygon : operand) {
        rings.push_back(polygon.exterior);
        for (const PieceRange& hole : polygon.holes) rings.push_back(hole);
    }
    for (const PieceRange& ring : rings) count += ring.end - ring.begin;
    std::vector<PieceEnd> starts;
    starts.reserve(count);
    for (const PieceRange& ring : rings)
        for (std::size_t i = ring.begin; i < ring.end; ++i) starts.push_back({point_key(atomic[i].start), i});
    if (std::optional<std::vector<PieceEnd>> ends = chained_ends(atomic, rings, starts)) {
        std::vector<PieceEnd> all(2 * count);
        std::merge(starts.begin(), starts.end(), ends->begin(), ends->end(), all.begin());
        return all;
    }
    std::vector<PieceEnd> ends;
    ends.reserve(2 * count);
    for (const PieceRange& ring : rings) {
        for (std::size_t i = ring.begin; i < ring.end; ++i) {
            ends.push_back({point_key(atomic[i].start), i});
            ends.push_back({point_key(atomic[i].end), i});
        }
    }
    std::sort(ends.begin(), ends.end());
    return ends;
}

// Marks each piece of `own` whose start is an end of a piece of `other`:
// both lists sorted by vertex, so one pass along the two finds them all.
void mark_starts_met(std::span<const model::Segment> atomic, const std::vector<PieceEnd>& own,
                     const std::vector<PieceEnd>& other, std::vector<char>& met) {
    std::size_t j = 0;
    for (const PieceEnd& end : own) {
        while (j < other.size() && other[j].at < end.at) ++j;
        if (j == other.size()) return;
        if (other[j].at == end.at && point_key(atomic[end.piece].start) == end.at) met[end.piece] = 1;
    }
}

double orientation(const model::Point& a, const model::Point& b, const model::Point& c) {
    return exact::predicates::orient2d_with_stage(a.x, a.y, b.x, b.y, c.x, c.y).value;
}

// Whether the direction from v to u, turning counter-clockwise from the
// direction from v to d, is reached after more than half a turn. Directions
// along d's line are split exactly by coordinate comparisons.
bool past_half_turn(const model::Point& v, const model::Point& d, const model::Point& u) {
    const double turn = orientation(v, d, u);
    if (turn != 0.0) return turn < 0.0;
    const bool same_x = (d.x > v.x) == (u.x > v.x) && (d.x < v.x) == (u.x < v.x);
    const bool same_y = (d.y > v.y) == (u.y > v.y) && (d.y < v.y) == (u.y < v.y);
    // Along d itself is a full turn; straight back is exactly half.
    return same_x && same_y;
}

// Whether the piece lies inside the other operand, from the exact winding
// test at its midpoint.
std::optional<bool> cast(std::span<const PolygonBands> other, const model::Segment& piece) {
    const std::optional<model::Point> mid = exact_midpoint(piece);
    if (!mid) return std::nullopt;
    const std::optional<Sides> sides = sides_in_operand(other, piece, *mid);
    if (!sides || sides->left != sides->right) return std::nullopt;
    return sides->left;
}

struct Walk {
    std::span<const model::Segment> atomic;
    std::span<const PolygonBands> other;
    const std::vector<PieceEnd>& other_ends;
    const std::vector<bool>& on_other;
    std::vector<WalkedSides>& out;
    // Whether a piece starts at a vertex of the other operand (see mark_starts_met).
    const std::vector<char>& starts_met;

    // The other operand's pieces that end at p.
    std::span<const PieceEnd> other_pieces_at(const model::Point& p) const {
        const PointKey key = point_key(p);
        const auto first = std::lower_bound(other_ends.begin(), other_ends.end(), PieceEnd{key, 0});
        auto last = first;
        while (last != other_ends.end() && last->at == key) ++last;
        return {first, last};
    }

    // Whether piece i, leaving a vertex of the other operand, starts inside
    // it: the other operand's piece met first turning counter-clockwise from
    // piece i around the vertex bounds the wedge piece i runs in, on that
    // piece's right when it leaves the vertex and on its left when it comes
    // in. Nothing when that piece's sides are unknown or two directions
    // coincide.
    std::optional<bool> wedge(std::size_t i, std::span<const PieceEnd> around) const {
        const model::Point& v = atomic[i].start;
        const model::Point& d = atomic[i].end;
        std::size_t best = 0;
        model::Point best_end{};
        bool best_far = false;
        bool found = false;
        for (const PieceEnd& end : around) {
            const model::Segment& p = atomic[end.piece];
            const model::Point& u = p.start == v ? p.end : p.start;
            const bool far = past_half_turn(v, d, u);
            if (found && far == best_far) {
                const double turn = orientation(v, best_end, u);
                if (turn == 0.0) return std::nullopt;
                if (turn > 0.0) continue;
            } else if (found && far && !best_far) {
                continue;
            }
            best = end.piece;
            best_end = u;
            best_far = far;
            found = true;
        }
        if (!found) return std::nullopt;
        const std::optional<Sides>& sides = out[best].own;
        if (!sides) return std::nullopt;
        return atomic[best].start == v ? sides->right : sides->left;
    }

    std::optional<bool> inside_other(std::size_t i) const {
        const std::span<const PieceEnd> around = other_pieces_at(atomic[i].start);
        if (!around.empty()) {
            if (const std::optional<bool> inside = wedge(i, around)) return inside;
        }
        return cast(other, atomic[i]);
    }

    // `hole`: the ring bounds a hole, whose inside is the polygon's outside.
    void ring_own_sides(const PieceRange& range, bool hole) {
        const int turn = simple_orientation(stretch(atomic, range));
        if (turn == 0) return;
        // Inside the ring on the left when it turns counter-clockwise.
        const bool left_in = (turn > 0) != hole;
        for (std::size_t i = range.begin; i < range.end; ++i) out[i].own = Sides{left_in, !left_in};
    }

    void ring_inside_other(const PieceRange& range) {
        std::optional<bool> carried;
        for (std::size_t i = range.begin; i < range.end; ++i) {
            if (on_other[i]) {
                carried.reset();
                continue;
            }
            // Away from the other operand's vertices and pieces the walk
            // crosses none of its boundary, so a piece is where the one before
            // it was.
            if (!carried || starts_met[i] != 0) carried = inside_other(i);
            out[i].inside_other = carried;
        }
    }

    void own_sides(std::span<const PolygonPieces> polygons) {
        for (const PolygonPieces& polygon : polygons) {
            ring_own_sides(polygon.exterior, false);
            for (const PieceRange& h : polygon.holes) ring_own_sides(h, true);
        }
    }

    void operand(std::span<const PolygonPieces> polygons) {
        for (const PolygonPieces& polygon : polygons) {
            ring_inside_other(polygon.exterior);
            for (const PieceRange& h : polygon.holes) ring_inside_other(h);
        }
    }
};

}  // namespace

std::vector<WalkedSides> walked_sides(std::span<const model::Segment> atomic, const OperandPieces& pieces,
                                      std::span<const PolygonBands> left_bands,
                                      std::span<const PolygonBands> right_bands,
                                      const std::vector<bool>& on_other) {
    std::vector<WalkedSides> out(atomic.size());
    const std::vector<PieceEnd> no_ends;
    const std::vector<char> none_met;
    // Own sides first: a wedge at a vertex reads the other operand's.
    Walk{atomic, right_bands, no_ends, on_other, out, none_met}.own_sides(pieces.left);
    Walk{atomic, left_bands, no_ends, on_other, out, none_met}.own_sides(pieces.right);
    const std::vector<PieceEnd> left_ends = piece_ends(atomic, pieces.left);
    const std::vector<PieceEnd> right_ends = piece_ends(atomic, pieces.right);
    std::vector<char> starts_met(atomic.size(), 0);
    mark_starts_met(atomic, left_ends, right_ends, starts_met);
    mark_starts_met(atomic, right_ends, left_ends, starts_met);
    Walk{atomic, right_bands, right_ends, on_other, out, starts_met}.operand(pieces.left);
    Walk{atomic, left_bands, left_ends, on_other, out, starts_met}.operand(pieces.right);
    return out;
}

}  // namespace qv::vector::overlay::faces
