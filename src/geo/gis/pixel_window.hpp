// A rectangle of pixels: offsets of its upper-left pixel and its size.
// Offsets may be negative or lie past the raster where a caller asked for a
// window without clipping (boundless reads pad with nodata).
#pragma once

#include <cstdint>

namespace qv::gis {

struct PixelWindow {
    std::int64_t col_off = 0;
    std::int64_t row_off = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PixelWindow&) const = default;
};

}  // namespace qv::gis
