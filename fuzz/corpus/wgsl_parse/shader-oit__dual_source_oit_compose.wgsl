// Composing the transparent layer over the opaque background: the
// dual-source colour as a premultiplied layer, or the weighted blended
// resolve (average colour of the accumulation, coverage 1 − revealage),
// then exposure, tone mapping and gamma. Assembled after the full-screen
// triangle.

struct ComposeUniforms {
    use_dual_source: u32,
    tone_mapping_mode: u32,
    exposure: f32,
    gamma: f32,
};

@group(0) @binding(0) var<uniform> compose: ComposeUniforms;
@group(0) @binding(1) var dual_source_color: texture_2d<f32>;
@group(0) @binding(2) var accumulated: texture_2d<f32>;
@group(0) @binding(3) var revealage: texture_2d<f32>;
@group(0) @binding(4) var background: texture_2d<f32>;
@group(0) @binding(5) var linear_sampler: sampler;

fn over(layer: vec4<f32>, under: vec4<f32>) -> vec4<f32> {
    return vec4<f32>(layer.rgb + under.rgb * (1.0 - layer.a), layer.a + under.a * (1.0 - layer.a));
}

fn wboit_layer(uv: vec2<f32>) -> vec4<f32> {
    let accum = textureSample(accumulated, linear_sampler, uv);
    let reveal = textureSample(revealage, linear_sampler, uv).r;
    var color = vec3<f32>(0.0);
    if (accum.a > 1e-5) {
        color = accum.rgb / accum.a;
    }
    let alpha = 1.0 - reveal;
    return vec4<f32>(color * alpha, alpha);
}

fn tone_map(rgb: vec3<f32>) -> vec3<f32> {
    let x = rgb * exp2(compose.exposure);
    var mapped: vec3<f32>;
    if (compose.tone_mapping_mode == 1u) {
        mapped = x / (1.0 + x);
    } else if (compose.tone_mapping_mode == 2u) {
        mapped = clamp(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), vec3<f32>(0.0), vec3<f32>(1.0));
    } else {
        mapped = clamp(x, vec3<f32>(0.0), vec3<f32>(1.0));
    }
    return pow(mapped, vec3<f32>(1.0 / compose.gamma));
}

fn finish(c: vec4<f32>) -> vec4<f32> {
    return vec4<f32>(tone_map(c.rgb), c.a);
}

@fragment
fn fs_main(in: FullscreenVertex) -> @location(0) vec4<f32> {
    let under = textureSample(background, linear_sampler, in.uv);
    let dual = textureSample(dual_source_color, linear_sampler, in.uv);
    let wboit = wboit_layer(in.uv);
    if (compose.use_dual_source != 0u) {
        return finish(over(dual, under));
    }
    return finish(over(wboit, under));
}

@fragment
fn fs_debug(in: FullscreenVertex) -> @location(0) vec4<f32> {
    if (compose.use_dual_source != 0u) {
        let a = textureSample(dual_source_color, linear_sampler, in.uv).a;
        return vec4<f32>(mix(vec3<f32>(1.0, 0.0, 0.0), vec3<f32>(0.0, 1.0, 0.0), a), 1.0);
    }
    let accum = textureSample(accumulated, linear_sampler, in.uv);
    let count = accum.a / max(accum.r + accum.g + accum.b, 0.001);
    return vec4<f32>(mix(vec3<f32>(0.0, 0.0, 1.0), vec3<f32>(1.0, 1.0, 0.0), clamp(count / 10.0, 0.0, 1.0)), 1.0);
}

@fragment
fn fs_adaptive(in: FullscreenVertex) -> @location(0) vec4<f32> {
    let under = textureSample(background, linear_sampler, in.uv);
    let dual = textureSample(dual_source_color, linear_sampler, in.uv);
    let reveal = textureSample(revealage, linear_sampler, in.uv).r;
    var quality = clamp(1.0 - reveal, 0.0, 1.0);
    if (compose.use_dual_source != 0u) {
        quality = 1.0 - abs(dual.a - 0.5) * 2.0;
    }
    if (compose.use_dual_source != 0u && quality > 0.7) {
        return finish(over(dual, under));
    }
    return finish(over(wboit_layer(in.uv), under));
}
