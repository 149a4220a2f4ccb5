// The CRS a clip region is given in: what the clip geometry records (an
// "info" record, a GeoJSON "crs" member) and what the caller names, which
// must agree. A region without any CRS is refused rather than assumed to
// be in the source's, since a wrong guess clips the wrong place.
#pragma once

#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "geo/crs/crs_spec.hpp"
#include "geo/gis/gis_error.hpp"
#include "geo/vector_crs/vector_crs.hpp"

namespace qv::geo::vector_clip {

// The caller's clip CRS as a JSON value: null or none gives none; a
// non-negative integer is an EPSG code, a string is parsed as a CRS name,
// an object is built from its "name" and "code" (read as text; missing
// or null: InvalidCrs "invalid_crs: CRS dict requires name", then "...
// requires code"). A negative integer is "invalid_crs: EPSG code must be
// non-negative"; anything else (a float, 4326.0 included, a boolean, an
// array) "invalid_crs: CRS must be a string, integer, dict, or None".
vector_crs::OptionalCrs clip_crs_argument(const std::optional<nlohmann::json>& argument);

// The clip geometry's recorded CRS merged with the argument's under the
// label "clip"; with neither MissingCrs "missing_crs: clip geometry has no
// CRS metadata; provide clip_crs".
gis::GisResult<geo::crs::CrsSpec> resolve_clip_crs(const nlohmann::json& clip_geometry,
                                         const std::optional<nlohmann::json>& argument);

}  // namespace qv::geo::vector_clip
