// Rasters as 32-bit floats, the sample type the scene-preparation functions
// compute and align in: a plain conversion, and the nearest-neighbour resize
// that aligns a source to a target grid.
#pragma once

#include <cstdint>

#include "geo/gis/raster_array.hpp"
#include "geo/warp/grid_budget.hpp"

namespace qv::geo::scene_domain {

// The same shape, every value through a double rounded to the nearest float.
gis::GisResult<gis::RasterArray> to_f32_array(const gis::RasterArray& array);

// Shape (bands, height, width): output row j takes source row
// floor((j + 0.5) * Hs / H) (limited to Hs - 1), columns alike, so that each
// output cell takes the source cell its centre falls in. A height or width
// of 0 is InvalidShape "expected shape (height, width) or (bands, height,
// width)"; an output grid past the grid budget is refused before anything
// is allocated.
geo::warp::GridResult<gis::RasterArray> resize_nearest_f32(const gis::RasterArray& array, std::uint32_t width, std::uint32_t height);

}  // namespace qv::geo::scene_domain
