#include "geo/vector_geometry/measurement.hpp"

#include <cmath>
#include <cstddef>
#include <numbers>
#include <type_traits>
#include <utility>
#include <variant>
#include <nlohmann/json.hpp>

#include "foundation/util/debug_text.hpp"
#include "geo/spheroid/degree_math.hpp"
#include "geo/spheroid/geodesic.hpp"
#include "geo/vector_crs/vector_crs.hpp"
#include "geo/vector_geometry/crs_classification.hpp"
#include "geo/vector_geometry/geometry_validation.hpp"
#include "geo/vector_geometry/measure_limits.hpp"
#include "geo/vector_geometry/normalized_input.hpp"
#include "geo/vector_geometry/result_values.hpp"
#include "vector/geometry/planar_measure.hpp"

namespace qv::geo::vector_geometry {

namespace {

using nlohmann::json;
namespace geometry = vector::geometry;
using geometry::Coord;

gis::GisError zero_area_ring() { return gis::GisError::invalid_geometry("invalid_geometry: polygon ring has zero area"); }
// Into (-180, 180] the way the transit rule needs it: a tiny negative
// longitude becomes 0, so an edge that starts there is not counted twice.
double transit_longitude(double lon) {
    const double reduced = std::fmod(std::fmod(lon, 360.0) + 540.0, 360.0) - 180.0;
    return reduced == -180.0 ? 180.0 : reduced;
}

// Whether the edge crosses the prime meridian, counted so that a closed
// ring crosses it an odd number of times exactly when it encircles a pole.
bool crosses_prime_meridian(double lon1, double lon2) {
    const double lon12 = geo::spheroid::longitude_difference(lon1, lon2).sum;
    const double a = transit_longitude(lon1);
    const double b = transit_longitude(lon2);
    if (lon12 > 0.0) return (a < 0.0 && b >= 0.0) || (a > 0.0 && b == 0.0);
    return lon12 < 0.0 && a >= 0.0 && b < 0.0;
}

gis::GisResult<double> planar_ring_area(std::span<const Coord> ring) {
    if (ring.size() < 2) return gis::fail(zero_area_ring());
    const double area = std::abs(geometry::signed_ring_area(ring));
    if (area <= kNegligibleMeasure) return gis::fail(zero_area_ring());
    return area;
}

// The area terms of the edges summed, then corrected for the pole a ring
// may go round: such a ring's sum is off by half the ellipsoid. Which side
// of the ring is its inside follows GeographicLib's rule (PolygonArea,
// unsigned): a ring that goes round a pole encloses what lies on its left,
// so that eastward round the north pole (counter-clockwise seen from above
// it, as RFC 7946 winds exterior rings) holds the north pole's side, which
// may be more than half the Earth, and the same ring reversed holds the
// other side. A ring that goes round no pole encloses the smaller side
// whichever way it runs (both orientations give the same magnitude).
gis::GisResult<double> geodesic_ring_area(std::span<const Coord> ring) {
    if (ring.size() < 2) return gis::fail(zero_area_ring());
    const geo::spheroid::Geodesic& wgs84 = geo::spheroid::Geodesic::wgs84();
    double sum = 0.0;
    bool odd = false;
    const auto add_edge = [&](const Coord& a, const Coord& b) {
        sum += wgs84.inverse(a.y, a.x, b.y, b.x).S12;
        if (crosses_prime_meridian(a.x, b.x)) odd = !odd;
    };
    for (std::size_t i = 1; i < ring.size(); ++i) add_edge(ring[i - 1], ring[i]);
    // A ring left open is closed here.
    if (ring.back().x != ring.front().x || ring.back().y != ring.front().y) add_edge(ring.back(), ring.front());
    const double whole = 4.0 * std::numbers::pi * wgs84.c2();
    if (odd) {
        sum += sum < 0.0 ? whole / 2.0 : -whole / 2.0;
        // The sum is the area with the clockwise sense; the side on the
        // ring's left is its negation, taken into [0, whole).
        double left = -std::fmod(sum, whole);
        if (left < 0.0) left += whole;
        if (left >= whole) left -= whole;
        if (left <= kNegligibleMeasure) return gis::fail(zero_area_ring());
        return left;
    }
    if (sum > whole / 2.0) {
        sum -= whole;
    } else if (sum <= -whole / 2.0) {
        sum += whole;
    }
    const double area = std::abs(sum);
    if (area <= kNegligibleMeasure) return gis::fail(zero_area_ring());
    return area;
}

gis::GisResult<void> add_polygon(const geometry::PolygonRings& rings, bool geographic, MeasureTotals& totals) {
    auto measured = measured_polygon(rings, geographic);
    if (!measured.ok()) return gis::fail(std::move(measured).error());
    totals.area += measured.value().area;
    totals.length += measured.value().perimeter;
    totals.has_area = true;
    totals.has_length = true;
    return {};
}

gis::GisResult<json> reported(bool asked, bool measured, double total) {
    if (!asked || !measured) return json(nullptr);
    return finite_value(total);
}

}  // namespace

double geodesic_line_length(std::span<const Coord> positions) {
    const geo::spheroid::Geodesic& wgs84 = geo::spheroid::Geodesic::wgs84();
    double length = 0.0;
    for (std::size_t i = 1; i < positions.size(); ++i) {
        const Coord& a = positions[i - 1];
        const Coord& b = positions[i];
        length += wgs84.inverse(a.y, a.x, b.y, b.x).s12;
    }
    return length;
}

double line_length(std::span<const Coord> positions, bool geographic) {
    return geographic ? geodesic_line_length(positions) : geometry::planar_line_length(positions);
}

gis::GisResult<PolygonMeasure> measured_polygon(const geometry::PolygonRings& rings, bool geographic) {
    PolygonMeasure out;
    for (std::size_t i = 0; i < rings.size(); ++i) {
        auto area = geographic ? geodesic_ring_area(rings[i]) : planar_ring_area(rings[i]);
        if (!area.ok()) return gis::fail(std::move(area).error());
        out.area += i == 0 ? area.value() : -area.value();
        out.perimeter += line_length(rings[i], geographic);
    }
    // Holes larger than their exterior are the caller's fault, not a
    // negative area.
    if (out.area < 0.0) out.area = 0.0;
    return out;
}

// Recursion over collections stays as shallow as the parser allows them.
gis::GisResult<void> accumulate_measure(const geometry::Geometry& g, bool geographic, MeasureTotals& totals) {
    return std::visit(
        [&](const auto& value) -> gis::GisResult<void> {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, geometry::EmptyGeometry>) {
                return gis::fail(empty_geometry_error());
            } else if constexpr (std::is_same_v<T, geometry::LineStringGeometry>) {
                totals.length += line_length(value.positions, geographic);
                totals.has_length = true;
                return {};
            } else if constexpr (std::is_same_v<T, geometry::MultiLineStringGeometry>) {
                for (const geometry::Line& line : value.lines) {
                    totals.length += line_length(line, geographic);
                    totals.has_length = true;
                }
                return {};
            } else if constexpr (std::is_same_v<T, geometry::PolygonGeometry>) {
                return add_polygon(value.rings, geographic, totals);
            } else if constexpr (std::is_same_v<T, geometry::MultiPolygonGeometry>) {
                for (const geometry::PolygonRings& polygon : value.polygons) {
                    auto added = add_polygon(polygon, geographic, totals);
                    if (!added.ok()) return added;
                }
                return {};
            } else if constexpr (std::is_same_v<T, geometry::GeometryCollectionGeometry>) {
                if (value.members.empty()) return gis::fail(empty_geometry_error());
                for (const geometry::Geometry& member : value.members) {
                    auto added = accumulate_measure(member, geographic, totals);
                    if (!added.ok()) return added;
                }
                return {};
            } else {
                // Points and multi-points have neither length nor area.
                return {};
            }
        },
        g.value());
}

gis::GisResult<json> geometry_measure_value(const json& value, const geo::crs::CrsSpec& crs,
                                            std::span<const std::string> metrics) {
    auto geographic = classify_crs(crs, "geometry_measure");
    if (!geographic.ok()) return gis::fail(std::move(geographic).error());
    bool want_area = false;
    bool want_length = false;
    for (const std::string& metric : metrics) {
        if (metric == "area") {
            want_area = true;
        } else if (metric == "length") {
            want_length = true;
        } else {
            return gis::fail(gis::GisError::invalid_argument("unsupported_option: unsupported metric " +
                                                             foundation::util::debug_quote(metric)));
        }
    }

    auto normalized = normalize_input(value, true);
    if (!normalized.ok()) return gis::fail(std::move(normalized).error());
    NormalizedInput& input = normalized.value();
    auto valid = vector_geometry::validate_input_or_error(input.geometries);
    if (!valid.ok()) return gis::fail(std::move(valid).error());

    MeasureTotals totals;
    for (const geometry::Geometry& g : input.geometries) {
        auto added = accumulate_measure(g, geographic.value(), totals);
        if (!added.ok()) return gis::fail(std::move(added).error());
    }
    auto area = reported(want_area, totals.has_area, totals.area);
    if (!area.ok()) return area;
    auto length = reported(want_length, totals.has_length, totals.length);
    if (!length.ok()) return length;

    OperationRecord record;
    record.name = "geometry_measure";
    record.input_geometry_type = std::move(input.input_geometry_type);
    record.input_count = input.input_count;
    record.output_count = 1;
    record.crs = input.crs_metadata ? std::move(input.crs_metadata) : std::optional<json>(vector_crs::crs_json(crs));

    json out = json::object();
    out["area"] = std::move(area).value();
    out["length"] = std::move(length).value();
    out["operation"] = operation_value(std::move(record));
    out["units"] = geographic.value() ? "metres_geodesic_wgs84" : "source_crs_planar";
    return out;
}

}  // namespace qv::geo::vector_geometry
