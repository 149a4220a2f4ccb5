// Images the scene's methods take from Python: (H, W, C) arrays of uint8.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <vector>

namespace qv::py::scene {

struct HostImage {
    std::vector<std::uint8_t> pixels;  // tight rows, top row first
    std::uint32_t width = 0, height = 0, channels = 0;
};

// A three-dimensional uint8 NumPy array in any memory layout, copied into
// tight rows; anything else raises TypeError "Expected numpy uint8 array
// HxWxC". The channel count is the caller's to check.
HostImage hwc_u8_image(const pybind11::handle& value);

}  // namespace qv::py::scene
