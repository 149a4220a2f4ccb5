// The check that two inputs of one operation are in the same CRS: clip's
// layer and region, intersect's two layers. Nothing is reprojected on the
// way, so different CRSs are refused.
#pragma once

#include <string_view>

#include "geo/crs/crs_spec.hpp"
#include "geo/gis/gis_error.hpp"

namespace qv::geo::vector_clip {

// Nothing when equivalent; else CrsMismatch "crs_mismatch: {first_role}
// CRS {first} does not match {second_role} CRS {second}" with their
// canonical labels (the first label's error when it cannot be made, then
// the second's).
gis::GisResult<void> require_equivalent_crs(const geo::crs::CrsSpec& first, std::string_view first_role,
                                            const geo::crs::CrsSpec& second, std::string_view second_role);

}  // namespace qv::geo::vector_clip
