// The sky texture copied into a frame: one triangle on the far plane, so a
// depth test against a depth buffer cleared to 1 leaves whatever geometry
// drew untouched and gives the sky every other pixel.
@group(0) @binding(0) var sky_tex: texture_2d<f32>;
@group(0) @binding(1) var sky_sampler: sampler;

struct SkyPresentOut {
    @builtin(position) clip: vec4<f32>,
    @location(0) uv: vec2<f32>,
};

@vertex
fn vs_present_sky(@builtin(vertex_index) i: u32) -> SkyPresentOut {
    let x = f32((i << 1u) & 2u);
    let y = f32(i & 2u);
    var out: SkyPresentOut;
    out.clip = vec4<f32>(2.0 * x - 1.0, 2.0 * y - 1.0, 1.0, 1.0);
    out.uv = vec2<f32>(x, 1.0 - y);
    return out;
}

@fragment
fn fs_present_sky(in: SkyPresentOut) -> @location(0) vec4<f32> {
    return textureSample(sky_tex, sky_sampler, in.uv);
}
