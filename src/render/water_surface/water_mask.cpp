/*
 * Checks a mask's claimed size against its byte count.
 */
#include "render/water_surface/water_mask.hpp"

namespace qv::render::water_surface {

Result<void> check_water_mask(std::uint32_t width, std::uint32_t height, std::size_t byte_count) {
    // Multiplied in 64 bits: in 32 bits 65536 x 65536 would wrap to 0 and match an empty mask.
    if (static_cast<std::uint64_t>(width) * height != byte_count)
        return unexpected(Error::invalid_argument("mask data must be width*height bytes"));
    // Reached by 0 x 5 with 0 bytes, which passes the product test.
    if (width == 0 || height == 0)
        return unexpected(Error::invalid_argument("mask width and height must be at least 1"));
    return {};
}

}  // namespace qv::render::water_surface
