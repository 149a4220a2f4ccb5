// Whole raster arrays resampled onto another grid: the same extent at
// another width and height, or another affine grid of the same CRS. Both
// work on the samples as doubles (converted once), fill an output position
// that has no usable source sample with its band's fill value (its nodata,
// else 0) and convert the result back to the source dtype once. Their rows
// are shared among up to `threads` threads, with the same result for any
// count.
#pragma once

#include <cstdint>

#include "foundation/util/parallel_chunks.hpp"
#include "geo/gis/affine_transform.hpp"
#include "geo/gis/raster_array.hpp"
#include "geo/gis/raster_values.hpp"
#include "geo/gis/resampling_method.hpp"
#include "geo/warp/grid_budget.hpp"

namespace qv::geo::warp {

// Output pixel centres mapped proportionally onto the source extent:
// x = (i + 0.5)·width/dst_width − 0.5 (the same for y), so the same size
// reproduces every pixel. A zero size is RasterArray::create's error.
GridResult<gis::RasterArray> resize_array(const gis::RasterArray& array, std::uint32_t dst_width,
                                          std::uint32_t dst_height, gis::ResamplingMethod method,
                                          const gis::raster_values::BandValues& nodata,
                                          unsigned threads = foundation::util::usable_thread_count());

// Each output pixel centre through the destination transform into the world
// and back through the source transform. A source transform that cannot be
// inverted writes the fill value everywhere; it is no error here.
GridResult<gis::RasterArray> sample_to_grid(const gis::RasterArray& array, const gis::AffineTransform& src_transform,
                                            const gis::AffineTransform& dst_transform, std::uint32_t dst_width,
                                            std::uint32_t dst_height, gis::ResamplingMethod method,
                                            const gis::raster_values::BandValues& nodata,
                                          unsigned threads = foundation::util::usable_thread_count());

}  // namespace qv::geo::warp
