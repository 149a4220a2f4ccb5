// Colour values of the reflection scene's pictures into texel bytes.
#pragma once

#include <cmath>
#include <cstdint>

namespace qv::viewer::ssr_scene {

// The value within [0, 1]; a NaN (an infinite preset value can make one)
// counts as 0.
inline float unit_clamp(float v) { return v > 1.0f ? 1.0f : (v > 0.0f ? v : 0.0f); }

// round(clamp(v, 0, 1) * 255), halves away from zero.
inline std::uint8_t unit_byte(float v) { return static_cast<std::uint8_t>(std::round(unit_clamp(v) * 255.0f)); }

}  // namespace qv::viewer::ssr_scene
