// Reprojection of a raster into another CRS: the output extent is the
// envelope of the source's edges and interior in the destination CRS, with
// the poles and the antimeridian it covers (crs::raster_extent_image; a Web
// Mercator destination is cut at ±85.05112878°), and every output
// pixel centre is taken back to the source through the CRS engine. Beside
// it, the output grid a reprojection would use at a chosen size, and the
// virtual raster that describes it without reading pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "geo/crs/crs_spec.hpp"
#include "geo/gis/affine_transform.hpp"
#include "geo/gis/raster_array.hpp"
#include "geo/gis/raster_info.hpp"
#include "geo/gis/resample_target.hpp"
#include "geo/gis/resampling_method.hpp"
#include "geo/warp/grid_budget.hpp"
#include "geo/warp/operation_result.hpp"

namespace qv::geo::warp {

// What happens to output pixels whose centre cannot be transformed: the
// call fails, or they get their band's fill value and one warning.
enum class TransformErrorPolicy : std::uint8_t { Raise, Nodata };

// Absent means "raise"; the text is trimmed and ASCII-lower-cased; other
// names are InvalidArgument "unsupported_option: on_transform_error must be
// 'raise' or 'nodata', got " and the folded text in debug quotes.
gis::GisResult<TransformErrorPolicy> parse_transform_error_policy(std::optional<std::string_view> text);

// The source's size over the north-up extent of its bounds in the
// destination CRS; a Web Mercator extent cut at its square's edge adds the
// "web_mercator_latitude_clipped" warning after the datum warnings. A pair the engine cannot connect is its
// BackendUnavailable error (not a raster of fill values labelled with a CRS
// it never reached). Failed pixels under Raise are ReprojectTransformFailed;
// under Nodata the "transform_failures_filled_nodata" warning follows the
// datum warnings. The grid budget is checked before any sample is widened.
GridResult<RasterOperationResult> reproject_raster(const gis::RasterInfo& info, const gis::RasterArray& array,
                                                   const crs::CrsSpec& dst_crs, gis::ResamplingMethod method,
                                                   TransformErrorPolicy policy);

struct ReprojectionGrid {
    gis::Bounds bounds;  // the source bounds' extent in the destination CRS
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    gis::AffineTransform transform;
};

// The source's bounds (MissingTransform without a transform), their extent
// in the destination CRS (every engine error raised), the size of
// `resolution` or else the source's, and the transform over the envelope.
// A size from `resolution` whose band_count x height x width samples would
// pass the grid budget as doubles is InvalidArgument with the budget's
// message ("output grid of 1 x 4294967295 x 4294967295 samples needs ...").
gis::GisResult<ReprojectionGrid> reprojection_grid(const gis::RasterInfo& info, const crs::CrsSpec& src_crs,
                                                   const crs::CrsSpec& dst_crs,
                                                   const std::optional<gis::ResampleTarget>& resolution);

// The virtual raster of that grid: driver "VRT", the source's path, bands,
// dtypes, nodata and height system, the destination CRS, georeferenced, no
// layout and no warnings.
gis::RasterInfo warped_raster_info(const gis::RasterInfo& info, const ReprojectionGrid& grid,
                                   const crs::CrsSpec& dst_crs);

}  // namespace qv::geo::warp
