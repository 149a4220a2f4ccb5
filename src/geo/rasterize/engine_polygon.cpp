/*
 * Reads JSON coordinate arrays into polygons through three nested readers: the polygon reader
 * calls the ring reader, which calls the point reader. The first failure ends the whole read and
 * its error is passed up unchanged, so no partial polygon is returned and the message does not
 * tell which ring or position failed.
 */
#include "geo/rasterize/engine_polygon.hpp"

#include <cmath>
#include <string>
#include <nlohmann/json.hpp>

namespace qv::geo::rasterize {

namespace {

Unexpected<gis::GisError> invalid(const char* what) {
    return gis::fail(gis::GisError::invalid_geometry(std::string("invalid_geometry: ") + what));
}

}  // namespace

gis::GisResult<EnginePoint> parse_point(const nlohmann::json& value) {
    if (!value.is_array()) return invalid("position must be an array");
    // Must come before the indexing below: reading past the end of a const JSON array is
    // undefined.
    if (value.size() < 2) return invalid("position requires x and y");
    if (!value[0].is_number()) return invalid("x coordinate must be numeric");
    if (!value[1].is_number()) return invalid("y coordinate must be numeric");
    const EnginePoint point{value[0].get<double>(), value[1].get<double>()};
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) return invalid("coordinates must be finite");
    return point;
}

gis::GisResult<EngineRing> parse_ring(const nlohmann::json& value) {
    if (!value.is_array()) return invalid("polygon ring must be an array");
    // Counts positions only: a triangle written A, B, C, A passes, A, B, C fails, and an open A,
    // B, C, D passes.
    if (value.size() < 4) return invalid("polygon ring must contain at least four positions");
    EngineRing ring;
    ring.reserve(value.size());
    for (const auto& position : value) {
        auto point = parse_point(position);
        if (!point) return gis::fail(std::move(point).error());
        ring.push_back(*point);
    }
    return ring;
}

gis::GisResult<EnginePolygon> parse_polygon_coordinates(const nlohmann::json& value) {
    if (!value.is_array()) return invalid("Polygon coordinates must be an array");
    // Built without invalid(), which would put its own prefix first.
    if (value.empty()) return gis::fail(gis::GisError::invalid_geometry("empty_geometry: geometry is empty"));
    EnginePolygon polygon;
    polygon.reserve(value.size());
    for (const auto& ring_value : value) {
        auto ring = parse_ring(ring_value);
        if (!ring) return gis::fail(std::move(ring).error());
        polygon.push_back(std::move(*ring));
    }
    return polygon;
}

}  // namespace qv::geo::rasterize
