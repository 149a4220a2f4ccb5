/*
 * Turns a request into one pixel window, cuts that window out of the decoded bands and describes
 * the cut as a raster of its own. World bounds are first resolved to a window, so both request
 * kinds share the checks that follow. Size, extent, transform and budget are tested before any
 * samples are copied, and the first failure ends the call. The metadata and the optional mask are
 * then built for the same window.
 */
#include "geo/raster_read/window_read.hpp"

#include "geo/gis/affine.hpp"
#include "geo/gis/raster_values.hpp"
#include "geo/raster_read/bounds_window.hpp"
#include "geo/warp/operation_info.hpp"

namespace qv::geo::raster_read {

namespace {

using gis::GisError;

// Compared as offset > extent − size, so no sum near the 64-bit limit wraps.
bool inside_raster(const gis::PixelWindow& w, std::uint32_t width, std::uint32_t height) {
    // In a raster 100 wide, a window 30 wide may start at column 70 but not at 71.
    return w.col_off >= 0 && w.row_off >= 0 && w.col_off <= std::int64_t{width} - w.width &&
           w.row_off <= std::int64_t{height} - w.height;
}

}  // namespace

warp::GridResult<WindowReadResult> read_window(const raster_read::RasterPixels& pixels, const WindowRequest& request,
                                               bool boundless, bool masked) {
    const gis::RasterInfo& source = pixels.info;
    gis::PixelWindow window;
    if (const auto* pixel_window = std::get_if<gis::PixelWindow>(&request)) {
        window = *pixel_window;
    } else {
        const auto& bounds = std::get<BoundsRequest>(request);
        auto found = window_for_bounds(source, bounds.bounds, bounds.crs, boundless);
        if (!found) return unexpected(warp::GridError(std::move(found).error()));
        window = found->window;
    }
    if (window.width == 0 || window.height == 0) {
        return unexpected(warp::GridError(GisError::invalid_bounds("window width and height must be positive")));
    }
    // A boundless window skips this test and may lie partly or wholly outside.
    if (!boundless && !inside_raster(window, source.width, source.height)) {
        return unexpected(warp::GridError(
            GisError::invalid_bounds("window is outside raster extent; pass boundless=True to allow padding")));
    }
    auto transform = gis::affine::window_transform(source, window.col_off, window.row_off);
    if (!transform) return unexpected(warp::GridError(std::move(transform).error()));
    const gis::RasterArray& array = pixels.array;
    // The budget must be tested before copy_window allocates: a boundless window is not limited by
    // the raster's own size.
    if (auto over = warp::check_grid_budget(array.bands(), window.height, window.width)) {
        return unexpected(warp::GridError(*over));
    }
    auto cut = gis::raster_values::copy_window(array, source.nodata_per_band, window);
    if (!cut) return unexpected(warp::GridError(std::move(cut).error()));

    gis::RasterInfo info = warp::operation_info(source, window.width, window.height, *transform,
                                                crs::CrsSpec::from_raster_info(source), array.dtype());
    std::optional<std::vector<std::uint8_t>> mask;
    // Computed from the cut, so padding is judged by its fill value; it must precede the move of
    // the cut below.
    if (masked) mask = gis::raster_values::valid_mask(*cut, source.nodata_per_band);
    return WindowReadResult{std::move(cut).value(), window, *transform, std::move(info), std::move(mask)};
}

}  // namespace qv::geo::raster_read
