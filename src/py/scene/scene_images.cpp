/*
 * Turns a NumPy uint8 array of any strides into an image that owns its bytes, checking type, rank
 * and size before it copies.
 */
#include "py/scene/scene_images.hpp"

#include <pybind11/numpy.h>

#include <limits>

#include "py/arguments.hpp"
#include "py/exceptions.hpp"

namespace qv::py::scene {

namespace pyb = pybind11;

HostImage hwc_u8_image(const pyb::handle& value) {
    constexpr const char* kExpected = "Expected numpy uint8 array HxWxC";
    // Nothing is converted: a list or a float array is refused.
    if (!pyb::isinstance<pyb::array_t<std::uint8_t, 0>>(value)) raise_exception(PyExc_TypeError, kExpected);
    const auto array = pyb::reinterpret_borrow<pyb::array>(value);
    if (array.ndim() != 3) raise_exception(PyExc_TypeError, kExpected);
    constexpr auto kMax = static_cast<pyb::ssize_t>(std::numeric_limits<std::uint32_t>::max());
    // Must precede the casts below, which would turn 4294967296 into 0.
    if (array.shape(0) > kMax || array.shape(1) > kMax || array.shape(2) > kMax) {
        raise_exception(PyExc_ValueError, "image dimensions exceed 32 bits");
    }
    // Any strides: the copy is made row-major.
    const auto tight = row_major<std::uint8_t>(array);
    HostImage image;
    // Shape (2, 3, 4) gives height 2, width 3, channels 4 and 24 bytes.
    image.height = static_cast<std::uint32_t>(array.shape(0));
    image.width = static_cast<std::uint32_t>(array.shape(1));
    image.channels = static_cast<std::uint32_t>(array.shape(2));
    image.pixels.assign(tight.data(), tight.data() + tight.size());
    return image;
}

}  // namespace qv::py::scene
