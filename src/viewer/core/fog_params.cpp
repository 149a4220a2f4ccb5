/*
 * Turns the fog settings and the frame's camera, sun and shadow data into the blocks the shaders
 * read. The functions keep no state and touch no device, so the same input gives the same block.
 * The terrain's fog is taken from the packed march block and not from the raw settings, so both
 * fogs share the same limits and defaults.
 */
#include "viewer/core/fog_params.hpp"

#include <algorithm>
#include <cmath>

#include "foundation/math/inverse.hpp"
#include "viewer/core/setting_limits.hpp"

namespace qv::viewer {

FogMode fog_mode(const FogSettings& settings) {
    if (settings.froxels) return FogMode::Froxels;
    return settings.half_res ? FogMode::Half : FogMode::Full;
}

// Fields not set here keep the defaults of the struct. With half_res, 64 steps become 32, while 20
// become 16 and not 10.
VolumetricParams pack_volumetric_params(const FogSettings& settings, const FogFrameInputs& frame) {
    VolumetricParams p;
    p.density = non_negative(settings.density);
    // At g = 1 or -1 the Henyey-Greenstein denominator reaches zero along one direction, so both
    // ends are left out.
    p.phase_g = held_to(settings.g, -0.999f, 0.999f);
    // Half resolution halves the steps (the froxel passes too when the flag
    // is set) but keeps at least 16; no mode marches zero steps.
    p.max_steps = settings.half_res ? std::max<std::uint32_t>(settings.steps / 2, 16)
                                    : std::max<std::uint32_t>(settings.steps, 1);
    p.max_distance = frame.far_plane;
    const foundation::math::Vec3 sun = foundation::math::normalize(frame.sun_direction);
    p.sun_direction = {sun.x, sun.y, sun.z};
    const float intensity = frame.sun_intensity * frame.light_scale;
    // A sun at or below the horizon gives no light. NaN is tested apart because std::max(NaN,
    // 0.0f) returns its first argument, the NaN.
    p.sun_intensity = frame.sun_direction.y > 0.0f && !std::isnan(intensity) ? std::max(intensity, 0.0f) : 0.0f;
    // Without a valid history its weight is 0; otherwise at least a tenth of the result comes from
    // the new frame.
    p.temporal_alpha = frame.history_valid ? held_to(settings.temporal_alpha, 0.0f, 0.9f) : 0.0f;
    p.use_shadows = settings.use_shadows ? 1u : 0u;
    p.frame_index = frame.frame_index;
    return p;
}

terrain::TerrainFog terrain_fog(const FogSettings& settings, const FogFrameInputs& frame) {
    const VolumetricParams p = pack_volumetric_params(settings, frame);
    terrain::TerrainFog f;
    f.enabled = settings.enabled;
    f.density = p.density;
    f.height_falloff = p.height_falloff;
    f.phase_g = p.phase_g;
    f.absorption = p.absorption;
    f.start_distance = p.start_distance;
    f.max_distance = p.max_distance;
    f.scattering = p.scattering_color;
    f.ambient = p.ambient_color;
    f.sun_direction = p.sun_direction;
    f.sun_intensity = p.sun_intensity;
    return f;
}

FogCamera make_fog_camera(const foundation::math::Mat4& view, const foundation::math::Mat4& proj, const foundation::math::Vec3& eye, float znear,
                          float zfar) {
    FogCamera c;
    c.view = view;
    c.proj = proj;
    c.inv_view = foundation::math::inverse(view);
    c.inv_proj = foundation::math::inverse(proj);
    // The view is applied first, then the projection.
    c.view_proj = proj * view;
    c.eye_position = {eye.x, eye.y, eye.z};
    c.znear = znear;
    c.zfar = zfar;
    return c;
}

UpsampleParams pack_upsample_params(const FogSettings& settings) {
    UpsampleParams p;
    p.sigma = non_negative(settings.upsample_sigma);
    p.use_bilateral = settings.bilateral ? 1u : 0u;
    return p;
}

FogCsmUniforms fog_shadow_block(const render::shadows::CsmUniforms& csm) {
    FogCsmUniforms out;
    out.light_direction = csm.light_direction;
    out.light_view = csm.light_view.m;
    // The output array has four cascades; a larger count would write past its end and is cut here,
    // also for the shader.
    const std::uint32_t count = std::min<std::uint32_t>(csm.cascade_count, 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        out.cascades[i].light_projection = csm.cascades[i].light_view_proj.m;
        out.cascades[i].far_distance = csm.cascades[i].far_distance;
        out.cascades[i].near_distance = csm.cascades[i].near_distance;
        out.cascades[i].texel_size = csm.cascades[i].texel_size;
    }
    out.cascade_count = count;
    out.pcf_kernel_size = csm.pcf_kernel_size;
    out.depth_bias = csm.depth_bias;
    out.slope_bias = csm.slope_bias;
    out.shadow_map_size = csm.shadow_map_size;
    out.debug_mode = csm.debug_mode;
    return out;
}

}  // namespace qv::viewer
