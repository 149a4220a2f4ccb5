// The burn loop's own reader of polygon coordinates: positions are kept
// exactly as read and rings are neither closed nor reoriented, so the cell
// tests see the edges the caller wrote. It reads only what burning needs
// and is independent of the geometry model (and of its messages).
#pragma once

#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "geo/gis/gis_error.hpp"

namespace qv::geo::rasterize {

struct EnginePoint {
    double x = 0;
    double y = 0;
};
// Consecutive positions are the ring's edges; a last position that differs
// from the first leaves the ring without its closing edge.
using EngineRing = std::vector<EnginePoint>;
// The exterior first, then the holes.
using EnginePolygon = std::vector<EngineRing>;

// Polygons read before the burn by a caller that holds the features in
// another form than JSON (a binding's lists of floats), so that millions of
// positions need not become JSON values first. Entry i, when not empty, is
// feature i's geometry, read as parse_polygon_coordinates reads it (one
// polygon for a Polygon, one per part for a MultiPolygon); the document's
// geometry then carries its type and may leave its "coordinates" out. Only
// coordinates that the reader accepts may be handed over this way.
using ReadGeometries = std::vector<std::vector<EnginePolygon>>;

// An array of at least two numbers (further ones, z or m, are not read),
// both finite. Errors are InvalidGeometry, checked in this order: "position
// must be an array", "position requires x and y", "x coordinate must be
// numeric", "y coordinate must be numeric", "coordinates must be finite".
gis::GisResult<EnginePoint> parse_point(const nlohmann::json& value);
// An array of at least four positions ("polygon ring must be an array",
// "polygon ring must contain at least four positions").
gis::GisResult<EngineRing> parse_ring(const nlohmann::json& value);
// A Polygon's coordinates: a non-empty array of rings ("Polygon coordinates
// must be an array", "empty_geometry: geometry is empty").
gis::GisResult<EnginePolygon> parse_polygon_coordinates(const nlohmann::json& value);

}  // namespace qv::geo::rasterize
