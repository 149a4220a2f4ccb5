// GeoJSON documents as lists of features: every vector operation works on
// Feature objects whose "properties" is an object and whose "geometry" is
// present (null when the document had none), whatever form the document
// took (a FeatureCollection, one Feature or a bare geometry).
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "geo/gis/gis_error.hpp"

namespace qv::geo::vector_read {

// A copy of a Feature object with "properties" {} when missing or not an
// object and "geometry" null when missing; other members kept. Refusals
// (InvalidArgument): "invalid_geometry: feature must be an object" and
// "invalid_geometry: features array entries must be Feature objects".
gis::GisResult<nlohmann::json> normalize_feature(const nlohmann::json& value);
gis::GisResult<nlohmann::json> normalize_feature(nlohmann::json&& value);

// The document's features in order: a "Feature" gives itself, a
// "FeatureCollection" each element of its "features" array (else
// "invalid_geometry: FeatureCollection requires a features array"), any
// other type string one Feature whose geometry is the whole document. A
// document without a "type" string: "invalid_geometry: GeoJSON object
// requires a type string". All refusals are InvalidArgument; the first
// failing feature ends the walk. The rvalue form moves the features out
// instead of copying them.
gis::GisResult<std::vector<nlohmann::json>> normalize_features(const nlohmann::json& document);
gis::GisResult<std::vector<nlohmann::json>> normalize_features(nlohmann::json&& document);

// The vector operations that take documents report a refusal naming
// invalid geometry as one (kind InvalidGeometry, same message), where the
// normaliser calls it a bad argument; other errors pass unchanged.
gis::GisError normalizer_refusal_as_geometry_error(gis::GisError error);

}  // namespace qv::geo::vector_read
