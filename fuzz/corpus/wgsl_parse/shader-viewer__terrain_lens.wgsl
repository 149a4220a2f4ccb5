// src/shaders/viewer/terrain_lens.wgsl
//
// The terrain frame's lens, assembled after the full-screen triangle:
// barrel (or pincushion) distortion of where the pixel samples, colour
// fringes that sample red further out and blue further in, and a vignette
// measured on the undistorted position. Each effect below 0.001 is off,
// so the initial parameters pass the input through unchanged.

struct LensParams {
    screen_dims: vec4<f32>,   // width, height, 1 / width, 1 / height
    lens_params: vec4<f32>,   // distortion, chromatic aberration, vignette strength, vignette radius
    lens_params2: vec4<f32>,  // vignette softness, 0, 0, 0
}

@group(0) @binding(0) var color_input: texture_2d<f32>;
@group(0) @binding(1) var color_sampler: sampler;
@group(0) @binding(2) var<uniform> params: LensParams;

fn inside(uv: vec2<f32>) -> vec2<f32> {
    return clamp(uv, vec2<f32>(0.001), vec2<f32>(0.999));
}

@fragment
fn fs_main(in: FullscreenVertex) -> @location(0) vec4<f32> {
    let uv = in.uv;
    let distortion = params.lens_params.x;
    let aberration = params.lens_params.y;
    let strength = params.lens_params.z;
    var at = uv;
    if (abs(distortion) > 0.001) {
        let c = uv - vec2<f32>(0.5);
        at = c * (1.0 + distortion * dot(c, c)) + vec2<f32>(0.5);
    }
    var color: vec3<f32>;
    if (aberration > 0.001) {
        let c = at - vec2<f32>(0.5);
        let r = textureSampleLevel(color_input, color_sampler, inside(c * (1.0 + aberration) + vec2<f32>(0.5)), 0.0).r;
        let g = textureSampleLevel(color_input, color_sampler, inside(at), 0.0).g;
        let b = textureSampleLevel(color_input, color_sampler, inside(c * (1.0 - aberration) + vec2<f32>(0.5)), 0.0).b;
        color = vec3<f32>(r, g, b);
    } else {
        color = textureSampleLevel(color_input, color_sampler, inside(at), 0.0).rgb;
    }
    if (strength > 0.001) {
        let radius = params.lens_params.w;
        let softness = params.lens_params2.x;
        let d = 2.0 * length(uv - vec2<f32>(0.5));
        let v = 1.0 - smoothstep(radius - softness, radius + softness, d);
        color = color * mix(1.0, v, strength);
    }
    return vec4<f32>(color, 1.0);
}
