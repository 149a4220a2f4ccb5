// How the host post effects read and write 8-bit channels. Writing truncates
// instead of rounding: for every byte c, c / 255 * 255 in 32-bit floats
// truncates back to c, so an effect that adds nothing leaves the bytes as
// they were.
#pragma once

#include <cstdint>

#include "scene/settings/clamps.hpp"

namespace qv::scene::settings {

inline float channel_value(std::uint8_t c) noexcept { return static_cast<float>(c) / 255.0f; }

inline std::uint8_t channel_byte(float v) noexcept {
    const float scaled = clamp01(v) * 255.0f;
    return static_cast<std::uint8_t>(scaled < 255.0f ? scaled : 255.0f);
}

}  // namespace qv::scene::settings
