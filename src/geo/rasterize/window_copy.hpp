// Copies of a window out of a band-major grid (band after band, each row
// after row), for outputs cropped to the part of the grid a mask covers.
#pragma once

#include <cstdint>
#include <vector>

namespace qv::geo::rasterize {

struct CropWindow {
    std::uint64_t col_off = 0;
    std::uint64_t row_off = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The window of every band, band-major and row-major: bands·window height·
// window width entries. The caller passes a window inside the grid; an
// empty window gives an empty copy.
std::vector<double> crop_values(const std::vector<double>& values, std::size_t bands, std::size_t height,
                                std::size_t width, const CropWindow& window);
std::vector<bool> crop_values_bool(const std::vector<bool>& values, std::size_t bands, std::size_t height,
                                   std::size_t width, const CropWindow& window);

}  // namespace qv::geo::rasterize
