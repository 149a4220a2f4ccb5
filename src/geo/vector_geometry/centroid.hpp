// The centre of mass of geometries, by their highest dimension: polygons
// weighted by area, else lines by length, else points by count, so a point
// next to a polygon does not move the polygon's centroid. Always planar in
// the coordinates given; longitude/latitude input is unwrapped across the
// antimeridian first and the result's longitude wrapped back.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include <nlohmann/json_fwd.hpp>

#include "geo/crs/crs_spec.hpp"
#include "geo/gis/gis_error.hpp"
#include "vector/geometry/geometry.hpp"

namespace qv::geo::vector_geometry {

struct CentroidTotals {
    double area = 0.0;  // polygon weights: exteriors minus holes
    // The weighted moments are about area_origin, the first position of the
    // first polygon added, so that small polygons far from (0, 0) keep
    // their precision.
    std::optional<vector::geometry::Coord> area_origin;
    double area_x = 0.0;
    double area_y = 0.0;
    double length = 0.0;  // segment lengths
    double length_x = 0.0;
    double length_y = 0.0;
    std::uint64_t point_count = 0;
    double point_x = 0.0;
    double point_y = 0.0;
};

// Adds one geometry; segments of length at most 1e-12 count for nothing.
// Empty fails ("empty_geometry: geometry is empty"), as does a polygon
// accumulate_polygon_centroid refuses.
gis::GisResult<void> accumulate_centroid(const vector::geometry::Geometry& geometry, CentroidTotals& totals);

// A ring whose area is at most 1e-12 fails ("invalid_geometry: polygon
// ring has zero area"); so does a polygon without rings or whose holes
// leave it no positive area ("invalid_geometry: polygon area must be
// positive").
gis::GisResult<void> accumulate_polygon_centroid(const vector::geometry::PolygonRings& rings, CentroidTotals& totals);

// The centroid of all the geometries together, in their own coordinates
// (a line of no length counting as the point it stays at, as GEOS counts
// it); "empty_geometry: geometry has no centroid" when nothing has a weight.
gis::GisResult<vector::geometry::Coord> centroid_for_unwrapped(std::span<const vector::geometry::Geometry> geometries);

// The result of geometry_centroid: {"geometry" (a Point), "operation"}. A
// FeatureCollection gives the centroid of all its features.
gis::GisResult<nlohmann::json> geometry_centroid_value(const nlohmann::json& value,
                                                       const std::optional<geo::crs::CrsSpec>& explicit_crs);

}  // namespace qv::geo::vector_geometry
