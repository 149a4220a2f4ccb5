/*
 * Walks nested coordinate arrays down to a depth fixed by the geometry type and transforms the
 * position found at each end. The type name gives the depth, the recursive walk rebuilds the
 * arrays level by level, and the position step checks and moves x and y. The functions keep no
 * state and leave their input unchanged, so a failure at any level returns an error and no partial
 * array. The overloads taking a CRS pair prepare the transform and forward to the others.
 */
#include "geo/vector_reproject/position_reprojection.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <nlohmann/json.hpp>

#include "foundation/util/debug_text.hpp"

namespace qv::geo::vector_reproject {

namespace {

using nlohmann::json;

gis::GisError invalid_position(const char* message) { return gis::GisError::invalid_geometry(message); }

// The coordinate as a double, or the refusal naming its axis.
gis::GisResult<double> position_coordinate(const json& value, const char* axis) {
    if (!value.is_number()) {
        return gis::fail(gis::GisError::invalid_geometry(std::string("invalid_geometry: coordinate ") + axis + " must be numeric"));
    }
    // Integers are widened to double here, so one beyond 2^53 may be rounded before it is
    // transformed.
    const double v = value.get<double>();
    if (!std::isfinite(v)) {
        return gis::fail(gis::GisError::invalid_geometry(std::string("invalid_geometry: coordinate ") + axis + " must be finite"));
    }
    return v;
}

}  // namespace

// The depth counts the arrays around a position, not the position's own array. A Polygon gives 2:
// the list of rings, then the list of positions in a ring.
std::optional<std::size_t> coordinate_depth(std::string_view type) {
    // Zero is a real answer, distinct from none; callers must test whether the optional holds a
    // value, not whether the number is nonzero.
    if (type == "Point") return 0;
    if (type == "LineString" || type == "MultiPoint") return 1;
    if (type == "Polygon" || type == "MultiLineString") return 2;
    if (type == "MultiPolygon") return 3;
    return std::nullopt;
}

gis::GisError unsupported_geometry_type(std::string_view type) {
    return gis::GisError::invalid_geometry("invalid_geometry: unsupported geometry type " + foundation::util::debug_quote(type));
}

gis::GisResult<json> reproject_position(const json& position, const geo::crs::PreparedTransform& transform) {
    if (!position.is_array()) return gis::fail(invalid_position("invalid_geometry: position must be an array"));
    if (position.size() < 2) return gis::fail(invalid_position("invalid_geometry: position requires at least x and y"));
    // x is checked in full before y is looked at, so a position with two bad coordinates is
    // reported for x.
    const auto x = position_coordinate(position[0], "x");
    if (!x.ok()) return gis::fail(x.error());
    const auto y = position_coordinate(position[1], "y");
    if (!y.ok()) return gis::fail(y.error());
    auto moved = transform.apply(x.value(), y.value());
    if (!moved.ok()) return gis::fail(std::move(moved).error());
    // Finite input does not ensure finite output, so the result is tested again before it is
    // written into the JSON.
    if (!std::isfinite(moved->x) || !std::isfinite(moved->y)) {
        return gis::fail(invalid_position("invalid_geometry: transformed coordinate is not finite"));
    }
    // Starting from a copy keeps the tail: [10, 20, 300] gets a new x and y, and 300 stays at
    // index 2.
    json out = position;
    out[0] = moved->x;
    out[1] = moved->y;
    return out;
}

gis::GisResult<json> reproject_position_nested(const json& coordinates, std::size_t depth,
                                               const geo::crs::PreparedTransform& transform) {
    // Tested first, so `depth - 1` below cannot wrap around, and an empty position is reported as
    // lacking x and y instead of as an empty nested array.
    if (depth == 0) return reproject_position(coordinates, transform);
    if (!coordinates.is_array()) {
        return gis::fail(invalid_position("invalid_geometry: coordinate nesting does not match geometry type"));
    }
    if (coordinates.empty()) {
        return gis::fail(invalid_position("invalid_geometry: nested coordinate arrays must not be empty"));
    }
    // Each level must be an array, so the recursion ends at the value's own
    // nesting, which the JSON readers bound, whatever depth is asked for.
    json out = json::array();
    // Reserved through the underlying array, as json has no reserve of its own. `out` must already
    // be an array, or get_ref would throw.
    out.get_ref<json::array_t&>().reserve(coordinates.size());
    for (const json& element : coordinates) {
        auto moved = reproject_position_nested(element, depth - 1, transform);
        // The error passes up through each level as it is, so the caller sees the message of the
        // position or array that failed.
        if (!moved.ok()) return moved;
        out.push_back(std::move(moved).value());
    }
    return out;
}

// An empty outer array is an error here, even for a LineString. A caller that wants to accept
// empty geometries has to catch them before this call.
gis::GisResult<json> reproject_coordinates_for_geometry_type(std::string_view type, const json& coordinates,
                                                             const geo::crs::PreparedTransform& transform) {
    const auto depth = coordinate_depth(type);
    if (!depth) return gis::fail(unsupported_geometry_type(type));
    return reproject_position_nested(coordinates, *depth, transform);
}

gis::GisResult<json> reproject_position(const json& position, const geo::crs::CrsSpec& source, const geo::crs::CrsSpec& target) {
    return reproject_position(position, geo::crs::PreparedTransform::prepare(source, target));
}

// The pair is prepared once, before the recursion, and shared by all positions below.
gis::GisResult<json> reproject_position_nested(const json& coordinates, std::size_t depth, const geo::crs::CrsSpec& source,
                                               const geo::crs::CrsSpec& target) {
    return reproject_position_nested(coordinates, depth, geo::crs::PreparedTransform::prepare(source, target));
}

gis::GisResult<json> reproject_coordinates_for_geometry_type(std::string_view type, const json& coordinates,
                                                             const geo::crs::CrsSpec& source, const geo::crs::CrsSpec& target) {
    return reproject_coordinates_for_geometry_type(type, coordinates, geo::crs::PreparedTransform::prepare(source, target));
}

}  // namespace qv::geo::vector_reproject
