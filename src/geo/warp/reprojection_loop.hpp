// The pixel loop of a raster reprojection: every output pixel centre is
// taken from the output CRS into the source CRS by the CRS engine, back
// through the source grid, and sampled there. The reprojection itself
// (grids, policies, the result record) builds on this loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "foundation/util/parallel_chunks.hpp"
#include "geo/crs/crs_spec.hpp"
#include "geo/gis/affine_transform.hpp"
#include "geo/gis/raster_values.hpp"
#include "geo/gis/resampling_method.hpp"

namespace qv::geo::warp {

struct PixelPosition {
    std::uint64_t row = 0;
    std::uint64_t col = 0;
    bool operator==(const PixelPosition&) const = default;
};

struct ReprojectedPixels {
    // Band-major, the source's shape.
    std::vector<double> values;
    // Pixels whose centre could not be transformed (or that met a source
    // grid that cannot be inverted): every band holds its fill value.
    std::uint64_t failed = 0;
    std::optional<PixelPosition> first_failure;
    // Set when the caller asked to stop (foundation/core/interruption.hpp)
    // before every row was done: the values are then incomplete.
    bool interrupted = false;
};

// One fill value per band: nodata entry k when the band has one, else 0.
std::vector<double> fill_values(const gis::raster_values::BandValues& nodata, std::size_t bands);

// The output grid has the source's bands, height and width. Every pixel is
// visited whatever fails; the transform errors themselves are dropped, only
// counted. `values` is band-major (see sample_band) with that shape. Rows
// are shared among up to `threads` threads; every pixel depends on its
// position alone, so the result is the same for any count. The rows go in
// runs, and a stop asked for between two runs ends the loop (interrupted).
ReprojectedPixels reproject_pixels(std::span<const double> values, std::size_t bands, std::size_t height,
                                   std::size_t width, const gis::raster_values::BandValues& nodata,
                                   const gis::AffineTransform& src_transform,
                                   const gis::AffineTransform& dst_transform, const crs::CrsSpec& dst_crs,
                                   const crs::CrsSpec& src_crs, gis::ResamplingMethod method,
                                   unsigned threads = foundation::util::usable_thread_count());

}  // namespace qv::geo::warp
