// What the families that draw world geometry need from the scene camera:
// projection × view for their uniform blocks and the eye point, both
// relative to the render origin like the terrain's matrices.
#pragma once

#include <array>

#include "scene/raster/scene_camera.hpp"

namespace qv::scene {

Mat4 view_projection(const SceneCamera& camera) noexcept;
// The translation part of the inverse view matrix.
std::array<float, 3> eye_position(const SceneCamera& camera) noexcept;

}  // namespace qv::scene
