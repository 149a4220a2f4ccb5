// The motion-blurred snapshot: the accumulated sum of the samples divided
// by their count (at least 1), opaque.
struct MotionBlurUniforms {
    screen_dims: vec4<f32>,   // width, height, 1 / width, 1 / height
    sample_count: vec4<f32>,  // x: the number of samples summed
};

@group(0) @binding(0) var accum_tex: texture_2d<f32>;
@group(0) @binding(1) var accum_sampler: sampler;
@group(0) @binding(2) var<uniform> u: MotionBlurUniforms;

@vertex
fn vs_main(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    let x = f32((i << 1u) & 2u);
    let y = f32(i & 2u);
    return vec4<f32>(2.0 * x - 1.0, 2.0 * y - 1.0, 0.0, 1.0);
}

@fragment
fn fs_resolve(@builtin(position) frag: vec4<f32>) -> @location(0) vec4<f32> {
    let sum = textureSampleLevel(accum_tex, accum_sampler, frag.xy * u.screen_dims.zw, 0.0);
    return vec4<f32>(sum.rgb / max(u.sample_count.x, 1.0), 1.0);
}
