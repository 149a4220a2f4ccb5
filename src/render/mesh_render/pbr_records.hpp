// The per-draw uniform records of the PBR mesh program (src/shaders/pbr.wgsl):
// the transforms and the lighting record, little-endian plain records
// written to uniform buffers as they are. The BRDF selection record is the
// lighting settings' ShadingParamsGPU, the material record PbrMaterial.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "foundation/math/matrix.hpp"

namespace qv::render::mesh_render {

inline constexpr foundation::math::Mat4 kIdentity4 = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// WGSL struct Uniforms.
struct Uniforms {
    foundation::math::Mat4 model_matrix = kIdentity4;
    foundation::math::Mat4 view_matrix = kIdentity4;
    foundation::math::Mat4 projection_matrix = kIdentity4;
    // The transpose of the inverse of the model matrix; its upper 3 x 3 is read.
    foundation::math::Mat4 normal_matrix = kIdentity4;
};
static_assert(sizeof(Uniforms) == 256);
static_assert(offsetof(Uniforms, normal_matrix) == 192);

// WGSL struct PbrLighting.
struct PbrLighting {
    std::array<float, 3> light_direction = {0.0f, -1.0f, 0.3f};  // direction of travel
    float padding1 = 0.0f;
    std::array<float, 3> light_color = {1.0f, 1.0f, 1.0f};
    float light_intensity = 3.0f;
    std::array<float, 3> camera_position = {0.0f, 0.0f, 5.0f};
    float padding2 = 0.0f;
    float ibl_intensity = 1.0f;  // image-based lighting on above 0
    float ibl_rotation = 0.0f;
    float exposure = 1.0f;
    float gamma = 2.2f;
    std::array<float, 3> ground_bounce = {0.0f, 0.0f, 0.0f};
    float padding3 = 0.0f;
    // Occluding spheres of the ground term (centre, radius; radius 0: none)
    // and the radiance leaving their dark side (rgb).
    std::array<std::array<float, 4>, 3> gi_sph{};
    std::array<std::array<float, 4>, 3> gi_sph_exit{};
};
static_assert(sizeof(PbrLighting) == 176);

// Texture flag bits of PbrMaterial::texture_flags.
inline constexpr std::uint32_t kFlagBaseColor = 1;
inline constexpr std::uint32_t kFlagMetallicRoughness = 2;
inline constexpr std::uint32_t kFlagNormal = 4;
inline constexpr std::uint32_t kFlagOcclusion = 8;
inline constexpr std::uint32_t kFlagEmissive = 16;
inline constexpr std::uint32_t kFlagGroundRadiance = 32;

}  // namespace qv::render::mesh_render
