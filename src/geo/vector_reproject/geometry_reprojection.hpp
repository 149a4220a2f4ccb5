// One GeoJSON geometry moved into another CRS: its coordinates position by
// position, the members of a GeometryCollection one by one, its "bbox"
// rewritten to the new extent; every other member (a "crs", foreign
// members) copied as it was. Null and empty geometries pass unchanged and
// are noted once per warning list.
#pragma once

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "geo/crs/crs_spec.hpp"
#include "geo/crs/prepared_transform.hpp"
#include "geo/gis/affine_transform.hpp"
#include "geo/gis/gis_error.hpp"
#include "geo/gis/raster_warning.hpp"

namespace qv::geo::vector_reproject {

// The new geometry. Null stays null and adds "empty_geometry" to the
// warnings unless one is there already, as does an empty "coordinates"
// (or "geometries") array, or "coordinates" that is not an array, both kept
// as they are. Refusals, kind InvalidGeometry: "invalid_geometry: geometry
// must be an object", "... geometry requires a type string", "...
// GeometryCollection requires a geometries array", "... geometry requires
// coordinates", "... unsupported geometry type {type}" (quoted), and those
// of the coordinate walk; the transform's own unchanged.
gis::GisResult<nlohmann::json> reproject_geometry(const nlohmann::json& geometry, const geo::crs::CrsSpec& source,
                                                  const geo::crs::CrsSpec& target, std::vector<gis::RasterWarning>& warnings);

// The same with the CRS pair prepared once by the caller.
gis::GisResult<nlohmann::json> reproject_geometry(const nlohmann::json& geometry, const geo::crs::PreparedTransform& transform,
                                                  std::vector<gis::RasterWarning>& warnings);

// A new geometry with the extent of its positions (none for null and empty
// geometries), found on the way so the caller need not walk it again.
struct ReprojectedGeometry {
    nlohmann::json value;
    std::optional<gis::Bounds> bounds;
};
gis::GisResult<ReprojectedGeometry> reproject_geometry_with_bounds(const nlohmann::json& geometry,
                                                                   const geo::crs::PreparedTransform& transform,
                                                                   std::vector<gis::RasterWarning>& warnings);

}  // namespace qv::geo::vector_reproject
