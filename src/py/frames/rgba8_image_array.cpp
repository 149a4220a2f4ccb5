/*
 * Checks that a byte buffer has exactly the length its image shape needs, then hands its storage
 * to a NumPy array. The overflow test has to come before the multiplication, because the length
 * check relies on that product.
 */
#include "py/frames/rgba8_image_array.hpp"

#include <limits>
#include <string>
#include <utility>

#include "py/exceptions.hpp"
#include "py/frames/frame_objects.hpp"

namespace qv::py::frames {

pyb::array rgba8_image_array(std::vector<std::uint8_t>&& buffer, std::uint64_t height, std::uint64_t width) {
    const std::string shape = "(" + std::to_string(height) + ", " + std::to_string(width) + ", 4)";
    const auto refuse = [](const std::string& why) {
        raise_exception(PyExc_RuntimeError, "Failed to reshape buffer to array: " + why);
    };
    constexpr auto kMaxElements = static_cast<std::uint64_t>(std::numeric_limits<pyb::ssize_t>::max());
    // Dividing the limit instead of multiplying the sizes keeps the test itself from wrapping. The
    // zero check prevents a division by zero.
    if (width != 0 && height > kMaxElements / 4 / width) refuse("the element count of shape " + shape + " overflows");
    const std::uint64_t needed = height * width * 4;
    // Too long is refused as well as too short: height 2 and width 3 need exactly 24 bytes.
    if (buffer.size() != needed)
        refuse("shape " + shape + " needs " + std::to_string(needed) + " bytes, the buffer holds " +
               std::to_string(buffer.size()));
    return owned_array(std::move(buffer), {static_cast<pyb::ssize_t>(height), static_cast<pyb::ssize_t>(width), 4});
}

}  // namespace qv::py::frames
