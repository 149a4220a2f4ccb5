// The 8-bit RGBA image a render function returns: a tight buffer of bytes
// taken over (not copied) as a uint8 array of shape (height, width, 4).
#pragma once

#include <pybind11/numpy.h>

#include <cstdint>
#include <vector>

namespace qv::py::frames {

namespace pyb = pybind11;

// A buffer whose length is not exactly the shape's, or a shape whose
// element count overflows, raises RuntimeError "Failed to reshape buffer to
// array: " + what does not fit, and no array is made.
pyb::array rgba8_image_array(std::vector<std::uint8_t>&& buffer, std::uint64_t height, std::uint64_t width);

}  // namespace qv::py::frames
