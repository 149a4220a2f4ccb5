#include "vector/overlay/validity/point_location.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "vector/exact/predicates/predicates.hpp"
#include "vector/overlay/faces/point_location.hpp"

namespace qv::vector::overlay::validity {
namespace {

double orientation(const model::Point& a, const model::Point& b, const model::Point& p) noexcept {
    return exact::predicates::orient2d_with_stage(a.x, a.y, b.x, b.y, p.x, p.y).value;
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

// Whether band b of the axis was ordered by its edges' ends: only a band of
// many entries is, a short one is scanned whole.
bool ordered_band(const BandedRing::Axis& axis, std::size_t b) noexcept {
    return axis.bands.band_start(b + 1) - axis.bands.band_start(b) > BandedRing::kScannedBand;
}

// The ray to +x through the whole of p's band, its entries as filed (the
// order of the candidates decides nothing); nothing outside the height
// range.
std::optional<Candidates> whole_band(const BandedRing::Axis& axis, const model::Point& p) noexcept {
    if (!axis.bands.holds_height(p.y)) return std::nullopt;
    const std::size_t b = axis.bands.band_of(p.y);
    const std::size_t first = axis.bands.band_start(b);
    return Candidates{axis.bands.entries().subspan(first, axis.bands.band_start(b + 1) - first), true};
}

// The fewer of the two rays' candidates; nothing outside the height range.
std::optional<Candidates> fewer(const BandedRing::Axis& axis, const model::Point& p) noexcept {
    if (!axis.bands.holds_height(p.y)) return std::nullopt;
    const std::size_t b = axis.bands.band_of(p.y);
    const std::size_t first = axis.bands.band_start(b);
    const std::size_t last = axis.bands.band_start(b + 1);
    if (!ordered_band(axis, b))
        return Candidates{std::span<const std::size_t>(axis.by_high).subspan(first, last - first), true};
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
    // Ahead: +1 for the ray to +x, -1 for the ray to -x.
    const long ahead = ray.forward ? 1 : -1;
    for (const std::size_t k : ray.edges) {
        const model::Point& a = edges[k].start;
        const model::Point& b = edges[k].end;
        // Half-open in y, as in locate(); to +x an upward edge with p on its
        // left counts +1 and a downward one with p on its right -1, to -x the
        // mirror of that.
        const bool up = a.y <= p.y && p.y < b.y;
        const bool down = b.y <= p.y && p.y < a.y;
        // Comparisons alone decide most edges, as the side test would: above
        // or below the edge's heights p is off it and not beside it; wholly
        // behind the ray's start, off it and on the side that does not count;
        // wholly ahead, off it and on the side that counts.
        if ((p.y < a.y && p.y < b.y) || (p.y > a.y && p.y > b.y)) continue;
        const bool east = p.x < a.x && p.x < b.x;
        const bool west = p.x > a.x && p.x > b.x;
        if (ray.forward ? west : east) continue;
        if (ray.forward ? east : west) {
            if (up) winding += ahead;
            else if (down) winding -= ahead;
            continue;
        }
        if (lies_on_edge(p, a, b)) return std::nullopt;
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
    switch (faces::locate_in_ring(ring, p.x, p.y)) {
    case faces::RingLocation::Inside: return Location::Inside;
    case faces::RingLocation::Boundary: return Location::Boundary;
    case faces::RingLocation::Outside: break;
    }
    return Location::Outside;
}

Location RingLocator::locate(const model::Point& p) {
    if (ring_.size() <= kAlwaysWalked || walked_ < kWalkedQueries) {
        ++walked_;
        return validity::locate(p, ring_);
    }
    if (!banded_) banded_ = std::make_unique<BandedRing>(ring_);
    return banded_->locate(p);
}

BandedRing::Axis::Axis(std::vector<model::Segment> edges_in)
    : edges(std::move(edges_in)), bands(edges, kEntriesPerEdge) {}

void BandedRing::Axis::order() {
    const std::span<const std::size_t> entries = bands.entries();
    // A band of many entries is ordered by keys held beside the edge numbers,
    // so that the sorts compare neighbouring values instead of reaching into
    // the edges; a short one keeps its entries as filed.
    std::vector<std::pair<double, std::size_t>> keyed(entries.size());
    const auto ordered = [&](bool by_far_end, std::vector<std::size_t>& order, std::vector<double>& keys) {
        for (std::size_t e = 0; e < entries.size(); ++e) {
            const model::Segment& s = edges[entries[e]];
            keyed[e] = {by_far_end ? std::max(s.start.x, s.end.x) : std::min(s.start.x, s.end.x), entries[e]};
        }
        for (std::size_t b = 0; b < bands.band_count(); ++b) {
            if (!ordered_band(*this, b)) continue;
            const auto first = keyed.begin() + static_cast<std::ptrdiff_t>(bands.band_start(b));
            const auto last = keyed.begin() + static_cast<std::ptrdiff_t>(bands.band_start(b + 1));
            // Equal keys go by edge number, so the same ring always gives
            // the same walk (though the order of the candidates decides nothing).
            std::sort(first, last);
        }
        order.resize(entries.size());
        keys.resize(entries.size());
        for (std::size_t e = 0; e < entries.size(); ++e) {
            keys[e] = keyed[e].first;
            order[e] = keyed[e].second;
        }
    };
    ordered(true, by_high, high);
    ordered(false, by_low, low);
}

BandedRing::BandedRing(std::span<const model::Point> ring)
    : along_x_(edges_of(ring, false)), closed_(ring.size() >= 2 && ring.front() == ring.back()) {}

void BandedRing::order() {
    along_x_.order();
    // The ray across y is looked at only from a band of many entries.
    std::vector<model::Segment> swapped;
    swapped.reserve(along_x_.edges.size());
    for (const model::Segment& s : along_x_.edges) swapped.push_back({{s.start.y, s.start.x}, {s.end.y, s.end.x}});
    along_y_ = std::make_unique<Axis>(std::move(swapped));
    along_y_->order();
    ordered_ = true;
}

Location BandedRing::locate(const model::Point& p) {
    const auto located = [](const std::optional<long>& winding) {
        if (!winding) return Location::Boundary;
        return *winding != 0 ? Location::Inside : Location::Outside;
    };
    if (!closed_) {
        const std::optional<Candidates> forward = whole_band(along_x_, p);
        if (!forward) return Location::Outside;
        return located(ray_winding(along_x_.edges, *forward, p));
    }
    // Outside the ring's range across either axis no edge holds p or winds
    // around it. A short band is scanned whole, and so is a long one until
    // the bands are ordered; from a long one the ray with the fewer
    // candidates across x and across y is taken then.
    if (!along_x_.bands.holds_height(p.y)) return Location::Outside;
    const std::size_t band = along_x_.bands.band_of(p.y);
    const bool short_band = !ordered_band(along_x_, band);
    if (!short_band && !ordered_) {
        scanned_ += along_x_.bands.band_start(band + 1) - along_x_.bands.band_start(band);
        if (scanned_ > kScansBeforeOrdering * along_x_.bands.entries().size()) order();
    }
    if (short_band || !ordered_) return located(ray_winding(along_x_.edges, *whole_band(along_x_, p), p));
    const std::optional<Candidates> across_x = fewer(along_x_, p);
    const model::Point swapped{p.y, p.x};
    const std::optional<Candidates> across_y = fewer(*along_y_, swapped);
    if (!across_y) return Location::Outside;
    // Swapping the axes mirrors the ring, which changes the winding number's
    // sign but not whether it is zero.
    return located(across_x->edges.size() <= across_y->edges.size()
                       ? ray_winding(along_x_.edges, *across_x, p)
                       : ray_winding(along_y_->edges, *across_y, swapped));
}

}  // namespace qv::vector::overlay::validity
