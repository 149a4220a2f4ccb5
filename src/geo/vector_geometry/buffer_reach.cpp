#include "geo/vector_geometry/buffer_reach.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "vector/geometry/planar_measure.hpp"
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
// How far beyond the rolled disc a vertex must lie to be left out, as a
// share of the distance, beyond the most the offset's chords cut inside
// its arcs: so that most guesses pass the check at the first growth.
constexpr double kRolledMargin = 0.005;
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

// The edges thinned_ring draws across left-out vertices, as the indices
// of their two ends (the run between them left out, the ends too); none
// when the ring is given whole.
std::vector<std::pair<std::size_t, std::size_t>> shortcuts_of(const RingReach& ring) {
    const std::size_t n = ring.positions.size();
    std::vector<std::pair<std::size_t, std::size_t>> out;
    std::size_t start = n;
    for (std::size_t i = 0; i < n; ++i) {
        if (ring.kept[i]) {
            start = i;
            break;
        }
    }
    // Every vertex left out: no run has ends that stay.
    if (start == n) return out;
    std::size_t dropped = 0;
    // Walk once round from a kept vertex, so no run is cut at index 0.
    for (std::size_t k = 1; k < n;) {
        if (ring.kept[(start + k) % n]) {
            ++k;
            continue;
        }
        const std::size_t first = k;
        while (k < n && !ring.kept[(start + k) % n]) ++k;
        const std::size_t length = k - first;
        if (length >= 3) {
            out.emplace_back((start + first) % n, (start + k - 1) % n);
            dropped += length - 2;
        }
    }
    if (n - dropped < 3) out.clear();
    return out;
}


// The rings of the polygons, each with no vertex kept yet, in the frame
// the guesses and the checks share, and every ring's edges; none where the
// polygons are too sparse against the distance for a grid to help.
std::optional<PolygonReach> reach_frame(std::span<const geometry::PolygonRings> polygons, double distance,
                                        int quad_segs, std::vector<GridSegment>& edges) {
    if (!(distance > 0.0) || !std::isfinite(distance) || quad_segs < 1) return std::nullopt;
    PolygonReach reach;
    for (const geometry::PolygonRings& rings : polygons) {
        for (const geometry::Ring& ring : rings) {
            const std::span<const Coord> positions = open_ring(ring);
            if (positions.size() < 3) return std::nullopt;
            for (std::size_t i = 0; i < positions.size(); ++i)
                edges.push_back({positions[i], positions[(i + 1) % positions.size()]});
            reach.rings.push_back({positions, std::vector<char>(positions.size(), 0)});
        }
    }
    if (edges.empty()) return std::nullopt;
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
    return reach;
}

}  // namespace

std::optional<PolygonReach> guess_reach(std::span<const geometry::PolygonRings> polygons, double distance,
                                        int quad_segs) {
    std::vector<GridSegment> edges;
    auto framed = reach_frame(polygons, distance, quad_segs, edges);
    if (!framed) return std::nullopt;
    PolygonReach& reach = *framed;
    std::vector<model::Polygon> region;
    region.reserve(polygons.size());
    for (const geometry::PolygonRings& rings : polygons) {
        model::Polygon polygon;
        for (std::size_t r = 0; r < rings.size(); ++r)
            (r == 0 ? polygon.exterior : polygon.holes.emplace_back()) = model_ring(open_ring(rings[r]));
        region.push_back(std::move(polygon));
    }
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
    return std::move(reach);
}

namespace {

// Where a disc of `radius` resting on u and w on the side away from the
// polygon (to the right of u to w when `side` is 1, to the left when -1)
// has its centre; none when the two lie farther apart than its diameter.
std::optional<Coord> resting_centre(const Coord& u, const Coord& w, double radius, double side) {
    const double dx = w.x - u.x, dy = w.y - u.y;
    const double squared = dx * dx + dy * dy;
    if (!(squared > 0.0) || squared > 4.0 * radius * radius) return std::nullopt;
    const double length = std::sqrt(squared);
    const double height = std::sqrt(std::max(0.0, radius * radius - squared / 4.0));
    return Coord{(u.x + w.x) / 2.0 + side * dy / length * height, (u.y + w.y) / 2.0 - side * dx / length * height};
}

double squared_to(const Coord& p, const Coord& q) {
    return (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y);
}

// Whether t, between u and w along the ring, lies under the disc resting on
// them by more than the margin: the disc cannot reach it.
bool under_disc(const Coord& u, const Coord& t, const Coord& w, double radius, double margin, double side) {
    const auto centre = resting_centre(u, w, radius, side);
    if (!centre) return false;
    const double dx = w.x - u.x, dy = w.y - u.y;
    const double along = ((t.x - u.x) * dx + (t.y - u.y) * dy) / (dx * dx + dy * dy);
    if (!(along > 0.0 && along < 1.0)) return false;
    // On the polygon's side of the chord.
    if (!(side * (dx * (t.y - u.y) - dy * (t.x - u.x)) > 0.0)) return false;
    return squared_to(t, *centre) > (radius + margin) * (radius + margin);
}

// Whether the disc resting on t and w holds u by more than twice the
// margin: a disc rolled on from u cannot rest on t on its way to w.
bool holds(const Coord& t, const Coord& w, const Coord& u, double radius, double margin, double side) {
    const auto centre = resting_centre(t, w, radius, side);
    return centre && squared_to(u, *centre) < (radius - 2.0 * margin) * (radius - 2.0 * margin);
}

}  // namespace

std::optional<PolygonReach> guess_rolled(std::span<const geometry::PolygonRings> polygons, double distance,
                                         int quad_segs) {
    std::vector<GridSegment> edges;
    auto framed = reach_frame(polygons, distance, quad_segs, edges);
    if (!framed) return std::nullopt;
    PolygonReach& reach = *framed;
    const double margin = distance * (2.0 * (1.0 - std::cos(std::numbers::pi / (4.0 * quad_segs))) + kRolledMargin);
    std::size_t index = 0;
    for (const geometry::PolygonRings& rings : polygons) {
        for (std::size_t r = 0; r < rings.size(); ++r, ++index) {
            RingReach& ring = reach.rings[index];
            // A hole's ring is kept whole: the disc rolls inside it, where
            // no vertex is sure to be touched.
            if (r > 0) {
                std::fill(ring.kept.begin(), ring.kept.end(), 1);
                continue;
            }
            const std::span<const Coord> p = ring.positions;
            const std::size_t n = p.size();
            // The polygon lies left of an exterior wound counter-clockwise.
            const double side = geometry::signed_ring_area(rings[r]) > 0.0 ? 1.0 : -1.0;
            // The lowest of the leftmost vertices: a disc from the left
            // touches it, so the roll starts and ends there.
            std::size_t first = 0;
            for (std::size_t i = 1; i < n; ++i)
                if (p[i].x < p[first].x || (p[i].x == p[first].x && p[i].y < p[first].y)) first = i;
            std::vector<std::size_t> touched{first};
            for (std::size_t k = 1; k <= n; ++k) {
                const std::size_t w = (first + k) % n;
                // As a convex hull is scanned: the last vertex kept gives
                // way while the disc passes it over on its way to w.
                while (touched.size() >= 2) {
                    const Coord& u = p[touched[touched.size() - 2]];
                    const Coord& t = p[touched.back()];
                    if (!under_disc(u, t, p[w], distance, margin, side) && !holds(t, p[w], u, distance, margin, side))
                        break;
                    touched.pop_back();
                }
                if (k < n) touched.push_back(w);
            }
            for (const std::size_t i : touched) ring.kept[i] = 1;
            // Between two touched vertices the disc rests on both; the
            // edge drawn across the vertices left out between them must
            // stay under it too, or its ends are kept, until it does.
            for (std::size_t t = 0; t < touched.size(); ++t) {
                const std::size_t u = touched[t];
                const std::size_t w = touched[(t + 1) % touched.size()];
                const std::size_t gap = (w + n - u) % n;
                if (gap < 2) continue;
                const auto centre = resting_centre(p[u], p[w], distance, side);
                std::size_t a = (u + 1) % n, b = (w + n - 1) % n;
                while (a != b && (a + 1) % n != b) {
                    if (centre && segment_segment_distance({p[a], p[b]}, {*centre, *centre}) > distance + margin)
                        break;
                    ring.kept[a] = 1;
                    ring.kept[b] = 1;
                    a = (a + 1) % n;
                    if (a == b) break;
                    b = (b + n - 1) % n;
                }
            }
        }
    }
    return std::move(reach);
}

std::optional<std::size_t> keep_what_reaches(PolygonReach& reach, std::span<const GridSegment> boundary,
                                             double distance, Shortcuts shortcuts) {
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
        if (shortcuts == Shortcuts::Drawn) {
            for (const auto& [a, b] : shortcuts_of(ring)) {
                if (work > budget) return std::nullopt;
                // A point between the edge and the run it passes over lies
                // within half the run's narrower extent of one of them, so a
                // boundary there would come within the distance of one.
                double low_x = ring.positions[a].x, high_x = low_x, low_y = ring.positions[a].y, high_y = low_y;
                for (std::size_t i = a; i != b; i = (i + 1) % n) {
                    const Coord& p = ring.positions[(i + 1) % n];
                    low_x = std::min(low_x, p.x);
                    high_x = std::max(high_x, p.x);
                    low_y = std::min(low_y, p.y);
                    high_y = std::max(high_y, p.y);
                }
                const bool narrow = std::min(high_x - low_x, high_y - low_y) <= 2.0 * distance;
                if (!narrow || grid->any_within({ring.positions[a], ring.positions[b]}, clear, work))
                    reaches[a] = reaches[b] = 1;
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

geometry::Ring thinned_ring(const RingReach& ring) {
    const std::size_t n = ring.positions.size();
    const auto cuts = shortcuts_of(ring);
    std::vector<char> dropped(n, 0);
    for (const auto& [a, b] : cuts)
        for (std::size_t i = (a + 1) % n; i != b; i = (i + 1) % n) dropped[i] = 1;
    geometry::Ring out;
    out.reserve(n + 1);
    for (std::size_t i = 0; i < n; ++i)
        if (!dropped[i]) out.push_back(ring.positions[i]);
    if (!out.empty()) out.push_back(out.front());
    return out;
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
