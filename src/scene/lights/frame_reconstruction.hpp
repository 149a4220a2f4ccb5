// The per-frame block every light pass reads beside its own: the camera's
// inverse view-projection (world positions are rebuilt from the depth
// texture with it), the camera's position, and the shadow map array's
// layer count and edge length.
#pragma once

#include <cstdint>

#include "scene/lights/light_matrices.hpp"

namespace qv::scene::lights {

struct FrameReconstruction {
    Mat4 inv_view_proj = kIdentity;
    Vec4 camera_position{0.0f, 0.0f, 0.0f, 1.0f};
    std::uint32_t shadow_layers = 0;
    float shadow_map_size = 1.0f;
    float pad[2] = {0.0f, 0.0f};
};
static_assert(sizeof(FrameReconstruction) == 96);

// From the camera's view (world to eye) and projection matrices. A singular
// camera leaves the identity in place of the failed inverse.
FrameReconstruction frame_reconstruction(const Mat4& view, const Mat4& proj, std::uint32_t shadow_layers,
                                         std::uint32_t shadow_map_size) noexcept;

}  // namespace qv::scene::lights
