/*
 * Computes the depth flag for colour_byte and colour_full_scale; one channel above 255 makes it
 * false.
 */
#include "formats/las/point_colour.hpp"

#include <algorithm>

namespace qv::formats::las {

bool holds_8_bit_colour(std::span<const std::uint16_t> channels) noexcept {
    return std::all_of(channels.begin(), channels.end(), [](std::uint16_t c) { return c <= 0xFF; });
}

}  // namespace qv::formats::las
