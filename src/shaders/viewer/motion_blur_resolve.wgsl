// The motion-blurred snapshot (after the full-screen triangle): the
// accumulated sum of the samples divided by their count (at least 1),
// opaque.
struct MotionBlurUniforms {
    screen_dims: vec4<f32>,   // width, height, 1 / width, 1 / height
    sample_count: vec4<f32>,  // x: the number of samples summed
};

@group(0) @binding(0) var accum_tex: texture_2d<f32>;
@group(0) @binding(1) var accum_sampler: sampler;
@group(0) @binding(2) var<uniform> u: MotionBlurUniforms;

@fragment
fn fs_resolve(in: FullscreenVertex) -> @location(0) vec4<f32> {
    let sum = textureSampleLevel(accum_tex, accum_sampler, in.position.xy * u.screen_dims.zw, 0.0);
    return vec4<f32>(sum.rgb / max(u.sample_count.x, 1.0), 1.0);
}
