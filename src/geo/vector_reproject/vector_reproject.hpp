// A whole vector source moved into another CRS: a local GeoJSON file, or
// features a caller has already read with the metadata record and the
// document CRS that came with them. The source CRS is settled first (see
// source_crs.hpp), then every feature is moved, and the result carries a
// fresh metadata record of the output in the target CRS. Either a complete
// result or the first error; nothing is kept between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "geo/crs/crs_spec.hpp"
#include "geo/gis/affine_transform.hpp"
#include "geo/gis/gis_error.hpp"
#include "geo/gis/raster_warning.hpp"
#include "geo/vector_info/vector_info.hpp"

namespace qv::geo::vector_reproject {

// Features already in memory.
struct VectorReprojectData {
    // The record describing them, when they came with one.
    std::optional<vector_info::VectorInfo> info;
    // The CRS their GeoJSON document declared.
    std::optional<geo::crs::CrsSpec> document_crs;
    // One per feature, in source order; each is normalised on the way in.
    std::vector<nlohmann::json> features;
};

// A path names a local GeoJSON file, read whole.
using VectorReprojectSource = std::variant<std::string, VectorReprojectData>;

struct VectorReprojectResult {
    // Of the output: the input record's path, driver, layer name and count
    // (empty, "GeoJSON", none and 1 without one); geometry type, count,
    // schema and bounds of the new features; the target's CRS fields; the
    // warnings below. Nothing else of the input record is reused.
    vector_info::VectorInfo info;
    std::optional<gis::Bounds> bounds;  // the same as info.bounds
    geo::crs::CrsSpec src_crs;          // the one the positions were read in
    geo::crs::CrsSpec dst_crs;
    std::vector<nlohmann::json> features;  // one per input feature, in order
    // "empty_feature_set" for no features, "empty_geometry" once for null
    // and empty geometries, the datum steps of the pair; the input's own
    // warnings are not carried over.
    std::vector<gis::RasterWarning> warnings;
    std::uint64_t feature_count = 0;
};

// The read's failure, a feature that does not normalise (kind
// InvalidGeometry where the normaliser's InvalidArgument names invalid
// geometry), the CRS decisions' refusals, and the walk's refusals (see
// feature_reprojection.hpp) are the result.
gis::GisResult<VectorReprojectResult> reproject_vector(VectorReprojectSource source, geo::crs::CrsSpec dst_crs,
                                                       std::optional<geo::crs::CrsSpec> src_crs = std::nullopt);

}  // namespace qv::geo::vector_reproject
