#include "vector/overlay/validity/edge_candidates.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "vector/exact/predicates/predicates.hpp"
#include "vector/overlay/sweep/active_list.hpp"
#include "vector/overlay/sweep/pairwise.hpp"
#include "vector/overlay/sweep/sweep.hpp"

namespace qv::vector::overlay::validity {
namespace {

struct Box {
    double low_x, low_y, high_x, high_y;
};

Box box_of(std::span<const model::Point> ring) noexcept {
    Box box{ring.front().x, ring.front().y, ring.front().x, ring.front().y};
    for (const model::Point& p : ring) {
        box.low_x = std::min(box.low_x, p.x);
        box.low_y = std::min(box.low_y, p.y);
        box.high_x = std::max(box.high_x, p.x);
        box.high_y = std::max(box.high_y, p.y);
    }
    return box;
}


// Up to this many edges, testing every pair costs less than setting up the
// sweep.
constexpr std::size_t kPairwiseEdges = 128;

// Up to this many rings each edge is checked against every other ring's box
// before the sweep between rings.
constexpr std::size_t kFewRings = 16;

int orientation_sign(const model::Point& a, const model::Point& b, const model::Point& c) noexcept {
    const double v = exact::predicates::orient2d_with_stage(a.x, a.y, b.x, b.y, c.x, c.y).value;
    return (v > 0.0) - (v < 0.0);
}

int sign_of(double v) noexcept { return (v > 0.0) - (v < 0.0); }

// The four side tests of two segments, of q's ends against p's line and of
// p's ends against q's line, by the floating-point filter alone: false when
// a coordinate lies outside the filter's window or the filter leaves a test
// open. Each filter takes its differences from its third point; the four
// need only four of them between p's and q's ends, each used once as it is
// and once negated (a rounded difference negates exactly, and negating both
// factors of a product changes nothing), and one window check covers the
// eight coordinates. `o[2]` and `o[3]` are left unset when the first two
// already put q wholly on one side of p's line.
bool filtered_sides(const model::Segment& p, const model::Segment& q, int (&o)[4]) noexcept {
    using exact::predicates::orientation_filter_of_differences;
    using exact::predicates::within_orientation_window;
    if (!(within_orientation_window(p.start.x) && within_orientation_window(p.start.y) &&
          within_orientation_window(p.end.x) && within_orientation_window(p.end.y) &&
          within_orientation_window(q.start.x) && within_orientation_window(q.start.y) &&
          within_orientation_window(q.end.x) && within_orientation_window(q.end.y)))
        return false;
    const double ss_x = p.start.x - q.start.x, ss_y = p.start.y - q.start.y;
    const double es_x = p.end.x - q.start.x, es_y = p.end.y - q.start.y;
    const double se_x = p.start.x - q.end.x, se_y = p.start.y - q.end.y;
    const double ee_x = p.end.x - q.end.x, ee_y = p.end.y - q.end.y;
    double det = 0.0;
    // q.start, then q.end, against p.start -> p.end.
    if (!orientation_filter_of_differences(ss_x, ss_y, es_x, es_y, det)) return false;
    o[0] = sign_of(det);
    if (!orientation_filter_of_differences(se_x, se_y, ee_x, ee_y, det)) return false;
    o[1] = sign_of(det);
    if (o[0] * o[1] > 0) return true;
    // p.start, then p.end, against q.start -> q.end: (q.start - p.start,
    // q.end - p.start) is (-ss, -se), whose products are those of (ss, se).
    if (!orientation_filter_of_differences(ss_x, ss_y, se_x, se_y, det)) return false;
    o[2] = sign_of(det);
    if (!orientation_filter_of_differences(es_x, es_y, ee_x, ee_y, det)) return false;
    o[3] = sign_of(det);
    return true;
}

// The four side tests each whole, for what the filter leaves open.
[[gnu::noinline]] void whole_sides(const model::Segment& p, const model::Segment& q, int (&o)[4]) noexcept {
    o[0] = orientation_sign(p.start, p.end, q.start);
    o[1] = orientation_sign(p.start, p.end, q.end);
    o[2] = orientation_sign(q.start, q.end, p.start);
    o[3] = orientation_sign(q.start, q.end, p.end);
}

// Whether p, known to be on the line of segment s, lies within it.
bool within(const model::Segment& s, const model::Point& p) noexcept {
    return std::min(s.start.x, s.end.x) <= p.x && p.x <= std::max(s.start.x, s.end.x) &&
           std::min(s.start.y, s.end.y) <= p.y && p.y <= std::max(s.start.y, s.end.y);
}

// Whether the edges a-b and b-c, a != b != c, share more than b: c lies on
// the line through a and b, on a's side of b.
bool doubles_back(const model::Point& a, const model::Point& b, const model::Point& c) {
    if (exact::predicates::orient2d_with_stage(a.x, a.y, b.x, b.y, c.x, c.y).value != 0.0) return false;
    if (a.x != b.x) return (a.x > b.x) == (c.x > b.x) && c.x != b.x;
    return (a.y > b.y) == (c.y > b.y) && c.y != b.y;
}

}  // namespace

bool edges_meet_wrongly(std::span<const model::Point> ring, std::size_t i, std::size_t j, bool closed) {
    const std::size_t edges = ring.size() - 1;
    if (j == i + 1) return doubles_back(ring[i], ring[i + 1], ring[j + 1]);
    if (closed && i == 0 && j == edges - 1) return doubles_back(ring[i + 1], ring[i], ring[j]);
    return segments_share_a_point(model::Segment{ring[i], ring[i + 1]}, model::Segment{ring[j], ring[j + 1]});
}

bool segments_share_a_point(const model::Segment& p, const model::Segment& q) noexcept {
    // Both ends of one strictly on one side of the other's line: the whole
    // segment is, and no point is shared (the usual answer, from two tests).
    int o[4] = {0, 0, 0, 0};
    if (!filtered_sides(p, q, o)) whole_sides(p, q, o);
    const int o1 = o[0];
    const int o2 = o[1];
    if (o1 * o2 > 0) return false;
    const int o3 = o[2];
    const int o4 = o[3];
    if (o3 * o4 > 0) return false;
    if (o1 * o2 < 0 && o3 * o4 < 0) return true;
    return (o1 == 0 && within(p, q.start)) || (o2 == 0 && within(p, q.end)) || (o3 == 0 && within(q, p.start)) ||
           (o4 == 0 && within(q, p.end));
}

bool segments_cross_properly(const model::Segment& p, const model::Segment& q) noexcept {
    int o[4] = {0, 0, 0, 0};
    if (!filtered_sides(p, q, o)) whole_sides(p, q, o);
    return o[0] * o[1] < 0 && o[2] * o[3] < 0;
}

bool within_exact_reach(std::span<const model::Point> ring) noexcept {
    const auto reached = [](double v) {
        const double m = std::fabs(v);
        return m == 0.0 || (m >= 0x1p-400 && m <= 0x1p400);
    };
    return std::all_of(ring.begin(), ring.end(), [&](const model::Point& p) { return reached(p.x) && reached(p.y); });
}

std::vector<std::pair<RingEdge, RingEdge>> meeting_edges(std::span<const std::span<const model::Point>> rings,
                                                         EdgePairs wanted) {
    std::vector<model::Segment> segments;
    std::vector<RingEdge> owner;
    std::size_t edges = 0;
    for (const std::span<const model::Point> ring : rings) edges += ring.empty() ? 0 : ring.size() - 1;
    segments.reserve(edges);
    owner.reserve(edges);
    // The last edge of each ring whose first and last points are equal, whose
    // neighbour is then its first edge too; none (the ring's edge count) else.
    std::vector<std::size_t> closing(rings.size(), 0);
    // Between few rings, an edge whose box meets no other ring's box meets
    // no edge of another ring, and is left out: most of a shell's edges lie
    // far from its holes, which then go pair by pair instead of swept.
    std::vector<Box> boxes;
    if (wanted == EdgePairs::BetweenRings && rings.size() <= kFewRings) {
        boxes.reserve(rings.size());
        for (const std::span<const model::Point> ring : rings)
            boxes.push_back(ring.empty() ? Box{1.0, 1.0, 0.0, 0.0} : box_of(ring));
    }
    const auto near_another_ring = [&](std::size_t r, const model::Point& a, const model::Point& b) {
        const double low_x = std::min(a.x, b.x), high_x = std::max(a.x, b.x);
        const double low_y = std::min(a.y, b.y), high_y = std::max(a.y, b.y);
        for (std::size_t other = 0; other < boxes.size(); ++other) {
            const Box& box = boxes[other];
            if (other != r && box.low_x <= high_x && low_x <= box.high_x && box.low_y <= high_y && low_y <= box.high_y)
                return true;
        }
        return false;
    };
    for (std::size_t r = 0; r < rings.size(); ++r) {
        const std::span<const model::Point> ring = rings[r];
        const std::size_t count = ring.empty() ? 0 : ring.size() - 1;
        closing[r] = count > 0 && ring.front().x == ring.back().x && ring.front().y == ring.back().y ? count - 1 : count;
        for (std::size_t k = 0; k < count; ++k) {
            if (!boxes.empty() && !near_another_ring(r, ring[k], ring[k + 1])) continue;
            segments.push_back({unsigned_zeros(ring[k]), unsigned_zeros(ring[k + 1])});
            owner.push_back({r, k});
        }
    }
    const auto neighbours = [&](const RingEdge& a, const RingEdge& b) {
        return a.ring == b.ring && (a.edge + 1 == b.edge || b.edge + 1 == a.edge ||
                                    (std::min(a.edge, b.edge) == 0 && std::max(a.edge, b.edge) == closing[a.ring]));
    };
    const auto left_out = [&](const RingEdge& a, const RingEdge& b) {
        switch (wanted) {
            case EdgePairs::All:
                return false;
            case EdgePairs::AllButNeighbours:
                return neighbours(a, b);
            case EdgePairs::BetweenRings:
                return a.ring == b.ring;
        }
        return false;
    };
    std::vector<std::pair<RingEdge, RingEdge>> out;
    if (segments.size() <= kPairwiseEdges) {
        sweep::for_overlapping_boxes(segments, [&](std::size_t i, std::size_t j) {
            if (left_out(owner[i], owner[j])) return true;
            if (sweep::diagonal_ranges_apart(segments[i], segments[j])) return true;
            if (segments_share_a_point(segments[i], segments[j]))
                out.emplace_back(std::min(owner[i], owner[j]), std::max(owner[i], owner[j]));
            return true;
        });
        std::sort(out.begin(), out.end());
        return out;
    }
    // The list sweep with the exact pair test first; the full sweep, whose
    // cost is bounded by the meetings, when long edges lie side by side.
    const bool listed = sweep::for_active_pairs(segments, kListBudget, [&](std::uint64_t i, std::uint64_t j) -> std::uint64_t {
        // Pairs left out go untested: neighbours count for the budget as
        // the meeting they always are; of the other pairs of one ring, which
        // the between-rings sweep leaves out, only consecutive edges count.
        if (left_out(owner[i], owner[j])) {
            if (wanted == EdgePairs::AllButNeighbours) return 1;
            return owner[i].edge + 1 == owner[j].edge || owner[j].edge + 1 == owner[i].edge ? 1 : 0;
        }
        // Apart along a diagonal, they share no point: the test would say so
        // (within exact reach, doubling a coordinate is exact).
        if (sweep::diagonal_ranges_apart(segments[i], segments[j]) || !segments_share_a_point(segments[i], segments[j]))
            return 0;
        out.emplace_back(std::min(owner[i], owner[j]), std::max(owner[i], owner[j]));
        return 1;
    });
    if (listed) {
        std::sort(out.begin(), out.end());
        return out;
    }
    out.clear();
    for (const sweep::Meeting& m : sweep::meetings(segments)) {
        const RingEdge a = owner[m.later];
        const RingEdge b = owner[m.earlier];
        if (left_out(a, b)) continue;
        out.emplace_back(std::min(a, b), std::max(a, b));
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::pair<std::size_t, std::size_t>> box_candidate_pairs(std::span<const std::span<const model::Point>> rings) {
    // Rings whose box proves nothing meet every other ring.
    std::vector<std::size_t> loose;
    std::vector<std::pair<Box, std::size_t>> boxed;
    for (std::size_t r = 0; r < rings.size(); ++r) {
        const std::span<const model::Point> ring = rings[r];
        if (ring.empty()) continue;
        if (within_exact_reach(ring) && ring.front().y == ring.back().y) {
            boxed.emplace_back(box_of(ring), r);
        } else {
            loose.push_back(r);
        }
    }
    std::vector<std::pair<std::size_t, std::size_t>> out;
    for (const std::size_t r : loose) {
        for (std::size_t other = 0; other < rings.size(); ++other) {
            if (other != r && !rings[other].empty()) out.emplace_back(std::min(r, other), std::max(r, other));
        }
    }
    // Sweep over x: each box meets the boxes still open at its left side.
    std::stable_sort(boxed.begin(), boxed.end(),
                     [](const auto& a, const auto& b) { return a.first.low_x < b.first.low_x; });
    std::vector<std::pair<Box, std::size_t>> open;
    for (const auto& [box, r] : boxed) {
        std::erase_if(open, [&](const auto& o) { return o.first.high_x < box.low_x; });
        for (const auto& [other, s] : open) {
            if (other.low_y <= box.high_y && box.low_y <= other.high_y) out.emplace_back(std::min(r, s), std::max(r, s));
        }
        open.emplace_back(box, r);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace qv::vector::overlay::validity
