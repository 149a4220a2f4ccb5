// One sample of a motion-blurred terrain snapshot added into the
// accumulation texture: a triangle over the whole target reading the
// sample's own pixel; the pipeline's additive blend does the sum.
@group(0) @binding(0) var sample_tex: texture_2d<f32>;
@group(0) @binding(1) var sample_sampler: sampler;

struct AccumulateOut {
    @builtin(position) clip: vec4<f32>,
    @location(0) uv: vec2<f32>,
};

@vertex
fn vs_main(@builtin(vertex_index) i: u32) -> AccumulateOut {
    let x = f32((i << 1u) & 2u);
    let y = f32(i & 2u);
    var out: AccumulateOut;
    out.clip = vec4<f32>(2.0 * x - 1.0, 2.0 * y - 1.0, 0.0, 1.0);
    // Clip space is y-up, textures y-down.
    out.uv = vec2<f32>(x, 1.0 - y);
    return out;
}

@fragment
fn fs_main(in: AccumulateOut) -> @location(0) vec4<f32> {
    return textureSampleLevel(sample_tex, sample_sampler, in.uv, 0.0);
}
