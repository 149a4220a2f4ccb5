// How the host post effects read and write 8-bit channels. Writing truncates
// instead of rounding: for every byte c, c / 255 * 255 in 32-bit floats
// truncates back to c, so an effect that adds nothing leaves the bytes as
// they were.
#pragma once

#include <cstdint>

namespace qv::scene_settings {

// min(1, max(0, x)), with NaN taken as 0.
inline float clamp01(float x) noexcept { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

inline float channel_value(std::uint8_t c) noexcept { return static_cast<float>(c) / 255.0f; }

inline std::uint8_t channel_byte(float v) noexcept {
    const float scaled = clamp01(v) * 255.0f;
    return static_cast<std::uint8_t>(scaled < 255.0f ? scaled : 255.0f);
}

}  // namespace qv::scene_settings
