// A list of GeoJSON features moved from one CRS into another: each
// feature's geometry and "bbox", every other member ("id", "properties",
// foreign members) kept as it was, with the warnings of the move and the
// extent of the result.
#pragma once

#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "geo/crs/crs_spec.hpp"
#include "geo/gis/affine_transform.hpp"
#include "geo/gis/gis_error.hpp"
#include "geo/gis/raster_warning.hpp"

namespace qv::geo::vector_reproject {

struct ReprojectedFeatures {
    std::vector<nlohmann::json> features;  // in source order, one per input feature
    std::optional<gis::Bounds> bounds;          // of every new geometry; none when none has positions
    std::vector<gis::RasterWarning> warnings;   // in the order they arose
};

// Every feature must be an object ("invalid_geometry: feature must be an
// object") whose "type" is "Feature" ("invalid_geometry: features must be
// Feature objects"); a missing "geometry" becomes null. No features gives
// the single warning "empty_feature_set"; otherwise the datum steps of the
// pair follow the geometries' warnings (a pair without a built-in datum
// definition adds none). Even equal CRSs move every position through the
// transform. The first failure ends the walk and nothing of it is kept.
gis::GisResult<ReprojectedFeatures> reproject_features(std::vector<nlohmann::json> features, const geo::crs::CrsSpec& source,
                                                       const geo::crs::CrsSpec& target);

}  // namespace qv::geo::vector_reproject
