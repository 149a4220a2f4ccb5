#include "trace/hybrid/fused_view_records.hpp"

namespace qv::trace::hybrid::render_fused {

namespace {

constexpr float kFusedDegreesToRadians = 0.017453292f;

}  // namespace

FrameUniforms fused_view_uniforms(const FusedRenderDesc& view) {
    FrameUniforms u;
    u.width = view.width;
    u.height = view.height;
    u.frame_index = 0;
    u.aov_flags = 255;
    u.cam_origin = view.cam_origin;
    u.cam_fov_y = view.fov_y_deg * kFusedDegreesToRadians;
    const CameraBasis basis = look_at_basis(view.cam_origin, view.cam_look_at, view.cam_up);
    u.cam_right = basis.right;
    u.cam_up = basis.up;
    u.cam_forward = basis.forward;
    u.cam_aspect = static_cast<float>(view.width) / static_cast<float>(view.height);
    u.cam_exposure = view.exposure;
    u.seed_hi = view.seed;
    u.seed_lo = view.seed * 0x9E3779B9u + 0x85EBCA6Bu;  // wraps in 32 bits
    u.camera_model = 0;
    u.full_width = view.width;
    u.full_height = view.height;
    u.pixel_offset_x = 0;
    u.pixel_offset_y = 0;
    u.ortho_half_height = 1.0f;
    u.camera_flags = 1;
    u.sensor_rect = {0.0f, 0.0f, 1.0f, 1.0f};
    return u;
}

FrameUniforms fused_tile_uniforms(const FrameUniforms& view_record, const TileRect& tile, bool aovs) {
    FrameUniforms u = view_record;
    const float full_w = static_cast<float>(view_record.full_width);
    const float full_h = static_cast<float>(view_record.full_height);
    u.width = tile.width;
    u.height = tile.height;
    u.pixel_offset_x = tile.x;
    u.pixel_offset_y = tile.y;
    u.cam_aspect = full_w / full_h;
    u.sensor_rect = {static_cast<float>(tile.x) / full_w, static_cast<float>(tile.y) / full_h,
                     static_cast<float>(std::uint64_t{tile.x} + tile.width) / full_w,
                     static_cast<float>(std::uint64_t{tile.y} + tile.height) / full_h};
    u.aov_flags = aovs ? 255u : 0u;
    return u;
}

LightingUniforms fused_lighting_uniforms(const FusedRenderDesc& view, const Float3& sun_direction) {
    LightingUniforms l;
    l.light_dir = sun_direction;
    l.lighting_type = 1;
    l.light_color = {view.sun_color[0] * view.sun_intensity, view.sun_color[1] * view.sun_intensity,
                     view.sun_color[2] * view.sun_intensity};
    l.shadows_enabled = 1;
    l.ambient_color = {0.0f, 0.0f, 0.0f};
    l.shadow_intensity = 1.0f;
    l.hdri_intensity = view.sky_intensity;
    l.hdri_rotation = 0.0f;
    l.specular_power = 32.0f;
    return l;
}

HybridUniforms fused_hybrid_uniforms() {
    HybridUniforms h;
    h.traversal_mode = static_cast<std::uint32_t>(TraversalMode::MeshOnly);
    return h;
}

}  // namespace qv::trace::hybrid::render_fused
