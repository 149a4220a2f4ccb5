// Which CRS a vector source's coordinates are read in before they are
// moved: what its metadata says, checked against the CRS its GeoJSON
// document declares and against the one the caller names. Sources that
// disagree fail rather than one silently winning, since a wrong source CRS
// would move every coordinate to a plausible but wrong place.
#pragma once

#include <optional>

#include "geo/crs/crs_spec.hpp"
#include "geo/gis/gis_error.hpp"

namespace qv::geo::vector_reproject {

// The metadata record's CRS and the document's: whichever is present;
// both, when equivalent, the record's; otherwise CrsMismatch "CrsMismatch:
// input info CRS {info} conflicts with GeoJSON CRS {declared}" with their
// canonical labels (the error of a label that cannot be made instead).
gis::GisResult<std::optional<geo::crs::CrsSpec>> reprojection_metadata_crs(std::optional<geo::crs::CrsSpec> info_crs,
                                                                 std::optional<geo::crs::CrsSpec> declared_crs);

// The caller's CRS whenever given, provided it is equivalent to the
// metadata's (else CrsMismatch "CrsMismatch: explicit src_crs {explicit}
// conflicts with input CRS metadata {metadata}"); without it the
// metadata's; with neither MissingCrs "missing_crs: vector source has no
// CRS metadata; provide src_crs".
gis::GisResult<geo::crs::CrsSpec> reprojection_source_crs(std::optional<geo::crs::CrsSpec> metadata_crs,
                                                std::optional<geo::crs::CrsSpec> explicit_crs);

}  // namespace qv::geo::vector_reproject
