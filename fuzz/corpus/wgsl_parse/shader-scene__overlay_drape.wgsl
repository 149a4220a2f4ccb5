// The scene's overlays draped on its terrain. This text is appended, after
// the shared overlay layers (overlay_layers.wgsl), to the terrain program:
// the terrain's own vs_main places every fragment on the depth the terrain
// wrote, and fs_drape blends over it the overlay image, the altitude ramp
// and the contour lines of the overlay compositor's parameter block, by the
// surface's terrain coordinates and height. So they lie on the ground,
// hidden where the ground is, and never on the background. The colour
// table keeps bindings 0 and 1 of group 2, which this stage does not read;
// the block and the image take 2 to 4.

struct DrapeUniforms {
    view_proj: mat4x4<f32>,
    overlay_params: vec4<f32>,  // overlay on, overlay alpha, ramp on, ramp alpha
    overlay_uv: vec4<f32>,      // offset xy, scale zw of the image coordinates
    contour_params: vec4<f32>,  // contours on, interval, thickness multiplier, -
    contour_color: vec4<f32>,
    depth_params: vec4<f32>,    // unused here: the drape is depth-tested as the terrain is
    halo_params: vec4<f32>,     // halo on, width in image texels, -, -
    halo_color: vec4<f32>,
};

@group(2) @binding(2) var<uniform> drape: DrapeUniforms;
@group(2) @binding(3) var drape_image: texture_2d<f32>;
@group(2) @binding(4) var drape_sampler: sampler;

@fragment
fn fs_drape(in: VsOut) -> @location(0) vec4<f32> {
    // The terrain's coordinates run 0 to 1 across it (x, then z); the
    // image's first row lies at the smallest z, as the heights' first row
    // does. The skirt ring hangs from the edge and takes the edge's texels.
    let terrain_uv = clamp(in.uv, vec2<f32>(0.0), vec2<f32>(1.0));
    // The surface's own height, interpolated as its triangles are.
    let height = in.height;
    var color = vec3<f32>(0.0);
    var alpha = 0.0;

    if (drape.overlay_params.x > 0.5) {
        let s = overlay_haloed_texel(drape_image, drape_sampler, drape.overlay_uv.xy + terrain_uv * drape.overlay_uv.zw,
                                     drape.halo_params, drape.halo_color);
        color = s.rgb;
        alpha = clamp(drape.overlay_params.y, 0.0, 1.0) * s.a;
    }

    // The ramp lies under the image.
    if (drape.overlay_params.z > 0.5) {
        color = mix(overlay_altitude_ramp(clamp(height, 0.0, 1.0)), color, alpha);
        alpha = clamp(alpha + drape.overlay_params.w * (1.0 - alpha), 0.0, 1.0);
    }

    if (drape.contour_params.x > 0.5) {
        let lined = overlay_contour_over(vec4<f32>(color, alpha), height, drape.contour_params, drape.contour_color);
        color = lined.rgb;
        alpha = lined.a;
    }
    return vec4<f32>(color, alpha);
}
