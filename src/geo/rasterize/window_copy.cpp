/*
 * Cuts one rectangular window out of each band of a flat grid, appending row after row to a new
 * vector. Both public functions forward to the same template, so double and bool grids share one
 * index calculation.
 */
#include "geo/rasterize/window_copy.hpp"

namespace qv::geo::rasterize {

namespace {

template <class T>
std::vector<T> crop(const std::vector<T>& values, std::size_t bands, std::size_t height, std::size_t width,
                    const CropWindow& window) {
    std::vector<T> out;
    if (window.width == 0 || window.height == 0) return out;
    out.reserve(bands * window.height * window.width);
    for (std::size_t b = 0; b < bands; ++b) {
        for (std::uint64_t r = window.row_off; r < window.row_off + window.height; ++r) {
            // In a grid 4 high and 5 wide, band 1, row 2 and col_off 3 start at 1*4*5 + 2*5 + 3 =
            // 33.
            const std::size_t start = b * height * width + r * width + window.col_off;
            out.insert(out.end(), values.begin() + start, values.begin() + start + window.width);
        }
    }
    return out;
}

}  // namespace

std::vector<double> crop_values(const std::vector<double>& values, std::size_t bands, std::size_t height,
                                std::size_t width, const CropWindow& window) {
    return crop(values, bands, height, width, window);
}

std::vector<bool> crop_values_bool(const std::vector<bool>& values, std::size_t bands, std::size_t height,
                                   std::size_t width, const CropWindow& window) {
    return crop(values, bands, height, width, window);
}

}  // namespace qv::geo::rasterize
