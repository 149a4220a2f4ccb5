/*
 * Narrows a caller's signed 64-bit window size to the unsigned 32-bit fields of PixelWindow,
 * refusing sizes that do not fit.
 */
#include "geo/gis/pixel_window.hpp"

namespace qv::geo::gis {

GisResult<PixelWindow> pixel_window_from_i64(std::int64_t col_off, std::int64_t row_off, std::int64_t width,
                                             std::int64_t height) {
    constexpr std::int64_t kMaxExtent = 0xFFFFFFFFll;
    // Checked before the cast, which would wrap: 4294967296 would become width 0 and -1 would
    // become 4294967295.
    if (width < 0 || width > kMaxExtent) return fail(GisError::invalid_argument("window width must be a positive integer"));
    if (height < 0 || height > kMaxExtent) {
        return fail(GisError::invalid_argument("window height must be a positive integer"));
    }
    return PixelWindow{col_off, row_off, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

}  // namespace qv::geo::gis
