// Full-screen overlay compositor: a draped overlay image, an altitude ramp
// and contour lines from a height texture, in one pass blended over the
// frame already in the target. Assembled after the full-screen triangle and
// the shared overlay layers (overlay_layers.wgsl).

struct OverlayUniforms {
    view_proj: mat4x4<f32>,
    overlay_params: vec4<f32>,  // overlay on, overlay alpha, ramp on, ramp alpha
    overlay_uv: vec4<f32>,      // offset xy, scale zw of the overlay image coordinates
    contour_params: vec4<f32>,  // contours on, interval, thickness multiplier, -
    contour_color: vec4<f32>,
    depth_params: vec4<f32>,    // depth test on, depth bias, -, -
    halo_params: vec4<f32>,     // halo on, width in overlay texels, -, -
    halo_color: vec4<f32>,
};

struct PageTableEntry {
    tile: vec4<u32>,
    slot: vec4<u32>,
};

@group(0) @binding(0) var<uniform> u: OverlayUniforms;
@group(0) @binding(1) var overlay_tex: texture_2d<f32>;
@group(0) @binding(2) var overlay_sampler: sampler;
@group(0) @binding(3) var height_tex: texture_2d<f32>;
@group(0) @binding(4) var height_sampler: sampler;
@group(0) @binding(5) var<storage, read> page_table: array<PageTableEntry>;
@group(0) @binding(6) var depth_tex: texture_2d<f32>;
@group(0) @binding(7) var depth_sampler: sampler;

@fragment
fn fs_overlay(in: FullscreenVertex) -> @location(0) vec4<f32> {
    var color = vec3<f32>(0.0);
    var alpha = 0.0;

    if (u.overlay_params.x > 0.5) {
        let ov_uv = u.overlay_uv.xy + in.uv * u.overlay_uv.zw;
        let s = overlay_haloed_texel(overlay_tex, overlay_sampler, ov_uv, u.halo_params, u.halo_color);
        color = s.rgb;
        var occluded = false;
        if (u.depth_params.x > 0.5) {
            let depth = textureSampleLevel(depth_tex, depth_sampler, in.uv, 0.0).r;
            occluded = depth < 0.5 - u.depth_params.y;
        }
        if (occluded) {
            alpha = 0.0;
        } else {
            alpha = clamp(u.overlay_params.y, 0.0, 1.0) * s.a;
        }
    }

    // The ramp lies under the overlay.
    if (u.overlay_params.z > 0.5) {
        let h = clamp(textureSampleLevel(height_tex, height_sampler, in.uv, 0.0).r, 0.0, 1.0);
        color = mix(overlay_altitude_ramp(h), color, alpha);
        alpha = clamp(alpha + u.overlay_params.w * (1.0 - alpha), 0.0, 1.0);
    }

    if (u.contour_params.x > 0.5) {
        let height = textureSampleLevel(height_tex, height_sampler, in.uv, 0.0).r;
        let lined = overlay_contour_over(vec4<f32>(color, alpha), height, u.contour_params, u.contour_color);
        color = lined.rgb;
        alpha = lined.a;
    }

    // Keeps the page table in the layout the terrain binds; adds nothing.
    if (arrayLength(&page_table) > 0u) {
        alpha = alpha + f32(page_table[0].slot.x) * 0.0;
    }
    return vec4<f32>(color, alpha);
}
