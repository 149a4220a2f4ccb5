// Clipping a polygon layer by a polygonal region: every feature keeps the
// part of its geometry inside the region, exactly, and features left with
// nothing are dropped. The region and the layer must be in one CRS; in
// WGS 84 longitude/latitude both may cross the antimeridian.
#pragma once

#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "geo/gis/gis_error.hpp"

namespace qv::geo::vector_clip {

// `source` as resolve_clip_source takes it; `clip_geometry` a geometry,
// Feature or FeatureCollection of Polygons and MultiPolygons (several are
// unioned into one region); `clip_crs` as clip_crs_argument takes it. The
// clip result document, or the first error: the source's, the clip CRS's,
// CrsMismatch "crs_mismatch: source CRS {source} does not match clip CRS
// {clip}", the region's refusals (InvalidGeometry "unsupported_geometry_type:
// clip_vector supports Polygon and MultiPolygon, got {type}" among them),
// a feature without "geometry" and the refusals of the intersections.
// A source without features gives an empty result with changed false
// before the region is even read.
gis::GisResult<nlohmann::json> clip_vector_value(const nlohmann::json& source, const nlohmann::json& clip_geometry,
                                                 const std::optional<nlohmann::json>& clip_crs);

}  // namespace qv::geo::vector_clip
