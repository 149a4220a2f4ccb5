/*
 * Finds the point at a given distance along a line geometry, either on the plane or on the WGS 84
 * ellipsoid. The JSON entry point checks the distance, parses and validates the input, settles
 * whether it is geographic, and takes views of the lines from a dateline-normalized copy. Those
 * same views are then measured and walked, so the total and the target refer to the same
 * coordinates. The walk goes segment by segment and keeps a running length until the target falls
 * inside one. The midpoint helper uses the same walk with half the total.
 */
#include "geo/vector_geometry/line_interpolation.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>
#include <nlohmann/json.hpp>

#include "geo/spheroid/geodesic.hpp"
#include "geo/vector_geometry/crs_classification.hpp"
#include "geo/vector_geometry/measure_limits.hpp"
#include "geo/vector_geometry/measurement.hpp"
#include "geo/vector_geometry/normalized_input.hpp"
#include "geo/vector_geometry/point_result.hpp"
#include "geo/vector_geometry/result_values.hpp"
#include "vector/geometry/antimeridian.hpp"
#include "vector/geometry/structural_check.hpp"

namespace qv::geo::vector_geometry {

namespace {

using nlohmann::json;
namespace geometry = vector::geometry;
using geometry::Coord;
using Lines = std::span<const std::span<const Coord>>;

// One segment: its length and the point a given distance along it.
class Segment {
public:
    // The geodesic solver takes latitude before longitude, hence y before x. The starting azimuth
    // is kept because at() needs it to travel from a_; a planar segment leaves it at 0.
    Segment(const Coord& a, const Coord& b, bool geographic) : a_(a), b_(b), geographic_(geographic) {
        if (geographic) {
            const geo::spheroid::GeodesicInverse inverse = geo::spheroid::Geodesic::wgs84().inverse(a.y, a.x, b.y, b.x);
            length_ = inverse.s12;
            azimuth_ = inverse.azi1;
        } else {
            length_ = std::hypot(b.x - a.x, b.y - a.y);
        }
    }

    double length() const { return length_; }

    // The planar branch divides by the length, so callers must pass over segments of no length
    // first. From (0, 0) to (3, 4) the length is 5, and s = 2.5 gives f = 0.5 and the point (1.5,
    // 2).
    Coord at(double s) const {
        if (geographic_) {
            const geo::spheroid::GeodesicDirect end = geo::spheroid::Geodesic::wgs84().direct(a_.y, a_.x, azimuth_, s);
            return {end.lon2, end.lat2};
        }
        const double f = s / length_;
        return {a_.x + (b_.x - a_.x) * f, a_.y + (b_.y - a_.y) * f};
    }

private:
    Coord a_;
    Coord b_;
    bool geographic_;
    double length_ = 0.0;
    double azimuth_ = 0.0;
};

// The total length, which must be positive. A latitude beyond the poles
// makes a geodesic length NaN: refused, or the walk would never reach its
// target and answer with the last position whatever was asked.
gis::GisResult<double> walkable_length(Lines lines, bool geographic) {
    const double total = total_line_length(lines, geographic);
    auto finite = finite_value(total);
    if (!finite.ok()) return gis::fail(std::move(finite).error());
    // A NaN total compares false here, so this test can't stand in for the finite check before it.
    if (total <= kNegligibleMeasure) {
        return gis::fail(gis::GisError::invalid_geometry("invalid_geometry: line length must be positive"));
    }
    return total;
}

}  // namespace

// The views borrow the geometry's positions. A MultiLineString without lines succeeds with no
// views; walkable_length then refuses it because its total is 0.
gis::GisResult<LineViews> lines_for_interpolation(const geometry::Geometry& g) {
    if (const auto* line = g.get_if<geometry::LineStringGeometry>()) return LineViews{line->positions};
    if (const auto* multi = g.get_if<geometry::MultiLineStringGeometry>()) {
        return LineViews(multi->lines.begin(), multi->lines.end());
    }
    if (g.get_if<geometry::EmptyGeometry>()) return gis::fail(empty_geometry_error());
    return gis::fail(gis::GisError::invalid_geometry(
        "unsupported_geometry_type: interpolate_line requires LineString or MultiLineString, got " +
        std::string(g.type_name())));
}

double total_line_length(Lines lines, bool geographic) {
    double total = 0.0;
    for (std::span<const Coord> line : lines) total += line_length(line, geographic);
    return total;
}

// With a total of 80, a normalized 0.25 becomes 20, while a plain 20 stays 20.
gis::GisResult<double> normalized_target_distance(bool normalized, double distance, double total) {
    if (normalized) {
        if (distance > 1.0) {
            return gis::fail(gis::GisError::invalid_argument("invalid_argument: normalized distance must be in [0.0, 1.0]"));
        }
        return distance * total;
    }
    if (distance > total + kNegligibleMeasure) {
        return gis::fail(gis::GisError::invalid_argument("invalid_argument: distance exceeds line length"));
    }
    return std::min(distance, total);
}

// For lines (0,0)-(3,0) and (10,0)-(14,0) with target 5, the first segment brings the walk to 3,
// and the second is entered 2 along, giving (12, 0).
gis::GisResult<Coord> interpolate_lines(Lines lines, bool geographic, double target) {
    const auto first = std::find_if(lines.begin(), lines.end(), [](auto line) { return !line.empty(); });
    if (first == lines.end()) return gis::fail(empty_geometry_error());
    // A non-empty line was found from the front, so this search from the back must find one too
    // and needs no check.
    const auto last = std::find_if(lines.rbegin(), lines.rend(), [](auto line) { return !line.empty(); });
    if (target <= kNegligibleMeasure) return first->front();
    if (target >= total_line_length(lines, geographic) - kNegligibleMeasure) return last->back();

    double walked = 0.0;
    for (std::span<const Coord> line : lines) {
        for (std::size_t i = 1; i < line.size(); ++i) {
            const Segment segment(line[i - 1], line[i], geographic);
            // Keeps at() from dividing by zero on repeated positions.
            if (segment.length() <= kNegligibleMeasure) continue;
            // Because of >=, a target exactly on a vertex belongs to the segment ending there: in
            // the example above, target 3 gives (3, 0), not the next line's start (10, 0).
            if (walked + segment.length() >= target) return segment.at(target - walked);
            walked += segment.length();
        }
    }
    // Rounding in the sum can leave the target just past the walk.
    return last->back();
}

gis::GisResult<Coord> representative_for_lines(Lines lines, bool geographic) {
    auto total = walkable_length(lines, geographic);
    if (!total.ok()) return gis::fail(std::move(total).error());
    return interpolate_lines(lines, geographic, total.value() / 2.0);
}

gis::GisResult<void> require_valid_geometry(const geometry::Geometry& g) {
    geometry::Validity validity = geometry::validate_parsed_geometry(g);
    if (validity.valid()) return {};
    std::string reason = validity.reason->empty() ? "invalid_geometry: invalid geometry" : std::move(*validity.reason);
    return gis::fail(gis::GisError::invalid_geometry(std::move(reason)));
}

gis::GisResult<json> interpolate_line_value(const json& value, double distance, bool normalized,
                                            const std::optional<geo::crs::CrsSpec>& explicit_crs) {
    // NaN would pass the sign test below, so it has to be refused separately. Both tests come
    // before parsing, and normalized_target_distance relies on them.
    if (!std::isfinite(distance)) {
        return gis::fail(gis::GisError::invalid_argument("invalid_argument: distance must be finite"));
    }
    if (distance < 0.0) return gis::fail(gis::GisError::invalid_argument("invalid_argument: distance must be non-negative"));

    auto normalized_input = normalize_input(value, false);
    if (!normalized_input.ok()) return gis::fail(std::move(normalized_input).error());
    NormalizedInput& input = normalized_input.value();
    // With FeatureCollections refused, a successful normalize_input holds exactly one geometry, so
    // front() is valid.
    auto valid = require_valid_geometry(input.geometries.front());
    if (!valid.ok()) return gis::fail(std::move(valid).error());
    auto geographic = resolve_geographic(input, explicit_crs);
    if (!geographic.ok()) return gis::fail(std::move(geographic).error());

    // This vector must outlive the views taken from it below, since they point into its
    // geometries.
    const std::vector<geometry::Geometry> copies =
        dateline_normalized(std::span(input.geometries).first(1), geographic.value());
    auto lines = lines_for_interpolation(copies.front());
    if (!lines.ok()) return gis::fail(std::move(lines).error());
    auto total = walkable_length(lines.value(), geographic.value());
    if (!total.ok()) return gis::fail(std::move(total).error());
    auto target = normalized_target_distance(normalized, distance, total.value());
    if (!target.ok()) return gis::fail(std::move(target).error());
    auto point = interpolate_lines(lines.value(), geographic.value(), target.value());
    if (!point.ok()) return gis::fail(std::move(point).error());
    Coord at = point.value();
    // Only a geographic x is a longitude; a projected x must stay as computed.
    if (geographic.value()) at.x = geometry::wrap_longitude(at.x);

    auto out = point_result("interpolate_line", input, at);
    if (!out.ok()) return out;
    out.value()["distance"] = distance;
    out.value()["normalized"] = normalized;
    return out;
}

}  // namespace qv::geo::vector_geometry
