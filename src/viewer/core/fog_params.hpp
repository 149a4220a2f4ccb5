// The viewer fog's settings and the uniform blocks its passes read each
// fog frame: the march parameters (every user setting held to a range the
// shader can use), the upsample block, the zeroed shadow block bound
// while the viewer has no cascaded shadow map, and the same fog as the
// terrain pipelines lay it over the terrain. No GPU code.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/math/matrix.hpp"
#include "foundation/math/vector.hpp"
#include "render/shadows/uniforms.hpp"
#include "viewer/terrain/terrain_view.hpp"

namespace qv::viewer {

struct FogSettings {
    bool enabled = false;
    float density = 0.02f;
    float g = 0.0f;  // Henyey-Greenstein asymmetry
    std::uint32_t steps = 64;  // ray-march steps at full resolution
    float temporal_alpha = 0.2f;  // weight of the history
    bool half_res = false;
    bool bilateral = true;
    float upsample_sigma = 0.02f;
    bool use_shadows = false;
    bool froxels = false;
};

// How a fog frame is computed; the froxel volume wins over half resolution.
enum class FogMode { Full, Half, Froxels };
FogMode fog_mode(const FogSettings& settings);

// The WGSL `VolumetricParams` block.
struct VolumetricParams {
    float density = 0.0f;
    float height_falloff = 0.1f;
    float phase_g = 0.0f;
    std::uint32_t max_steps = 1;
    float start_distance = 0.1f;
    float max_distance = 0.0f;
    std::array<std::uint32_t, 2> align{};
    std::array<float, 3> scattering_color{1.0f, 1.0f, 1.0f};
    float absorption = 1.0f;
    std::array<float, 3> sun_direction{};
    float sun_intensity = 0.0f;
    std::array<float, 3> ambient_color{0.2f, 0.25f, 0.3f};
    float temporal_alpha = 0.0f;
    std::uint32_t use_shadows = 0;
    float jitter_strength = 0.8f;
    std::uint32_t frame_index = 0;
    std::uint32_t pad0 = 0;
};
static_assert(sizeof(VolumetricParams) == 96);

// What a fog frame packs besides the settings.
struct FogFrameInputs {
    float far_plane = 0.0f;
    foundation::math::Vec3 sun_direction{0.0f, 1.0f, 0.0f};  // any length
    float sun_intensity = 0.0f;
    float light_scale = 1.0f;
    bool history_valid = false;  // false on the first fog frame after start, a resize or a rebase
    std::uint32_t frame_index = 0;
};

VolumetricParams pack_volumetric_params(const FogSettings& settings, const FogFrameInputs& frame);

// The fog the terrain pipelines draw: the march block's values, on while
// the fog is. The terrain draws without the G-buffer the march reads its
// depths from, so it lays the march's closed form over each fragment.
terrain::TerrainFog terrain_fog(const FogSettings& settings, const FogFrameInputs& frame);

// The WGSL `CameraUniforms` block of the fog shader: the unjittered frame
// camera relative to the frame anchor.
struct FogCamera {
    foundation::math::Mat4 view = foundation::math::Mat4::identity();
    foundation::math::Mat4 proj = foundation::math::Mat4::identity();
    foundation::math::Mat4 inv_view = foundation::math::Mat4::identity();
    foundation::math::Mat4 inv_proj = foundation::math::Mat4::identity();
    foundation::math::Mat4 view_proj = foundation::math::Mat4::identity();
    std::array<float, 3> eye_position{};
    float znear = 0.0f;
    float zfar = 0.0f;
    std::array<float, 7> pad{};
};
static_assert(sizeof(FogCamera) == 368);
FogCamera make_fog_camera(const foundation::math::Mat4& view, const foundation::math::Mat4& proj, const foundation::math::Vec3& eye, float znear,
                          float zfar);

// The WGSL `UpsampleParams` block.
struct UpsampleParams {
    float sigma = 0.0f;
    std::uint32_t use_bilateral = 0;
    std::array<float, 2> pad{};
};
static_assert(sizeof(UpsampleParams) == 16);
UpsampleParams pack_upsample_params(const FogSettings& settings);

// The WGSL `FogCsmUniforms` block as the fog shader declares it. Zeroed,
// it reads as "no cascades": the stand-in for a viewer without a cascaded
// shadow map, so the binding always has the size the shader declares.
struct FogShadowCascade {
    std::array<float, 16> light_projection{};
    float far_distance = 0.0f;
    float near_distance = 0.0f;
    float texel_size = 0.0f;
    float padding = 0.0f;
};
struct FogCsmUniforms {
    std::array<float, 4> light_direction{};
    std::array<float, 16> light_view{};
    std::array<FogShadowCascade, 4> cascades{};
    std::uint32_t cascade_count = 0;
    std::uint32_t pcf_kernel_size = 0;
    float depth_bias = 0.0f;
    float slope_bias = 0.0f;
    float shadow_map_size = 0.0f;
    std::uint32_t debug_mode = 0;
    std::array<float, 2> padding{};
};
static_assert(sizeof(FogCsmUniforms) == 432);

// The fog's shadow block from the cascaded shadow map's own block, whose
// layout differs (a larger cascade record, more settings). The fog shader
// projects world points with a cascade's `light_projection`, so that member
// takes the cascade's whole light view-projection.
FogCsmUniforms fog_shadow_block(const render::shadows::CsmUniforms& csm);

}  // namespace qv::viewer
