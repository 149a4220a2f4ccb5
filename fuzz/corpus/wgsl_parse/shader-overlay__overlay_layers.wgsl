// What the full-screen overlay compositor and the scene's terrain drape
// share: the altitude ramp, the overlay image's halo and the contour lines.
// Joined in front of either program; the names carry an overlay_ prefix
// because the drape is appended to the terrain program.

// Green through brown to white over heights 0 to 1.
fn overlay_altitude_ramp(h: f32) -> vec3<f32> {
    let c0 = vec3<f32>(0.1, 0.5, 0.2);
    let c1 = vec3<f32>(0.5, 0.35, 0.2);
    let c2 = vec3<f32>(0.9, 0.9, 0.9);
    let mid = 0.6;
    if (h <= mid) {
        return mix(c0, c1, h / mid);
    }
    return mix(c1, c2, (h - mid) / max(0.001, 1.0 - mid));
}

// The image's texel at uv with its halo (halo_params: on, width in image
// texels): under a covered texel, the largest coverage of its eight
// neighbours one width away beyond its own shows in the halo colour.
fn overlay_haloed_texel(image: texture_2d<f32>, image_sampler: sampler, uv: vec2<f32>, halo_params: vec4<f32>,
                        halo_color: vec4<f32>) -> vec4<f32> {
    var s = textureSampleLevel(image, image_sampler, uv, 0.0);
    if (halo_params.x > 0.5 && s.a >= 0.01) {
        let step = halo_params.y / vec2<f32>(textureDimensions(image));
        var largest = 0.0;
        for (var dy = -1; dy <= 1; dy++) {
            for (var dx = -1; dx <= 1; dx++) {
                if (dx == 0 && dy == 0) {
                    continue;
                }
                let at = uv + vec2<f32>(f32(dx), f32(dy)) * step;
                largest = max(largest, textureSampleLevel(image, image_sampler, at, 0.0).a);
            }
        }
        let halo_alpha = max(0.0, largest - s.a) * halo_color.a;
        s = vec4<f32>(mix(halo_color.rgb, s.rgb, s.a), max(s.a, halo_alpha));
    }
    return s;
}

// The contour lines (contour_params: on, interval, thickness multiplier)
// at a height laid over a colour and its coverage.
fn overlay_contour_over(layer: vec4<f32>, height: f32, contour_params: vec4<f32>, contour_color: vec4<f32>) -> vec4<f32> {
    let p = height / max(1e-6, contour_params.y);
    let g = abs(p - floor(p + 0.5));
    // Where the ground is flat the derivative is 0, and smoothstep with
    // equal edges is undefined: keep the width above zero.
    let width = max(fwidth(p) * max(1.0, contour_params.z), 1e-6);
    let line = 1.0 - smoothstep(0.0, width, g);
    let line_alpha = clamp(contour_color.a, 0.0, 1.0) * line;
    return vec4<f32>(mix(layer.rgb, contour_color.rgb, line_alpha), clamp(layer.a + line_alpha * (1.0 - layer.a), 0.0, 1.0));
}
