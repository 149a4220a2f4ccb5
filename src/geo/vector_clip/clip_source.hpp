// One input of clip or intersect made uniform: a GeoJSON file, a
// FeatureCollection document, or the result of an earlier vector operation
// (a collection carrying an "info" record). The record keeps the features
// and CRS the operation works on and the metadata its result inherits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "geo/crs/crs_spec.hpp"
#include "geo/gis/gis_error.hpp"

namespace qv::geo::vector_clip {

struct ClipSourceData {
    geo::crs::CrsSpec crs;  // always known: a source without one is refused
    std::vector<nlohmann::json> features;  // normalised, in source order
    std::string path;                      // empty when unknown
    std::string driver;                    // default_driver_name() when unknown
    std::optional<std::string> layer_name;
    std::uint32_t layer_count = 1;
};

// The driver a vector record names when nothing says otherwise.
std::string default_driver_name();

// A string is a path read whole with read_vector (its errors are the
// result). An object is accepted when its "type" is "FeatureCollection" or
// when it has "features"; its "features" array is normalised (refusals
// naming invalid geometry as InvalidGeometry), and its CRS is the one its
// "info" record, its "crs" member and its features' "info" records agree
// on. Without any: MissingCrs "missing_crs: vector source has no CRS
// metadata". Other objects: InvalidGeometry "invalid_geometry: clip_vector
// source must be a FeatureCollection"; other values: "invalid_geometry:
// clip_vector source must be a path or FeatureCollection" (intersect
// reports the same texts).
gis::GisResult<ClipSourceData> resolve_clip_source(const nlohmann::json& value);

}  // namespace qv::geo::vector_clip
