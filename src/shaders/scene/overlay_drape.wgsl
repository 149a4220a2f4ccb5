// The scene's overlays draped on its terrain. This text is appended to the
// terrain program: the terrain's own vs_main places every fragment on the
// depth the terrain wrote, and fs_drape blends over it the overlay image,
// the altitude ramp and the contour lines of the overlay compositor's
// parameter block, by the surface's terrain coordinates and height. So they
// lie on the ground, hidden where the ground is, and never on the
// background. The colour table keeps bindings 0 and 1 of group 2, which
// this stage does not read; the block and the image take 2 to 4.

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

// Green through brown to white over heights 0 to 1.
fn drape_altitude_ramp(h: f32) -> vec3<f32> {
    let c0 = vec3<f32>(0.1, 0.5, 0.2);
    let c1 = vec3<f32>(0.5, 0.35, 0.2);
    let c2 = vec3<f32>(0.9, 0.9, 0.9);
    let mid = 0.6;
    if (h <= mid) {
        return mix(c0, c1, h / mid);
    }
    return mix(c1, c2, (h - mid) / max(0.001, 1.0 - mid));
}

fn drape_image_at(image_uv: vec2<f32>) -> vec4<f32> {
    var s = textureSampleLevel(drape_image, drape_sampler, image_uv, 0.0);
    if (drape.halo_params.x > 0.5 && s.a >= 0.01) {
        let step = drape.halo_params.y / vec2<f32>(textureDimensions(drape_image));
        var largest = 0.0;
        for (var dy = -1; dy <= 1; dy++) {
            for (var dx = -1; dx <= 1; dx++) {
                if (dx == 0 && dy == 0) {
                    continue;
                }
                let at = image_uv + vec2<f32>(f32(dx), f32(dy)) * step;
                largest = max(largest, textureSampleLevel(drape_image, drape_sampler, at, 0.0).a);
            }
        }
        let halo_alpha = max(0.0, largest - s.a) * drape.halo_color.a;
        s = vec4<f32>(mix(drape.halo_color.rgb, s.rgb, s.a), max(s.a, halo_alpha));
    }
    return s;
}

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
        let s = drape_image_at(drape.overlay_uv.xy + terrain_uv * drape.overlay_uv.zw);
        color = s.rgb;
        alpha = clamp(drape.overlay_params.y, 0.0, 1.0) * s.a;
    }

    // The ramp lies under the image.
    if (drape.overlay_params.z > 0.5) {
        color = mix(drape_altitude_ramp(clamp(height, 0.0, 1.0)), color, alpha);
        alpha = clamp(alpha + drape.overlay_params.w * (1.0 - alpha), 0.0, 1.0);
    }

    if (drape.contour_params.x > 0.5) {
        let p = height / max(1e-6, drape.contour_params.y);
        let g = abs(p - floor(p + 0.5));
        // Where the ground is flat the derivative is 0, and smoothstep with
        // equal edges is undefined: keep the width above zero.
        let width = max(fwidth(p) * max(1.0, drape.contour_params.z), 1e-6);
        let line = 1.0 - smoothstep(0.0, width, g);
        let line_alpha = clamp(drape.contour_color.a, 0.0, 1.0) * line;
        color = mix(color, drape.contour_color.rgb, line_alpha);
        alpha = clamp(alpha + line_alpha * (1.0 - alpha), 0.0, 1.0);
    }
    return vec4<f32>(color, alpha);
}
