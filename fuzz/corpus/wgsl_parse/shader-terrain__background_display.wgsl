// src/shaders/terrain/background_display.wgsl
// What the two background passes (the analytic sky and the VODUZA sky laid
// behind the terrain) share: the full-screen triangle, the sky texture, and
// the display encoding the terrain program applies to its own pixels, read
// from the very record the terrain reads (its OverlayUniforms block), so
// that a value behind the terrain and the same value on it show alike.
// Assembled after the determinism include.

struct BackgroundOutputRecord {
    params0: vec4<f32>,
    params1: vec4<f32>,
    params2: vec4<f32>,  // x: gamma (at least 0.1)
    params3: vec4<f32>,
    params4: vec4<f32>,
    params5: vec4<f32>,  // z: sRGB output, w: HDR output
    params6: vec4<f32>,
    params7: vec4<f32>,
}

@group(0) @binding(0) var background_source: texture_2d<f32>;
@group(0) @binding(1) var background_sampler: sampler;
@group(0) @binding(2) var<uniform> background_output: BackgroundOutputRecord;

struct BackgroundVertex {
    @builtin(position) position: vec4<f32>,
    @location(0) uv: vec2<f32>,
}

@vertex
fn vs_main(@builtin(vertex_index) index: u32) -> BackgroundVertex {
    let corner = vec2<f32>(f32((index << 1u) & 2u), f32(index & 2u));
    var out: BackgroundVertex;
    out.position = vec4<f32>(corner * 2.0 - vec2<f32>(1.0), 0.0, 1.0);
    out.uv = vec2<f32>(corner.x, 1.0 - corner.y);
    return out;
}

fn background_texel(uv: vec2<f32>) -> vec3<f32> {
    return textureSampleLevel(background_source, background_sampler, uv, 0.0).rgb;
}

// Whether the frame is written as linear HDR values (offline accumulation):
// the terrain then skips tone mapping and encoding alike.
fn background_hdr_output() -> bool {
    return background_output.params5.w > 0.5;
}

// The terrain's encoding of a display-referred colour: the sRGB transfer
// function when the frame asks for it, else 1 / gamma after a clamp to
// [0, 1].
fn background_encode(mapped: vec3<f32>) -> vec3<f32> {
    if (background_output.params5.z > 0.5) {
        let c = max(mapped, vec3<f32>(0.0));
        let lo = c * 12.92;
        let hi = vec3<f32>(1.055) * vec3<f32>(det_pow(c.x, 1.0 / 2.4), det_pow(c.y, 1.0 / 2.4), det_pow(c.z, 1.0 / 2.4)) -
            vec3<f32>(0.055);
        return select(hi, lo, c <= vec3<f32>(0.0031308));
    }
    let inverse_gamma = 1.0 / max(background_output.params2.x, 0.1);
    let c = clamp(mapped, vec3<f32>(0.0), vec3<f32>(1.0));
    return vec3<f32>(det_pow(c.x, inverse_gamma), det_pow(c.y, inverse_gamma), det_pow(c.z, inverse_gamma));
}
