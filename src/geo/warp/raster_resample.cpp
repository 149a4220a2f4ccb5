/*
 * Resamples a raster over its own extent, either to a given shape or to a given resolution. The
 * two entry points turn the target into a pixel size and, where there is one, a new transform;
 * resized then does the sampling and builds the metadata. A bare array has no transform, so it
 * accepts only a shape and gets a template made up from its dimensions. Bad targets are refused
 * before any pixel is read.
 */
#include "geo/warp/raster_resample.hpp"

#include <limits>
#include <optional>
#include <string>

#include "geo/gis/affine.hpp"
#include "geo/warp/grid_resample.hpp"
#include "geo/warp/operation_info.hpp"
#include "geo/warp/resolution_transform.hpp"
#include "geo/warp/target_size.hpp"

namespace qv::geo::warp {

namespace {

using gis::GisError;

// The transform has to match the size already, as it is only recorded and plays no part in the
// sampling. Passing no CRS makes operation_info keep the template's. The dtype is read before the
// pixels are moved into the result.
GridResult<RasterOperationResult> resized(const gis::RasterInfo& template_info, const gis::RasterArray& array,
                                          GridSize size, const std::optional<gis::AffineTransform>& transform,
                                          gis::ResamplingMethod method, const gis::raster_values::BandValues& nodata) {
    auto pixels = resize_array(array, size.width, size.height, method, nodata);
    if (!pixels) return unexpected(std::move(pixels).error());
    gis::RasterInfo info = operation_info(template_info, size.width, size.height, transform, std::nullopt,
                                          pixels->dtype());
    return RasterOperationResult{std::move(info), std::move(pixels).value(), std::string(method.name()), {}};
}

}  // namespace

GridResult<RasterOperationResult> resample_array(const gis::RasterArray& array, const gis::ResampleTarget& target,
                                                 gis::ResamplingMethod method) {
    // The pointer is null when the target is a resolution. Such a target is in world units, and
    // without a transform there is no way to turn it into a pixel count.
    const auto* shape = std::get_if<gis::ResampleShape>(&target);
    if (!shape) {
        return grid_refusal(GisError::missing_transform(
            "missing_transform: array sources need an affine transform for resolution targets"));
    }
    // Tested here so that a zero side gives this message and not the one from creating the output
    // array.
    if (shape->height == 0 || shape->width == 0) return grid_refusal(GisError::invalid_shape("target shape must be positive"));
    // The metadata counts bands in 16 bits and extents in 32: a larger array
    // would be described with wrapped counts.
    if (array.bands() > std::numeric_limits<std::uint16_t>::max() ||
        array.height() > std::numeric_limits<std::uint32_t>::max() ||
        array.width() > std::numeric_limits<std::uint32_t>::max()) {
        return grid_refusal(GisError::invalid_shape("array shape is too large for raster metadata"));
    }
    // The limits checked above are what make these narrowing casts exact. The path is empty
    // because the array comes from no file.
    const gis::RasterInfo template_info =
        gis::RasterInfo::create("", static_cast<std::uint32_t>(array.width()), static_cast<std::uint32_t>(array.height()),
                                static_cast<std::uint16_t>(array.bands()));
    // One empty entry per band: no sample counts as nodata, and an output position without a
    // usable source sample is filled with 0.
    const gis::raster_values::BandValues no_nodata(array.bands(), std::nullopt);
    return resized(template_info, array, {shape->width, shape->height}, std::nullopt, method, no_nodata);
}

GridResult<RasterOperationResult> resample_raster(const gis::RasterInfo& info, const gis::RasterArray& array,
                                                  const gis::ResampleTarget& target, gis::ResamplingMethod method) {
    GridSize size;
    std::optional<gis::AffineTransform> transform;
    if (const auto* requested = std::get_if<gis::ResampleResolution>(&target)) {
        auto resolution = checked_resolution(*requested);
        if (!resolution) return grid_refusal(std::move(resolution).error());
        auto source = gis::affine::require_transform(info);
        if (!source) return grid_refusal(std::move(source).error());
        // The test is exact, so even a tiny shear term is refused. It looks only at b and d: the
        // sign of e is not tested, and a and e are both handed on to build the new grid.
        if (source->b() != 0.0 || source->d() != 0.0) {
            return grid_refusal(GisError::invalid_transform(
                "rotated_or_sheared_transform: resolution resampling requires a north-up grid"));
        }
        auto bounds = gis::affine::raster_bounds(info);
        if (!bounds) return grid_refusal(std::move(bounds).error());
        // The size comes from the world bounds divided into the requested cells, not from scaling
        // the source's width and height, so the transform is rebuilt from the same bounds to match
        // it.
        size = resolution_grid_size(*bounds, resolution->first, resolution->second);
        auto grid = transform_from_bounds_resolution(*bounds, size.width, size.height, source->a(), source->e());
        if (!grid) return grid_refusal(std::move(grid).error());
        transform = *grid;
    } else {
        const auto& shape = std::get<gis::ResampleShape>(target);
        if (shape.height == 0 || shape.width == 0) return grid_refusal(GisError::invalid_shape("target shape must be positive"));
        size = {shape.width, shape.height};
        // A raster without a transform can still be resized to a shape. The transform then stays
        // empty, and operation_info adds the "missing_transform" and "not_georeferenced" warnings.
        if (info.transform) {
            auto source = gis::AffineTransform::create(*info.transform);
            if (!source) return grid_refusal(std::move(source).error());
            // Rotation and shear scale with their axes; the origin stays.
            const double sx = static_cast<double>(info.width) / shape.width;
            const double sy = static_cast<double>(info.height) / shape.height;
            // a and d are the step per column and scale with the width; b and e are the step per
            // row and scale with the height. Going from 1000 to 250 columns gives sx = 4, so a =
            // 10 becomes 40 and the extent stays 250 x 40 = 10000 wide. The ratios are taken as
            // doubles because integer division would turn 1000 / 300 into 3 and shrink the extent.
            auto scaled = gis::AffineTransform::create(source->a() * sx, source->b() * sy, source->c(),
                                                       source->d() * sx, source->e() * sy, source->f());
            if (!scaled) return grid_refusal(std::move(scaled).error());
            transform = *scaled;
        }
    }
    // For a resolution target the transform is always set by now. The source's nodata goes along
    // so that resize_array can use it as the fill value for each band.
    return resized(info, array, size, transform, method, info.nodata_per_band);
}

}  // namespace qv::geo::warp
