// Weighted blended transparency, resolved over the frame: the accumulated
// colour divided by its accumulated weight, covering the frame by one minus
// the revealage (the product of (1 - alpha) of the fragments). The output
// is premultiplied by that coverage, as the pipeline's blending (one, one
// minus source alpha) expects: a half-covered pixel shows half the overlay
// over half the frame. A pixel no fragment reached outputs (0, 0, 0, 0) and
// leaves the frame unchanged. Assembled after the full-screen triangle.

@group(0) @binding(0) var accumulation: texture_2d<f32>;
@group(0) @binding(1) var reveal: texture_2d<f32>;
@group(0) @binding(2) var compose_sampler: sampler;

@fragment
fn fs_main(in: FullscreenVertex) -> @location(0) vec4<f32> {
    let a = textureSample(accumulation, compose_sampler, in.uv);
    let r = textureSample(reveal, compose_sampler, in.uv).r;
    var color = vec3<f32>(0.0);
    if (a.a > 1e-5) {
        color = a.rgb / a.a;
    }
    let coverage = 1.0 - r;
    return vec4<f32>(color * coverage, coverage);
}
