// The painted picture on the reflection scene's backdrop and spheres: a sky
// gradient down to the horizon row, a floor gradient below it and a glowing
// horizontal stripe blended over both. Each row has one colour. Stored as
// RGBA bytes for an sRGB texture, row 0 (texture coordinate v = 0) first.
#pragma once

#include <cstdint>
#include <vector>

#include "viewer/ssr_scene/scene_preset.hpp"

namespace qv::viewer::ssr_scene {

inline constexpr std::uint32_t kAlbedoSize = 1024;

// round(clamp(floor_horizon, 0, 1) * 1024), kept within the picture's rows.
std::uint32_t albedo_horizon_row(const SsrScenePreset& preset);

// kAlbedoSize x kAlbedoSize texels of four bytes, alpha 255.
std::vector<std::uint8_t> albedo_picture(const SsrScenePreset& preset);

}  // namespace qv::viewer::ssr_scene
