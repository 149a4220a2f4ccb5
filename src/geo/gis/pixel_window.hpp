// A rectangle of pixels: offsets of its upper-left pixel and its size.
// Offsets may be negative or lie past the raster where a caller asked for a
// window without clipping (boundless reads pad with nodata).
#pragma once

#include <cstdint>

#include "geo/gis/gis_error.hpp"

namespace qv::geo::gis {

struct PixelWindow {
    std::int64_t col_off = 0;
    std::int64_t row_off = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PixelWindow&) const = default;
};

// A window from a caller's four integers: the size must fit 0 to 4294967295
// (InvalidArgument "window width must be a positive integer", then the same
// for the height). The offsets are taken as given, and a zero size is left
// to the read's own window check.
GisResult<PixelWindow> pixel_window_from_i64(std::int64_t col_off, std::int64_t row_off, std::int64_t width,
                                             std::int64_t height);

}  // namespace qv::geo::gis
