// The vector side of a burn: a GeoJSON value's features and the one CRS its
// metadata names.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "geo/crs/crs_spec.hpp"
#include "geo/gis/gis_error.hpp"

namespace qv::geo::rasterize {

struct VectorSource {
    geo::crs::CrsSpec crs;
    std::vector<nlohmann::json> features;  // normalised Feature objects, in source order
};

// The features of a FeatureCollection, a Feature or a bare geometry (the
// normaliser's refusals re-kinded InvalidGeometry; none at all is
// "empty_feature_set: vector source has zero features"), and the CRS that
// the "crs_authority"/"crs_wkt" of an "info" member and a legacy "crs" member
// agree on ("crs_mismatch: source CRS EPSG:4326 conflicts with EPSG:3857"
// when they differ; MissingCrs "missing_crs: vector source has no CRS
// metadata" when neither names one).
gis::GisResult<VectorSource> resolve_vector_source(const nlohmann::json& source);
// The same, a FeatureCollection's features moved out of `source` rather
// than copied (its other members are left as they were).
gis::GisResult<VectorSource> resolve_vector_source(nlohmann::json&& source);

}  // namespace qv::geo::rasterize
