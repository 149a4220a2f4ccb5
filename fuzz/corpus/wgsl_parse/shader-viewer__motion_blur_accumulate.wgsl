// One sample of a motion-blurred terrain snapshot added into the
// accumulation texture, pixel for pixel (after the full-screen triangle);
// the pipeline's additive blend does the sum.
@group(0) @binding(0) var sample_tex: texture_2d<f32>;
@group(0) @binding(1) var sample_sampler: sampler;

@fragment
fn fs_main(in: FullscreenVertex) -> @location(0) vec4<f32> {
    return textureSampleLevel(sample_tex, sample_sampler, in.uv, 0.0);
}
