// The cascaded-shadow uniform block that every shadow-sampling shader reads
// (shaders name the cascade record ShadowCascade). Byte layout is fixed:
// the same in WGSL's uniform and storage address spaces.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "foundation/math/matrix.hpp"

namespace qv::render::shadows {

struct CsmCascadeData {
    foundation::math::Mat4 light_projection{};  // column-major
    foundation::math::Mat4 light_view_proj{};   // light_projection x light_view
    float near_distance = 0.0f;
    float far_distance = 100.0f;
    float texel_size = 0.1f;  // light-space width of one texel, before padding
    float _padding = 0.0f;
};
static_assert(sizeof(CsmCascadeData) == 144);

struct CsmUniforms {
    std::array<float, 4> light_direction{};
    foundation::math::Mat4 light_view{};
    std::array<CsmCascadeData, 4> cascades{};
    std::uint32_t cascade_count = 3;
    std::uint32_t pcf_kernel_size = 3;
    float depth_bias = 0.005f;
    float slope_bias = 0.01f;
    float shadow_map_size = 2048.0f;
    std::uint32_t debug_mode = 0;
    float evsm_positive_exp = 5.5f;
    float evsm_negative_exp = 5.5f;
    float peter_panning_offset = 0.001f;
    std::uint32_t enable_unclipped_depth = 0;
    float depth_clip_factor = 1.0f;
    std::uint32_t technique = 1;
    std::uint32_t technique_flags = 0;
    float _pad1a = 0.0f, _pad1b = 0.0f, _pad1c = 0.0f;
    // Blocker radius and maximum filter radius (texels), moment bias, light
    // radius (texels).
    std::array<float, 4> technique_params{};
    std::array<float, 4> technique_reserved{};
    float cascade_blend_range = 0.1f;
    float _pad2a = 0.0f, _pad2b = 0.0f, _pad2c = 0.0f;
    std::array<float, 24> _pad2d{};

    // Light straight down, identity matrices, three cascades of 0 to 100,
    // PCF 3 x 3, EVSM exponents 5.5, blend range 0.1.
    static CsmUniforms defaults() noexcept;
};
static_assert(sizeof(CsmUniforms) == 864);
static_assert(offsetof(CsmUniforms, cascades) == 80);
static_assert(offsetof(CsmUniforms, cascade_count) == 656);
static_assert(offsetof(CsmUniforms, technique) == 700);
static_assert(offsetof(CsmUniforms, technique_params) == 720);
static_assert(offsetof(CsmUniforms, cascade_blend_range) == 752);
static_assert(offsetof(CsmUniforms, _pad2d) == 768);

}  // namespace qv::render::shadows
