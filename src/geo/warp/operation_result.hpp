// What a resampling, alignment or reprojection hands back: the result's
// metadata and pixels, the method that made them and the diagnostics about
// the grids involved.
#pragma once

#include <string>
#include <vector>

#include "geo/gis/raster_array.hpp"
#include "geo/gis/raster_info.hpp"
#include "geo/gis/raster_warning.hpp"

namespace qv::geo::warp {

struct RasterOperationResult {
    gis::RasterInfo info;
    gis::RasterArray array;
    std::string method;  // "nearest" or "bilinear"
    std::vector<gis::RasterWarning> diagnostics;
};

}  // namespace qv::geo::warp
