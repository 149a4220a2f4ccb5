#include "geo/vector_geometry/simplify_topology.hpp"

#include <cmath>
#include <cstddef>
#include <limits>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "geo/vector_geometry/geometry_error_conversion.hpp"
#include "geo/vector_geometry/segment_distance.hpp"
#include "vector/exact/predicates/predicates.hpp"
#include "vector/geometry/polygonal_overlay.hpp"
#include "vector/overlay/validity/validity.hpp"

namespace qv::geo::vector_geometry {

namespace {

namespace geometry = vector::geometry;
using geometry::Coord;
using geometry::Geometry;

// Twice the area of the triangle, as the exact orientation test measures
// it. A NaN (only from non-finite input) sorts as the largest value, so the
// ordering of the ring's vertices stays a strict one.
double doubled_area(const Coord& previous, const Coord& vertex, const Coord& next) {
    const double value =
        std::fabs(vector::exact::predicates::orient2d_with_stage(previous.x, previous.y, vertex.x, vertex.y, next.x, next.y).value);
    return std::isnan(value) ? std::numeric_limits<double>::infinity() : value;
}

std::string joined(const std::vector<std::string>& reasons) {
    std::string out;
    for (const std::string& reason : reasons) {
        if (!out.empty()) out += "; ";
        out += reason;
    }
    return out;
}

// With the topology kept, ring by ring by triangle area; without, each ring
// as the closed line it is by distance to the chord, a ring left with fewer
// than four positions dropped (the whole polygon with its exterior).
std::vector<geometry::Ring> simplified_rings(const geometry::PolygonRings& rings, double tolerance,
                                             bool preserve_topology) {
    std::vector<geometry::Ring> out;
    out.reserve(rings.size());
    for (std::size_t r = 0; r < rings.size(); ++r) {
        if (preserve_topology) {
            out.push_back(simplify_ring(rings[r], tolerance));
            continue;
        }
        geometry::Ring ring = simplify_line(rings[r], tolerance);
        // The closing position is a vertex like the others: it goes too when
        // it lies within the tolerance of the chord between its neighbours.
        if (ring.size() >= 5 && tolerance > 0.0 &&
            !farther_than(segment_distance(ring.front(), ring[ring.size() - 2], ring[1]), tolerance)) {
            ring.erase(ring.begin());
            ring.back() = ring.front();
        }
        if (ring.size() >= 4) {
            out.push_back(std::move(ring));
        } else if (r == 0) {
            return {};
        }
    }
    return out;
}

gis::GisResult<Geometry> checked_polygonal(Geometry simplified) {
    auto polygons = to_gis_result(geometry::polygonal_to_overlay(simplified, "simplify_geometry"));
    if (!polygons.ok()) return gis::fail(std::move(polygons).error());
    const auto report = vector::overlay::validity::is_valid_polygonal(polygons.value().polygons);
    if (!report.valid) {
        return gis::fail(gis::GisError::invalid_geometry("invalid_geometry: simplify tolerance breaks polygon validity: " +
                                                         joined(report.reasons)));
    }
    return simplified;
}

}  // namespace

geometry::Line simplify_line(std::span<const Coord> positions, double tolerance) {
    if (positions.size() < 3 || tolerance == 0.0) return geometry::Line(positions.begin(), positions.end());
    std::vector<char> kept(positions.size(), 0);
    kept.front() = 1;
    kept.back() = 1;
    std::vector<std::pair<std::size_t, std::size_t>> spans{{0, positions.size() - 1}};
    while (!spans.empty()) {
        const auto [a, b] = spans.back();
        if (b <= a + 1) {
            spans.pop_back();
            continue;
        }
        // Compared exactly, so that of equally far positions the first wins
        // and one exactly at the tolerance goes, wherever the line lies.
        SegmentDistance farthest = segment_distance(positions[a + 1], positions[a], positions[b]);
        std::size_t k = a + 1;
        for (std::size_t i = a + 2; i < b; ++i) {
            SegmentDistance d = segment_distance(positions[i], positions[a], positions[b]);
            if (farther(d, farthest)) {
                farthest = d;
                k = i;
            }
        }
        if (farther_than(farthest, tolerance)) {
            kept[k] = 1;
            // The right half is worked on next; the left waits beneath it.
            spans.back() = {a, k};
            spans.emplace_back(k, b);
        } else {
            spans.pop_back();
        }
    }
    geometry::Line out;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (kept[i] != 0) out.push_back(positions[i]);
    }
    return out;
}

geometry::Ring simplify_ring(std::span<const Coord> ring, double tolerance) {
    if (ring.size() < 5 || tolerance == 0.0) return geometry::Ring(ring.begin(), ring.end());
    const double limit = tolerance * tolerance;
    const std::size_t n = ring.size() - 1;  // without the closing position
    std::vector<std::size_t> previous(n);
    std::vector<std::size_t> next(n);
    for (std::size_t i = 0; i < n; ++i) {
        previous[i] = i == 0 ? n - 1 : i - 1;
        next[i] = i + 1 == n ? 0 : i + 1;
    }
    // Removing a vertex changes only its two neighbours' triangles, and the
    // vertices keep their order, so the ordered set of (area, index) always
    // holds what rescanning every vertex would find: the smallest area,
    // the lowest-numbered vertex among equal ones.
    std::vector<double> area(n);
    std::set<std::pair<double, std::size_t>> by_area;
    for (std::size_t i = 0; i < n; ++i) {
        area[i] = doubled_area(ring[previous[i]], ring[i], ring[next[i]]);
        by_area.emplace(area[i], i);
    }
    const auto refresh = [&](std::size_t i) {
        by_area.erase({area[i], i});
        area[i] = doubled_area(ring[previous[i]], ring[i], ring[next[i]]);
        by_area.emplace(area[i], i);
    };
    std::vector<char> removed(n, 0);
    std::size_t remaining = n;
    while (remaining >= 4) {
        const auto [smallest, i] = *by_area.begin();
        if (smallest > limit) break;
        by_area.erase(by_area.begin());
        removed[i] = 1;
        --remaining;
        const std::size_t before = previous[i];
        const std::size_t after = next[i];
        next[before] = after;
        previous[after] = before;
        refresh(before);
        refresh(after);
    }
    geometry::Ring out;
    out.reserve(remaining + 1);
    for (std::size_t i = 0; i < n; ++i) {
        if (removed[i] == 0) out.push_back(ring[i]);
    }
    out.push_back(out.front());
    return out;
}

gis::GisResult<Geometry> simplify_topology(const Geometry& geometry, double tolerance, bool preserve_topology) {
    return std::visit(
        [&](const auto& g) -> gis::GisResult<Geometry> {
            using T = std::decay_t<decltype(g)>;
            if constexpr (std::is_same_v<T, geometry::LineStringGeometry>) {
                return Geometry(geometry::LineStringGeometry{simplify_line(g.positions, tolerance)});
            } else if constexpr (std::is_same_v<T, geometry::MultiLineStringGeometry>) {
                geometry::MultiLineStringGeometry out;
                out.lines.reserve(g.lines.size());
                for (const geometry::Line& line : g.lines) out.lines.push_back(simplify_line(line, tolerance));
                return Geometry(std::move(out));
            } else if constexpr (std::is_same_v<T, geometry::PolygonGeometry>) {
                std::vector<geometry::Ring> rings = simplified_rings(g.rings, tolerance, preserve_topology);
                if (rings.empty()) return Geometry(geometry::EmptyGeometry{});
                return checked_polygonal(geometry::PolygonGeometry{std::move(rings)});
            } else if constexpr (std::is_same_v<T, geometry::MultiPolygonGeometry>) {
                geometry::MultiPolygonGeometry out;
                out.polygons.reserve(g.polygons.size());
                for (const geometry::PolygonRings& rings : g.polygons) {
                    std::vector<geometry::Ring> kept = simplified_rings(rings, tolerance, preserve_topology);
                    if (!kept.empty()) out.polygons.push_back(std::move(kept));
                }
                if (out.polygons.empty()) return Geometry(geometry::EmptyGeometry{});
                return checked_polygonal(std::move(out));
            } else {
                return gis::fail(gis::GisError::invalid_geometry(
                    "unsupported_geometry_type: simplify_geometry supports LineString, MultiLineString, Polygon, "
                    "and MultiPolygon, got " +
                    std::string(geometry.type_name())));
            }
        },
        geometry.value());
}

}  // namespace qv::geo::vector_geometry
