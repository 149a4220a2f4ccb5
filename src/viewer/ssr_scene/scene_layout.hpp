// Where the reflection scene's shapes go: the backdrop plane behind the
// row and each sphere of the preset, as the transform and roughness each
// shape is merged into the scene mesh with.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/math/matrix.hpp"
#include "viewer/ssr_scene/scene_preset.hpp"

namespace qv::viewer::ssr_scene {

// The shapes' resolutions: the backdrop's cells a side, the spheres' rings
// and segments (radius 1 before placement).
inline constexpr std::uint32_t kBackdropCells = 32;
inline constexpr std::uint32_t kSphereRings = 48;
inline constexpr std::uint32_t kSphereSegments = 64;

struct ShapePlacement {
    foundation::math::Mat4 transform;
    float roughness = 0.0f;
};

// The unit plane scaled by 4 along X and 3 along Z and moved down by 1,
// roughness 0.35.
ShapePlacement backdrop_placement();

// The unit sphere scaled by max(3 radius, 0.05), so that no sphere
// vanishes, and moved to ((offset_x - 0.5) 6, 3 center_y, 0.5 + 0.01 index):
// each later sphere a little nearer, so that none share a depth.
ShapePlacement sphere_placement(const SpherePreset& sphere, std::size_t index);

}  // namespace qv::viewer::ssr_scene
