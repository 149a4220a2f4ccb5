#include "geo/vector_geometry/centroid.hpp"

#include <cmath>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "geo/vector_geometry/crs_classification.hpp"
#include "geo/vector_geometry/geometry_validation.hpp"
#include "geo/vector_geometry/measure_limits.hpp"
#include "geo/vector_geometry/normalized_input.hpp"
#include "geo/vector_geometry/point_result.hpp"
#include "vector/geometry/antimeridian.hpp"
#include "vector/geometry/planar_measure.hpp"

namespace qv::geo::vector_geometry {

namespace {

using nlohmann::json;
namespace geometry = vector::geometry;
using geometry::Coord;

void add_point(const Coord& c, CentroidTotals& totals) {
    ++totals.point_count;
    totals.point_x += c.x;
    totals.point_y += c.y;
}

// A line of no length counts as the point it stays at.
void add_line(std::span<const Coord> positions, CentroidTotals& totals) {
    double length = 0.0;
    for (std::size_t i = 1; i < positions.size(); ++i) {
        const Coord& a = positions[i - 1];
        const Coord& b = positions[i];
        const double d = std::hypot(b.x - a.x, b.y - a.y);
        if (d <= kNegligibleMeasure) continue;
        length += d;
        totals.length += d;
        totals.length_x += d * (a.x + b.x) / 2.0;
        totals.length_y += d * (a.y + b.y) / 2.0;
    }
    if (length == 0.0 && !positions.empty()) add_point(positions.front(), totals);
}

struct RingCentroid {
    double area = 0.0;  // signed: positive counter-clockwise
    double x = 0.0;
    double y = 0.0;
};

// The ring's centroid relative to `origin`: the moments are summed about a
// point near the ring, since products of raw coordinates far from (0, 0)
// nearly cancel and lose the digits a small ring's centroid is made of.
RingCentroid ring_centroid(std::span<const Coord> ring, const Coord& origin) {
    RingCentroid out;
    out.area = geometry::signed_ring_area(ring);
    double sx = 0.0;
    double sy = 0.0;
    for (std::size_t i = 1; i < ring.size(); ++i) {
        const double ax = ring[i - 1].x - origin.x;
        const double ay = ring[i - 1].y - origin.y;
        const double bx = ring[i].x - origin.x;
        const double by = ring[i].y - origin.y;
        const double c = ax * by - bx * ay;
        sx += (ax + bx) * c;
        sy += (ay + by) * c;
    }
    out.x = sx / (6.0 * out.area);
    out.y = sy / (6.0 * out.area);
    return out;
}

}  // namespace

gis::GisResult<void> accumulate_polygon_centroid(const geometry::PolygonRings& rings, CentroidTotals& totals) {
    if (!totals.area_origin && !rings.empty() && !rings.front().empty()) totals.area_origin = rings.front().front();
    const Coord origin = totals.area_origin.value_or(Coord{});
    double weight = 0.0;
    double wx = 0.0;
    double wy = 0.0;
    for (std::size_t i = 0; i < rings.size(); ++i) {
        const RingCentroid ring = ring_centroid(rings[i], origin);
        if (std::abs(ring.area) <= kNegligibleMeasure) {
            return gis::fail(gis::GisError::invalid_geometry("invalid_geometry: polygon ring has zero area"));
        }
        // The exterior adds, holes take away, whatever their orientation.
        const double ring_weight = i == 0 ? std::abs(ring.area) : -std::abs(ring.area);
        weight += ring_weight;
        wx += ring_weight * ring.x;
        wy += ring_weight * ring.y;
    }
    if (rings.empty() || weight <= kNegligibleMeasure) {
        return gis::fail(gis::GisError::invalid_geometry("invalid_geometry: polygon area must be positive"));
    }
    totals.area += weight;
    totals.area_x += wx;
    totals.area_y += wy;
    return {};
}

// Recursion over collections stays as shallow as the parser allows them.
gis::GisResult<void> accumulate_centroid(const geometry::Geometry& g, CentroidTotals& totals) {
    return std::visit(
        [&](const auto& value) -> gis::GisResult<void> {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, geometry::EmptyGeometry>) {
                return gis::fail(empty_geometry_error());
            } else if constexpr (std::is_same_v<T, geometry::PointGeometry>) {
                add_point(value.position, totals);
            } else if constexpr (std::is_same_v<T, geometry::MultiPointGeometry>) {
                for (const Coord& c : value.positions) add_point(c, totals);
            } else if constexpr (std::is_same_v<T, geometry::LineStringGeometry>) {
                add_line(value.positions, totals);
            } else if constexpr (std::is_same_v<T, geometry::MultiLineStringGeometry>) {
                for (const geometry::Line& line : value.lines) add_line(line, totals);
            } else if constexpr (std::is_same_v<T, geometry::PolygonGeometry>) {
                return accumulate_polygon_centroid(value.rings, totals);
            } else if constexpr (std::is_same_v<T, geometry::MultiPolygonGeometry>) {
                for (const geometry::PolygonRings& polygon : value.polygons) {
                    auto added = accumulate_polygon_centroid(polygon, totals);
                    if (!added.ok()) return added;
                }
            } else if constexpr (std::is_same_v<T, geometry::GeometryCollectionGeometry>) {
                for (const geometry::Geometry& member : value.members) {
                    auto added = accumulate_centroid(member, totals);
                    if (!added.ok()) return added;
                }
            }
            return {};
        },
        g.value());
}

gis::GisResult<Coord> centroid_for_unwrapped(std::span<const geometry::Geometry> geometries) {
    CentroidTotals totals;
    for (const geometry::Geometry& g : geometries) {
        auto added = accumulate_centroid(g, totals);
        if (!added.ok()) return gis::fail(std::move(added).error());
    }
    if (totals.area > kNegligibleMeasure) {
        const Coord origin = totals.area_origin.value_or(Coord{});
        return Coord{origin.x + totals.area_x / totals.area, origin.y + totals.area_y / totals.area};
    }
    if (totals.length > kNegligibleMeasure) {
        return Coord{totals.length_x / totals.length, totals.length_y / totals.length};
    }
    if (totals.point_count > 0) {
        const auto n = static_cast<double>(totals.point_count);
        return Coord{totals.point_x / n, totals.point_y / n};
    }
    return gis::fail(gis::GisError::invalid_geometry("empty_geometry: geometry has no centroid"));
}

gis::GisResult<json> geometry_centroid_value(const json& value, const std::optional<geo::crs::CrsSpec>& explicit_crs) {
    auto normalized = normalize_input(value, true);
    if (!normalized.ok()) return gis::fail(std::move(normalized).error());
    NormalizedInput& input = normalized.value();
    auto valid = vector_geometry::validate_input_or_error(input.geometries);
    if (!valid.ok()) return gis::fail(std::move(valid).error());
    auto geographic = resolve_geographic(input, explicit_crs);
    if (!geographic.ok()) return gis::fail(std::move(geographic).error());

    // Unwrapped, a shape across the antimeridian is one piece, not two
    // pieces on opposite sides of the map.
    const std::vector<geometry::Geometry> copies = dateline_normalized(input.geometries, geographic.value());
    auto centroid = centroid_for_unwrapped(copies);
    if (!centroid.ok()) return gis::fail(std::move(centroid).error());
    Coord point = centroid.value();
    if (geographic.value()) point.x = geometry::wrap_longitude(point.x);
    return point_result("geometry_centroid", input, point);
}

}  // namespace qv::geo::vector_geometry
