// The environment the reflection effect falls back to when a ray misses:
// vertical bands, bright and dark in turn from the left, of equal width.
#pragma once

#include <cstdint>
#include <vector>

#include "viewer/ssr_scene/scene_preset.hpp"

namespace qv::viewer::ssr_scene {

inline constexpr std::uint32_t kBandSize = 256;

// 256 / stripe_count texels (integer division; 0 bands count as one), and
// at least one: more bands than columns give one-texel bands.
std::uint32_t band_width(std::uint32_t stripe_count);

// kBandSize x kBandSize texels of four bytes: a band's grey level is the
// integer part of clamp(intensity * 255, 0, 255), alpha 255.
std::vector<std::uint8_t> band_picture(const SsrScenePreset& preset);

}  // namespace qv::viewer::ssr_scene
