// Total areas and lengths of geometries: planar in the units of a projected
// CRS, geodesic on WGS 84 (metres, square metres) for longitude/latitude.
// Lines add their length; polygons add their area and their perimeter (all
// rings); points add nothing.
#pragma once

#include <span>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "geo/crs/crs_spec.hpp"
#include "geo/gis/gis_error.hpp"
#include "vector/geometry/geometry.hpp"

namespace qv::geo::vector_geometry {

struct MeasureTotals {
    double area = 0.0;
    double length = 0.0;
    bool has_area = false;    // some polygon was measured
    bool has_length = false;  // some line or polygon was measured
};

// Adds the geometry's contribution to the totals. Empty, and an empty
// GeometryCollection, fail ("empty_geometry: geometry is empty"), as does a
// ring measured by measured_polygon.
gis::GisResult<void> accumulate_measure(const vector::geometry::Geometry& geometry, bool geographic,
                                        MeasureTotals& totals);

struct PolygonMeasure {
    double area = 0.0;       // exterior minus holes, never negative
    double perimeter = 0.0;  // every ring
};

// A ring of fewer than two positions, or whose area is at most 1e-12,
// fails ("invalid_geometry: polygon ring has zero area"). Geodesic rings
// are closed if they are not, and may enclose a pole or cross the
// antimeridian; no rings give zero area and perimeter. A geodesic ring
// that goes round a pole encloses the side on its left (GeographicLib's
// rule: eastward round the north pole holds the north pole, and may be
// more than half the Earth); any other ring the smaller side, whichever way
// it runs.
gis::GisResult<PolygonMeasure> measured_polygon(const vector::geometry::PolygonRings& rings, bool geographic);

// The sum of the geodesic distances on WGS 84 between consecutive positions
// (x = longitude, y = latitude, degrees), in metres; 0 for fewer than two.
double geodesic_line_length(std::span<const vector::geometry::Coord> positions);

// Geodesic when geographic, else the planar length.
double line_length(std::span<const vector::geometry::Coord> positions, bool geographic);

// The result of geometry_measure: {"area", "length", "operation",
// "units"}. The CRS is classified first, then the metric names ("area",
// "length"; any other is "unsupported_option: unsupported metric {name}"
// with the name quoted) are checked, then the input (geometry, Feature or
// FeatureCollection) is read and validated. An area or length is null
// when not asked for or when nothing contributed to it.
gis::GisResult<nlohmann::json> geometry_measure_value(const nlohmann::json& value, const geo::crs::CrsSpec& crs,
                                                      std::span<const std::string> metrics);

}  // namespace qv::geo::vector_geometry
