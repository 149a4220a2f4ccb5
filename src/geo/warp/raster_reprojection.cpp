/*
 * Warps a raster into another CRS, and can also plan the output grid and describe it without
 * touching pixels. Both paths get their extent from output_extent, so they agree on the area
 * covered. reproject_raster keeps the source's width and height, while reprojection_grid can take
 * a size from a requested resolution. Its result is what warped_raster_info expects. In the pixel
 * path, metadata checks and the budget come before widening, and the error policy is applied only
 * after the pixel loop has returned.
 */
#include "geo/warp/raster_reprojection.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/core/interruption.hpp"
#include "foundation/util/debug_text.hpp"
#include "foundation/util/unicode_text.hpp"
#include "geo/crs/bounds_transform.hpp"
#include "geo/crs/crs_label.hpp"
#include "geo/crs/datum_steps.hpp"
#include "geo/gis/affine.hpp"
#include "geo/gis/raster_values.hpp"
#include "geo/warp/operation_info.hpp"
#include "geo/warp/raster_alignment.hpp"
#include "geo/warp/reprojection_loop.hpp"
#include "geo/warp/target_size.hpp"

namespace qv::geo::warp {

namespace {

using gis::GisError;

// Edges and interior sampled, the poles and the antimeridian the raster
// covers included; the corners alone would collapse a polar cap onto one
// meridian.
gis::GisResult<crs::BoundsImage> output_extent(const gis::RasterInfo& info, const crs::CrsSpec& src,
                                               const crs::CrsSpec& dst) {
    auto bounds = gis::affine::raster_bounds(info);
    if (!bounds) return gis::fail(std::move(bounds).error());
    return crs::raster_extent_image(*bounds, src, dst);
}

gis::RasterWarning latitude_clip_warning() {
    return {"web_mercator_latitude_clipped",
            "the raster reaches beyond latitude +/-85.05112878, outside Web Mercator; the output stops at its edge",
            "crs"};
}

// Call this only when at least one pixel failed: it dereferences first_failure without testing it.
std::string failed_pixels_message(const ReprojectedPixels& pixels) {
    return std::to_string(pixels.failed) + " pixel(s) failed to transform (first at row " +
           std::to_string(pixels.first_failure->row) + ", col " + std::to_string(pixels.first_failure->col) +
           ") and were filled with nodata";
}

}  // namespace

// Only an absent option falls back to "raise". A text that is present but blank trims to nothing
// and is refused, whereas " NoData " folds to "nodata" and is accepted.
gis::GisResult<TransformErrorPolicy> parse_transform_error_policy(std::optional<std::string_view> text) {
    const std::string folded = foundation::util::ascii_lower(foundation::util::trim_white_space(text.value_or("raise")));
    if (folded == "raise") return TransformErrorPolicy::Raise;
    if (folded == "nodata") return TransformErrorPolicy::Nodata;
    return gis::fail(GisError::invalid_argument(
        "unsupported_option: on_transform_error must be 'raise' or 'nodata', got " + foundation::util::debug_quote(folded)));
}

GridResult<RasterOperationResult> reproject_raster(const gis::RasterInfo& info, const gis::RasterArray& array,
                                                   const crs::CrsSpec& dst_crs, gis::ResamplingMethod method,
                                                   TransformErrorPolicy policy) {
    auto src_crs = recorded_crs(info);
    if (!src_crs) return grid_refusal(std::move(src_crs).error());
    if (!info.transform) return grid_refusal(GisError::missing_transform("missing_transform: raster has no affine transform"));
    auto src_transform = gis::AffineTransform::create(*info.transform);
    if (!src_transform) return grid_refusal(std::move(src_transform).error());
    auto image = output_extent(info, *src_crs, dst_crs);
    if (!image) return grid_refusal(std::move(image).error());
    const gis::Bounds* extent = &image->bounds;
    const double width = static_cast<double>(info.width);
    const double height = static_cast<double>(info.height);
    // The pixel counts stay those of the source, so the pixel size follows from the extent and
    // need not be square. With 1000 x 500 pixels over an extent 500000 wide and 200000 high, a is
    // 500 and e is -400. The minus sign makes rows run downwards from the top edge, where the
    // origin lies.
    auto dst_transform = gis::AffineTransform::create((extent->right - extent->left) / width, 0.0, extent->left, 0.0,
                                                      -(extent->top - extent->bottom) / height, extent->top);
    if (!dst_transform) return grid_refusal(std::move(dst_transform).error());

    // The source and the output both live as doubles in the loop; the
    // caller's array is only widened once both fit.
    if (auto over = check_grid_budget(array.bands(), array.height(), array.width())) {
        return unexpected(GridError(*over));
    }
    const std::vector<double> values = gis::raster_values::raster_to_f64(array);
    // Samples are compared with, and empty cells filled by, the nodata as
    // the source's samples hold it.
    ReprojectedPixels pixels = reproject_pixels(values, array.bands(), array.height(), array.width(),
                                                gis::raster_values::nodata_keys(array.dtype(), info.nodata_per_band), *src_transform, *dst_transform, dst_crs,
                                                *src_crs, method);
    // This is tested before anything else in the outcome is used, so an interrupted run ends as an
    // error and never hands back a partly computed raster.
    if (pixels.interrupted) return grid_refusal(GisError::io(interrupted_error("the raster reprojection").message()));

    std::vector<gis::RasterWarning> diagnostics;
    // The datum warnings are advisory: if the backend cannot supply them, the finished pixels are
    // still returned, just without those warnings. Any other error kind refuses the whole call,
    // even though the sampling is done.
    if (auto datum = crs::datum_step_warnings(*src_crs, dst_crs)) {
        diagnostics = std::move(datum).value();
    } else if (datum.error().kind() != GisError::Kind::BackendUnavailable) {
        return grid_refusal(std::move(datum).error());
    }
    if (image->latitude_clipped) diagnostics.push_back(latitude_clip_warning());
    // reproject_pixels is not told the policy, so both policies run the same loop and differ only
    // here. Raise discards the computed pixels and reports the count with the first position;
    // Nodata keeps them and adds a warning.
    if (pixels.failed != 0) {
        if (policy == TransformErrorPolicy::Raise) {
            return grid_refusal(GisError::reproject_transform_failed(
                {pixels.failed, pixels.first_failure->row, pixels.first_failure->col, crs::label_or_unknown(*src_crs),
                 crs::label_or_unknown(dst_crs), "raise"}));
        }
        diagnostics.emplace_back("transform_failures_filled_nodata", failed_pixels_message(pixels), "array");
    }
    // The values are moved out of pixels here, so anything that needs them as doubles has to come
    // earlier. The conversion targets the source dtype, and the metadata below takes its dtype
    // from the converted array.
    auto out = gis::raster_values::f64_to_raster_data(array.dtype(), std::move(pixels.values), array.bands(),
                                                      array.height(), array.width());
    if (!out) return grid_refusal(std::move(out).error());
    gis::RasterInfo out_info = operation_info(info, info.width, info.height, *dst_transform, dst_crs, out->dtype());
    return RasterOperationResult{std::move(out_info), std::move(out).value(), std::string(method.name()),
                                 std::move(diagnostics)};
}

// Without a resolution the size is the source's own, which matches the grid reproject_raster uses.
// With one, the size is worked out from the extent in the destination CRS, so the resolution is
// read in that CRS's units and not the source's.
gis::GisResult<ReprojectionGrid> reprojection_grid(const gis::RasterInfo& info, const crs::CrsSpec& src_crs,
                                                   const crs::CrsSpec& dst_crs,
                                                   const std::optional<gis::ResampleTarget>& resolution) {
    auto image = output_extent(info, src_crs, dst_crs);
    if (!image) return gis::fail(std::move(image).error());
    const gis::Bounds* extent = &image->bounds;
    GridSize size{info.width, info.height};
    if (resolution) {
        auto chosen = target_grid_size(*extent, *resolution);
        if (!chosen) return gis::fail(std::move(chosen).error());
        size = *chosen;
        // Nothing is reserved here, but the grid is what a warp or resample
        // at this size would hold: one past the grid budget could never be
        // used, and a caller sizing buffers from it would be handed up to
        // 4294967295 x 4294967295 pixels for a tiny resolution.
        const std::uint64_t bands = std::max<std::uint64_t>(info.band_count, 1);
        // Only a size derived from a resolution is held to the budget; the source's own size is
        // taken as it stands. A band count of 0 is counted as 1, as otherwise the product would be
        // zero however large the grid. The budget's message is carried over into an
        // InvalidArgument error.
        if (auto over = check_grid_budget(bands, size.height, size.width)) {
            return gis::fail(GisError::invalid_argument(over->message()));
        }
    }
    auto transform = gis::affine::transform_from_bounds(*extent, size.width, size.height);
    if (!transform) return gis::fail(std::move(transform).error());
    return ReprojectionGrid{*extent, size.width, size.height, *transform};
}

// Takes the grid as given, without recomputing or checking it, so bounds, size and transform must
// already belong together, as they do in a grid from reprojection_grid. The dtypes and nodata are
// copied per band from the source, since no pixels are converted.
gis::RasterInfo warped_raster_info(const gis::RasterInfo& info, const ReprojectionGrid& grid,
                                   const crs::CrsSpec& dst_crs) {
    gis::RasterInfo out = gis::RasterInfo::create(info.path, grid.width, grid.height, info.band_count);
    out.driver = "VRT";
    out.dtype_per_band = info.dtype_per_band;
    out.nodata_per_band = info.nodata_per_band;
    out.height_system = info.height_system;
    out.crs_wkt = dst_crs.wkt;
    out.crs_authority = crs::authority_map(dst_crs);
    const gis::AffineTransform& t = grid.transform;
    out.transform = t.coefficients();
    out.bounds = grid.bounds;
    // Each resolution is the length of one pixel step, so it is positive even though e is
    // negative: a = 30, d = 0 gives 30, and b = 0, e = -30 gives 30. A rotated step with a = 3 and
    // d = 4 would give 5. The fused multiply-add rounds once less than a plain sum of squares, so
    // rewriting it can change the last digits.
    out.resolution = gis::Resolution{std::sqrt(std::fma(t.a(), t.a(), t.d() * t.d())),
                                     std::sqrt(std::fma(t.b(), t.b(), t.e() * t.e()))};
    // This can be set without a test because the transform and the destination CRS were both
    // filled in above.
    out.is_georeferenced = true;
    // Block size, tiling and compression describe how the source is stored, which says nothing
    // about a raster on a different grid.
    out.block_size.reset();
    out.tiling.reset();
    out.compression.reset();
    out.warnings.clear();
    return out;
}

}  // namespace qv::geo::warp
