#include "geo/vector_geometry/buffer_reach.hpp"

#include <algorithm>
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

// Segments looked at per vertex before the questions are given up: a
// distance far beyond the noise of a ring puts many edges in reach of
// every sample (a 10^5-vertex ring of the noisy kind the offset was
// slowest on looks at about 10^4 a vertex).
constexpr std::size_t kWorkPerVertex = 32768;
// The offset library drops a vertex from a shallow dent before growing a
// line or ring, where the dent is shallower than this share of the
// distance; its default.
constexpr double kLibrarySimplifyFactor = 0.01;

// The polygons' larger side over the largest distance worth the grid.
constexpr double kDistancePerSize = 4.0;
// Edges a cell may hold on average before the grid is not worth building.
constexpr double kEdgesPerCell = 256.0;

std::size_t slot_budget(std::size_t segments) { return kSlotsPerSegment * segments + 1024; }
std::size_t work_budget(std::size_t vertices) { return kWorkPerVertex * vertices + 65536; }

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
    // A distance beyond a quarter of the polygons' size leaves little
    // under the discs to leave out, and puts most edges in reach of every
    // sample.
    double low_x = edges.front().a.x, high_x = low_x, low_y = edges.front().a.y, high_y = low_y;
    for (const GridSegment& e : edges) {
        low_x = std::min(low_x, e.a.x);
        high_x = std::max(high_x, e.a.x);
        low_y = std::min(low_y, e.a.y);
        high_y = std::max(high_y, e.a.y);
    }
    if (!(distance * kDistancePerSize <= std::max(high_x - low_x, high_y - low_y))) return std::nullopt;
    // The result's boundary lies within the distance of the edges; the
    // frame holds it too, for the check that follows.
    const auto frame = grid_frame(edges, 2.0 * distance, distance);
    if (!frame) return std::nullopt;
    // A distance near the polygons' size leaves a few cells holding every
    // edge: the questions would each look at most of them.
    if (static_cast<double>(frame->columns) * static_cast<double>(frame->rows) * kEdgesPerCell <
        static_cast<double>(edges.size()))
        return std::nullopt;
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
    std::size_t work = 0;
    const auto shown = [&](const Coord& p) {
        return !grid->any_within({p, p}, inscribed, work) && !inside.contains({p.x, p.y});
    };
    const auto nearly_clear = [&](const Coord& p) {
        return !grid->any_within({p, p}, kNearlyClear * inscribed, work);
    };
    const std::size_t budget = work_budget(edges.size());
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
            if (work > budget) return std::nullopt;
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
    std::size_t added = 0, work = 0, vertices = 0;
    for (const RingReach& ring : reach.rings) vertices += ring.positions.size();
    const std::size_t budget = work_budget(vertices);
    for (RingReach& ring : reach.rings) {
        const std::size_t n = ring.positions.size();
        std::vector<char> reaches(n, 0);
        for (std::size_t i = 0; i < n; ++i) {
            if (work > budget) return std::nullopt;
            if (ring.kept[i]) continue;
            const Coord& v = ring.positions[i];
            const std::size_t j = (i + 1) % n;
            if (!ring.kept[j]) {
                if (grid->any_within({v, ring.positions[j]}, clear, work)) reaches[i] = reaches[j] = 1;
            } else if (grid->any_within({v, v}, clear, work)) {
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

std::size_t bridge_shallow_gaps(PolygonReach& reach, double distance) {
    // Twice the library's tolerance, so that a gap it would just bridge
    // is bridged here too.
    const double shallow = 2.0 * kLibrarySimplifyFactor * distance;
    std::size_t added = 0;
    for (RingReach& ring : reach.rings) {
        const std::size_t n = ring.positions.size();
        std::vector<std::size_t> kept;
        for (std::size_t i = 0; i < n; ++i)
            if (ring.kept[i]) kept.push_back(i);
        if (kept.size() < 2) continue;
        for (std::size_t k = 0; k < kept.size(); ++k) {
            const std::size_t a = kept[k];
            const std::size_t b = kept[(k + 1) % kept.size()];
            const std::size_t gap = (b + n - a) % n;
            if (gap < 2) continue;
            const GridSegment chord{ring.positions[a], ring.positions[b]};
            bool within = true;
            for (std::size_t g = 1; g < gap && within; ++g) {
                const Coord& p = ring.positions[(a + g) % n];
                within = segment_segment_distance({p, p}, chord) <= shallow;
            }
            if (!within) continue;
            for (std::size_t g = 1; g < gap; ++g) ring.kept[(a + g) % n] = 1;
            added += gap - 1;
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
