// read_raster_window of an already decoded raster: a pixel window or the
// window of world bounds, optionally reaching past the raster's edges
// (boundless), cut out of every band and described as a raster of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "geo/crs/crs_spec.hpp"
#include "geo/gis/affine_transform.hpp"
#include "geo/gis/pixel_window.hpp"
#include "geo/gis/raster_array.hpp"
#include "geo/gis/raster_info.hpp"
#include "geo/raster_read/pixel_reader.hpp"
#include "geo/warp/grid_budget.hpp"

namespace qv::geo::raster_read {

struct BoundsRequest {
    gis::Bounds bounds;
    std::optional<crs::CrsSpec> crs;
};
using WindowRequest = std::variant<gis::PixelWindow, BoundsRequest>;

struct WindowReadResult {
    gis::RasterArray array;  // every band, the raster's dtype
    gis::PixelWindow window;
    gis::AffineTransform window_transform;
    gis::RasterInfo info;                           // warp::operation_info of the window
    std::optional<std::vector<std::uint8_t>> mask;  // 1 valid, one per sample, when masked
};

// Errors in this order: window_for_bounds's (bounds only); InvalidBounds
// "window width and height must be positive"; without `boundless`
// InvalidBounds "window is outside raster extent; pass boundless=True to
// allow padding"; the window transform's (MissingTransform without a
// transform); a window whose samples as doubles pass the grid budget.
// Positions outside the raster hold the band's nodata, or 0 without one.
warp::GridResult<WindowReadResult> read_window(const raster_read::RasterPixels& pixels, const WindowRequest& request,
                                               bool boundless, bool masked);

}  // namespace qv::geo::raster_read
