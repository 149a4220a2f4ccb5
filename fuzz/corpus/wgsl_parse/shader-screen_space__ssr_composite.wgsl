// The base colour with the reflection added where the march hit, exposed
// and tone mapped for display; misses show the base colour as it is.

struct CompositeParams {
    boost: f32,
    exposure: f32,
    gamma: f32,
    weight_floor: f32,
    tone_white: f32,
    tone_bias: f32,
    reinhard_k: f32,
    _pad0: f32,
};

@group(0) @binding(0) var base_tex: texture_2d<f32>;
@group(0) @binding(1) var reflection_tex: texture_2d<f32>;
@group(0) @binding(2) var<uniform> params: CompositeParams;
@group(0) @binding(3) var composited_out: texture_storage_2d<rgba8unorm, write>;

@compute @workgroup_size(8, 8, 1)
fn cs_ssr_composite(@builtin(global_invocation_id) id: vec3<u32>) {
    let pixel = vec2<i32>(id.xy);
    if (any(id.xy >= textureDimensions(base_tex))) {
        return;
    }
    let base = textureLoad(base_tex, pixel, 0).rgb;
    let reflection = textureLoad(reflection_tex, pixel, 0);
    if (reflection.a <= 0.0) {
        textureStore(composited_out, pixel, vec4<f32>(clamp(base, vec3<f32>(0.0), vec3<f32>(1.0)), 1.0));
        return;
    }
    let weight = max(reflection.a, params.weight_floor);
    let combined = base + reflection.rgb * params.boost * weight;
    let s = combined * params.exposure;
    let tone = s * (params.reinhard_k * s + 1.0) / (s + params.tone_white);
    let shown = pow(tone, vec3<f32>(1.0 / max(params.gamma, 0.001)));
    textureStore(composited_out, pixel, vec4<f32>(clamp(shown, vec3<f32>(0.0), vec3<f32>(1.0)), 1.0));
}
