// Fitting cascaded shadow maps to a camera: the split distances that cut the
// view frustum into slices, the light's view matrix, and one orthographic
// light-space box per slice. Pure arithmetic on single-precision values;
// the GPU renderer (csm_renderer.hpp) applies it to its uniform block.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "render/shadows/matrix.hpp"
#include "render/shadows/uniforms.hpp"

namespace qv::render::shadows {

// What a cascaded shadow map is built from. The defaults are those of the
// PBR mesh pipeline's shadows.
struct CsmConfig {
    std::vector<float> cascade_splits;  // explicit distances; empty = computed
    std::uint32_t cascade_count = 3;    // 1 to 4
    std::uint32_t shadow_map_size = 2048;
    float max_shadow_distance = 200.0f;
    std::uint32_t pcf_kernel_size = 3;
    float depth_bias = 0.005f;
    float slope_bias = 0.01f;
    float peter_panning_offset = 0.001f;
    float evsm_positive_exp = 5.5f;
    float evsm_negative_exp = 5.5f;
    std::uint32_t debug_mode = 0;
    float depth_clip_factor = 1.0f;     // carried for the renderers that clip depth
    float cascade_blend_range = 0.0f;
    bool enable_evsm = false;           // allocate the moment array
    bool enable_unclipped_depth = false;  // carried for the renderers that clip depth
    bool stabilize_cascades = true;
};

// The split distances for a camera with near plane n and far plane f: the
// explicit list when the configuration has one, else cascade_count + 1
// distances from n to min(f, max_shadow_distance) blending a logarithmic
// (weight 0.75) and a uniform scheme; (n, F) for fewer than two cascades.
// An explicit list shorter than cascade_count + 1 is refused by
// CsmRenderer::create; here it is replaced by the computed distances.
std::vector<float> split_distances(const CsmConfig& config, float near_plane, float far_plane);

// Looks from the origin along the light direction (right-handed). The up
// vector is the x axis when the direction is within about 8 degrees of
// vertical, else the y axis.
Mat4 light_view_matrix(Vec3 light_direction) noexcept;

// EVSM exponents as the shaders may use them: clamped to 0..5.5, non-finite
// values become 0.
float clamp_evsm_exponent(float exponent) noexcept;

// Cascade `index` spans splits[index] to splits[index + 1].
CsmCascadeData compute_cascade(std::uint32_t map_size, bool stabilize, std::uint32_t index,
                               std::span<const float> splits, float far_plane, const Mat4& inverse_view_proj,
                               const Mat4& light_view);

// Writes the light, the configuration's copied fields and cascades 0 to
// cascade_count - 1 into the block; later cascades keep their contents.
void update_cascade_uniforms(CsmUniforms& uniforms, const CsmConfig& config, const Mat4& view,
                             const Mat4& projection, Vec3 light_direction, float near_plane, float far_plane);

}  // namespace qv::render::shadows
