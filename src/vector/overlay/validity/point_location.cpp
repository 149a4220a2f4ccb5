#include "vector/overlay/validity/point_location.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "vector/exact/predicates/predicates.hpp"

namespace qv::vector::overlay::validity {
namespace {

double orientation(const model::Point& a, const model::Point& b, const model::Point& p) noexcept {
    return exact::predicates::orient2d_with_stage(a.x, a.y, b.x, b.y, p.x, p.y).value;
}

// The edge a-b's share of p's winding number; false when p lies on the edge.
bool add_winding(const model::Point& p, const model::Point& a, const model::Point& b, long& winding) noexcept {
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

std::vector<model::Segment> edges_of(std::span<const model::Point> ring, bool swapped) {
    std::vector<model::Segment> edges;
    edges.reserve(ring.size());
    for (std::size_t k = 0; k + 1 < ring.size(); ++k) {
        if (swapped) {
            edges.push_back({{ring[k].y, ring[k].x}, {ring[k + 1].y, ring[k + 1].x}});
        } else {
            edges.push_back({ring[k], ring[k + 1]});
        }
    }
    return edges;
}

// The candidates of a ray from p (in the axis's frame) to +x or to -x.
struct Candidates {
    std::span<const std::size_t> edges;
    bool forward = true;
};

// The fewer of the two rays' candidates; nothing outside the height range.
std::optional<Candidates> fewer(const BandedRing::Axis& axis, const model::Point& p) noexcept {
    if (!axis.bands.holds_height(p.y)) return std::nullopt;
    const std::size_t b = axis.bands.band_of(p.y);
    const std::size_t first = axis.bands.band_start(b);
    const std::size_t last = axis.bands.band_start(b + 1);
    // To +x: edges reaching p.x or beyond; to -x: edges starting at p.x or before.
    const auto high_begin = axis.high.begin() + static_cast<std::ptrdiff_t>(first);
    const auto high_end = axis.high.begin() + static_cast<std::ptrdiff_t>(last);
    const std::size_t from = static_cast<std::size_t>(std::lower_bound(high_begin, high_end, p.x) - axis.high.begin());
    const auto low_begin = axis.low.begin() + static_cast<std::ptrdiff_t>(first);
    const auto low_end = axis.low.begin() + static_cast<std::ptrdiff_t>(last);
    const std::size_t to = static_cast<std::size_t>(std::upper_bound(low_begin, low_end, p.x) - axis.low.begin());
    if (last - from <= to - first)
        return Candidates{std::span<const std::size_t>(axis.by_high).subspan(from, last - from), true};
    return Candidates{std::span<const std::size_t>(axis.by_low).subspan(first, to - first), false};
}

// The winding number of the candidates' edges around p by a ray to +x
// (forward) or -x; nothing when p lies on one of them.
std::optional<long> ray_winding(const std::vector<model::Segment>& edges, const Candidates& ray, const model::Point& p) noexcept {
    long winding = 0;
    for (const std::size_t k : ray.edges) {
        const model::Point& a = edges[k].start;
        const model::Point& b = edges[k].end;
        if (lies_on_edge(p, a, b)) return std::nullopt;
        // Half-open in y, as in locate(); to +x an upward edge with p on its
        // left counts +1 and a downward one with p on its right -1, to -x the
        // mirror of that.
        const bool up = a.y <= p.y && p.y < b.y;
        const bool down = b.y <= p.y && p.y < a.y;
        if (!up && !down) continue;
        const double side = orientation(a, b, p);
        if (ray.forward) {
            if (up && side > 0.0) ++winding;
            else if (down && side < 0.0) --winding;
        } else {
            if (up && side < 0.0) --winding;
            else if (down && side > 0.0) ++winding;
        }
    }
    return winding;
}

}  // namespace

bool lies_on_edge(const model::Point& p, const model::Point& a, const model::Point& b) noexcept {
    return orientation(a, b, p) == 0.0 && std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) &&
           std::min(a.y, b.y) <= p.y && p.y <= std::max(a.y, b.y);
}

Location locate(const model::Point& p, std::span<const model::Point> ring) noexcept {
    long winding = 0;
    for (std::size_t k = 0; k + 1 < ring.size(); ++k) {
        if (!add_winding(p, ring[k], ring[k + 1], winding)) {
            return Location::Boundary;
        }
    }
    return winding != 0 ? Location::Inside : Location::Outside;
}

BandedRing::Axis::Axis(std::vector<model::Segment> edges_in) : edges(std::move(edges_in)), bands(edges) {
    const std::span<const std::size_t> entries = bands.entries();
    by_high.assign(entries.begin(), entries.end());
    by_low.assign(entries.begin(), entries.end());
    const auto high_of = [&](std::size_t k) { return std::max(edges[k].start.x, edges[k].end.x); };
    const auto low_of = [&](std::size_t k) { return std::min(edges[k].start.x, edges[k].end.x); };
    for (std::size_t b = 0; b < bands.band_count(); ++b) {
        const auto first = static_cast<std::ptrdiff_t>(bands.band_start(b));
        const auto last = static_cast<std::ptrdiff_t>(bands.band_start(b + 1));
        std::sort(by_high.begin() + first, by_high.begin() + last,
                  [&](std::size_t i, std::size_t j) { return high_of(i) < high_of(j); });
        std::sort(by_low.begin() + first, by_low.begin() + last,
                  [&](std::size_t i, std::size_t j) { return low_of(i) < low_of(j); });
    }
    high.reserve(by_high.size());
    for (const std::size_t k : by_high) high.push_back(high_of(k));
    low.reserve(by_low.size());
    for (const std::size_t k : by_low) low.push_back(low_of(k));
}

BandedRing::BandedRing(std::span<const model::Point> ring)
    : along_x_(edges_of(ring, false)),
      along_y_(edges_of(ring, true)),
      closed_(ring.size() >= 2 && ring.front() == ring.back()) {}

Location BandedRing::locate(const model::Point& p) const noexcept {
    // Outside the ring's range across either axis no edge holds p or winds
    // around it.
    const model::Point swapped{p.y, p.x};
    if (!closed_) {
        if (!along_x_.bands.holds_height(p.y)) return Location::Outside;
        const std::size_t b = along_x_.bands.band_of(p.y);
        const std::size_t first = along_x_.bands.band_start(b);
        const Candidates forward{
            std::span<const std::size_t>(along_x_.by_high).subspan(first, along_x_.bands.band_start(b + 1) - first),
            true};
        const std::optional<long> winding = ray_winding(along_x_.edges, forward, p);
        if (!winding) return Location::Boundary;
        return *winding != 0 ? Location::Inside : Location::Outside;
    }
    const std::optional<Candidates> across_x = fewer(along_x_, p);
    const std::optional<Candidates> across_y = fewer(along_y_, swapped);
    if (!across_x || !across_y) return Location::Outside;
    // Swapping the axes mirrors the ring, which changes the winding number's
    // sign but not whether it is zero.
    const std::optional<long> winding = across_x->edges.size() <= across_y->edges.size()
                                            ? ray_winding(along_x_.edges, *across_x, p)
                                            : ray_winding(along_y_.edges, *across_y, swapped);
    if (!winding) return Location::Boundary;
    return *winding != 0 ? Location::Inside : Location::Outside;
}

}  // namespace qv::vector::overlay::validity
