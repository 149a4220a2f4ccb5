// Features handed to a reprojection normalised as the reader normalises
// them, with one difference of kind: a feature the normaliser refuses as
// invalid geometry is an InvalidGeometry failure here, as in every vector
// operation that takes features from memory, not an argument error.
#pragma once

#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "geo/gis/gis_error.hpp"

namespace qv::geo::vector_reproject {

// normalize_feature, with its InvalidArgument refusals whose message holds
// "invalid_geometry" turned into InvalidGeometry of the same message.
gis::GisResult<nlohmann::json> normalize_reproject_feature(nlohmann::json value);

// The features of a document. A FeatureCollection, or an object without a
// "type" text that has "features": the "features" member must be an array
// (InvalidGeometry "invalid_geometry: FeatureCollection requires a features
// array"), each element normalised as above, the first failure ending the
// walk. Anything else (a Feature, a bare geometry, a type-less object
// without "features") is the reader's normalize_features, unchanged.
gis::GisResult<std::vector<nlohmann::json>> normalize_reproject_features(nlohmann::json document);

}  // namespace qv::geo::vector_reproject
