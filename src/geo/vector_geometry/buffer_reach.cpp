#include "geo/vector_geometry/buffer_reach.hpp"

#include <cmath>
#include <numbers>

#include "vector/geometry/region_index.hpp"
#include "vector/overlay/model/model.hpp"

namespace qv::geo::vector_geometry {

namespace {

namespace geometry = vector::geometry;
using geometry::Coord;
namespace model = vector::overlay::model;

// Directions sampled around each vertex; a vertex with a sample nearly
// clear of every edge is sampled again more finely, since its disc may show
// through a narrow gap between its neighbours' discs. One missed shows in
// the check, but then so does every vertex under the dent its disc leaves,
// and the next round grows them all.
constexpr int kDirections = 16;
constexpr int kFineDirections = 256;
// "Nearly clear": no edge within this share of the inscribed reach.
constexpr double kNearlyClear = 0.9;
// The samples sit just beyond the distance, so that a vertex whose disc
// is exactly covered is not taken for a shown one.
constexpr double kSampleReach = 1.001;
// Slots the grid may fill per segment before it costs more than it saves.
constexpr std::size_t kSlotsPerSegment = 16;

std::size_t slot_budget(std::size_t segments) { return kSlotsPerSegment * segments + 1024; }

std::span<const Coord> open_ring(const geometry::Ring& ring) {
    if (ring.size() >= 2 && ring.front().x == ring.back().x && ring.front().y == ring.back().y)
        return {ring.data(), ring.size() - 1};
    return {ring.data(), ring.size()};
}

model::Ring model_ring(std::span<const Coord> positions) {
    model::Ring ring;
    ring.reserve(positions.size());
    for (const Coord& c : positions) ring.push_back({c.x, c.y});
    return ring;
}

}  // namespace

std::optional<PolygonReach> guess_reach(std::span<const geometry::PolygonRings> polygons, double distance,
                                        int quad_segs) {
    if (!(distance > 0.0) || !std::isfinite(distance) || quad_segs < 1) return std::nullopt;
    PolygonReach reach;
    std::vector<GridSegment> edges;
    std::vector<model::Polygon> region;
    region.reserve(polygons.size());
    for (const geometry::PolygonRings& rings : polygons) {
        model::Polygon polygon;
        for (std::size_t r = 0; r < rings.size(); ++r) {
            const std::span<const Coord> positions = open_ring(rings[r]);
            if (positions.size() < 3) return std::nullopt;
            for (std::size_t i = 0; i < positions.size(); ++i)
                edges.push_back({positions[i], positions[(i + 1) % positions.size()]});
            reach.rings.push_back({positions, std::vector<char>(positions.size(), 0)});
            (r == 0 ? polygon.exterior : polygon.holes.emplace_back()) = model_ring(positions);
        }
        region.push_back(std::move(polygon));
    }
    // The result's boundary lies within the distance of the edges; the
    // frame holds it too, for the check that follows.
    const auto frame = grid_frame(edges, 2.0 * distance, distance);
    if (!frame) return std::nullopt;
    reach.frame = *frame;
    const auto grid = SegmentGrid::build(reach.frame, edges, slot_budget(edges.size()));
    if (!grid) return std::nullopt;
    const geometry::RegionIndex inside(region);

    // A point farther than this from every edge is outside every disc and
    // stadium the offset draws with chords; nearer, it may still be
    // outside, which the check after the growth finds.
    const double inscribed = distance * std::cos(std::numbers::pi / (4.0 * quad_segs));
    const double radius = distance * kSampleReach;
    const auto circle = [&](int count) {
        std::vector<Coord> steps;
        for (int k = 0; k < count; ++k) {
            const double angle = 2.0 * std::numbers::pi * k / count;
            steps.push_back({radius * std::cos(angle), radius * std::sin(angle)});
        }
        return steps;
    };
    const std::vector<Coord> around = circle(kDirections);
    const std::vector<Coord> finely = circle(kFineDirections);
    constexpr int kFinePerCoarse = kFineDirections / kDirections;
    const auto shown = [&](const Coord& p) {
        return !grid->any_within({p, p}, inscribed) && !inside.contains({p.x, p.y});
    };
    const auto nearly_clear = [&](const Coord& p) { return !grid->any_within({p, p}, kNearlyClear * inscribed); };
    // The fine directions between the coarse ones either side of coarse
    // direction k.
    const auto shows_near = [&](const Coord& v, int k) {
        for (int f = (k - 1) * kFinePerCoarse; f <= (k + 1) * kFinePerCoarse; ++f) {
            const Coord& step = finely[static_cast<std::size_t>((f + kFineDirections) % kFineDirections)];
            if (shown({v.x + step.x, v.y + step.y})) return true;
        }
        return false;
    };
    for (RingReach& ring : reach.rings) {
        const std::size_t n = ring.positions.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Coord& v = ring.positions[i];
            for (int k = 0; k < kDirections && !ring.kept[i]; ++k) {
                const Coord& step = around[static_cast<std::size_t>(k)];
                if (nearly_clear({v.x + step.x, v.y + step.y}) && shows_near(v, k)) ring.kept[i] = 1;
            }
            const Coord& w = ring.positions[(i + 1) % n];
            const double dx = w.x - v.x;
            const double dy = w.y - v.y;
            const double length = std::hypot(dx, dy);
            if (!(length > 0.0)) continue;
            const Coord middle{(v.x + w.x) / 2.0, (v.y + w.y) / 2.0};
            const Coord normal{dy / length * radius, -dx / length * radius};
            if (shown({middle.x + normal.x, middle.y + normal.y}) || shown({middle.x - normal.x, middle.y - normal.y})) {
                ring.kept[i] = 1;
                ring.kept[(i + 1) % n] = 1;
            }
        }
    }
    return reach;
}

std::optional<std::size_t> keep_what_reaches(PolygonReach& reach, std::span<const GridSegment> boundary,
                                             double distance) {
    const auto grid = SegmentGrid::build(reach.frame, boundary, slot_budget(boundary.size()));
    if (!grid) return std::nullopt;
    // What is left out must stay clear of the boundary by the distance:
    // then its discs and stadiums lie inside the result. The check is in
    // floating point, so it keeps a little more than it must.
    const double clear = distance * (1.0 + 1e-9);
    std::size_t added = 0;
    for (RingReach& ring : reach.rings) {
        const std::size_t n = ring.positions.size();
        std::vector<char> reaches(n, 0);
        for (std::size_t i = 0; i < n; ++i) {
            if (ring.kept[i]) continue;
            const Coord& v = ring.positions[i];
            const std::size_t j = (i + 1) % n;
            if (!ring.kept[j]) {
                if (grid->any_within({v, ring.positions[j]}, clear)) reaches[i] = reaches[j] = 1;
            } else if (grid->any_within({v, v}, clear)) {
                reaches[i] = 1;
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (reaches[i] && !ring.kept[i]) {
                ring.kept[i] = 1;
                ++added;
            }
        }
    }
    return added;
}

std::vector<geometry::Line> kept_runs(const RingReach& ring) {
    const std::size_t n = ring.positions.size();
    std::vector<geometry::Line> runs;
    std::size_t start = n;
    for (std::size_t i = 0; i < n; ++i) {
        if (!ring.kept[i]) {
            start = i;
            break;
        }
    }
    if (start == n) {
        geometry::Line closed(ring.positions.begin(), ring.positions.end());
        if (n > 0) closed.push_back(ring.positions.front());
        return runs = {std::move(closed)};
    }
    // Walk once round from a left-out vertex, so no run is cut at index 0.
    std::size_t k = 1;
    while (k <= n) {
        if (!ring.kept[(start + k) % n]) {
            ++k;
            continue;
        }
        geometry::Line run{ring.positions[(start + k - 1) % n]};
        while (ring.kept[(start + k) % n]) run.push_back(ring.positions[(start + k++) % n]);
        run.push_back(ring.positions[(start + k) % n]);
        runs.push_back(std::move(run));
    }
    return runs;
}

}  // namespace qv::geo::vector_geometry
