// Intersecting two polygon layers: one output feature for every pair of a
// left and a right feature whose geometries share an area, in left-major
// order, carrying the properties of both.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "geo/gis/gis_error.hpp"
#include "geo/vector_clip/intersection_feature.hpp"

namespace qv::geo::vector_clip {

// The suffixes callers get when they name none.
SuffixPair default_suffixes();

// `left` and `right` as resolve_clip_source takes them (resolved in this
// order), in equivalent CRSs (else CrsMismatch "crs_mismatch: left CRS
// {left} does not match right CRS {right}"). Either side without features
// gives an empty result with changed false, nothing validated; otherwise
// every geometry must be a valid Polygon or MultiPolygon before any pair
// is computed. The intersect result document, or the first error.
gis::GisResult<nlohmann::json> intersect_vectors_value(const nlohmann::json& left, const nlohmann::json& right,
                                                       const SuffixPair& suffixes);

}  // namespace qv::geo::vector_clip
