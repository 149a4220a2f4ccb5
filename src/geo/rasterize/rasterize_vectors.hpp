// The whole rasterisation of a vector source onto a target raster
// description: the option checks, the target grid, the vector source and
// the CRS agreement, the burn, and the description of the output. The first
// failure ends the call; nothing partial is returned.
#pragma once

#include <cstdint>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "geo/gis/gis_error.hpp"
#include "geo/gis/raster_array.hpp"
#include "geo/gis/raster_info.hpp"
#include "geo/gis/raster_warning.hpp"
#include "geo/rasterize/engine_polygon.hpp"
#include "geo/rasterize/rasterize_options.hpp"

namespace qv::geo::rasterize {

struct RasterizeResult {
    gis::RasterInfo info;             // the one-band output
    gis::RasterData samples;          // height·width of `dtype`, row-major
    std::uint32_t height = 0;
    std::uint32_t width = 0;
    gis::Coefficients transform{};
    gis::Bounds bounds;
    gis::DType dtype = gis::DType::UInt8;
    double fill = 0;
    bool all_touched = false;
    MergeAlg merge_alg = MergeAlg::Replace;
    std::uint64_t burned_pixels = 0;
    std::vector<gis::RasterWarning> warnings;  // none so far
};

// In this order: fill, value (always) and each burn value must fit the
// dtype; attribute and burn_values are mutually exclusive; burn_values must
// not be empty; the target grid; the vector source; the CRS agreement; a
// burn_values list of one entry or one per feature; the burn; the output
// description (whose nodata list must fit one band).
gis::GisResult<RasterizeResult> rasterize_vectors(const nlohmann::json& source, const gis::RasterInfo& target,
                                                  const RasterizeOptions& options);
// The same, a FeatureCollection's features moved out of `source` rather
// than copied: a large collection is not held twice. `read` holds the
// polygons of the features read already (see ReadGeometries), one entry a
// feature of the collection, or none.
gis::GisResult<RasterizeResult> rasterize_vectors(nlohmann::json&& source, const gis::RasterInfo& target,
                                                  const RasterizeOptions& options, const ReadGeometries& read = {});

}  // namespace qv::geo::rasterize
