// The result documents of clip and intersect: a FeatureCollection with the
// metadata record of its features, the operation record and the warnings,
// which any vector operation takes back as a source.
#pragma once

#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "geo/gis/raster_warning.hpp"
#include "geo/vector_clip/clip_source.hpp"
#include "geo/vector_info/vector_info.hpp"

namespace qv::geo::vector_clip {

// The source's path, driver, layer name, layer count and CRS; the output
// features' geometry type, count, schema and bounds (georeferenced exactly
// when there are bounds); the warnings given.
vector_info::VectorInfo clip_vector_info(const ClipSourceData& source, const std::vector<nlohmann::json>& features,
                                         std::vector<gis::RasterWarning> warnings);

// {"features", "info", "operation", "type": "FeatureCollection",
// "warnings"}, the operation named "clip_vector" and counting the source's
// features as its input; the warnings appear alike in all three places.
nlohmann::json clip_result_value(const ClipSourceData& source, std::vector<nlohmann::json> features,
                                 std::vector<gis::RasterWarning> warnings, bool changed);

// The same document for "intersect_vectors": the record inherits the left
// source's metadata, the input counts both sides and its type reads
// "{left type}+{right type}".
nlohmann::json intersect_result_value(const ClipSourceData& left, const std::vector<nlohmann::json>& right_features,
                                      std::vector<nlohmann::json> features, std::vector<gis::RasterWarning> warnings,
                                      bool changed);

}  // namespace qv::geo::vector_clip
