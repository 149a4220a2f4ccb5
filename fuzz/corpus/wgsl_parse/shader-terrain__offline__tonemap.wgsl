// Maps an HDR image to sRGB-encoded 8-bit colour with one of six curves.
// Every product and sum passes the determinism barriers (no fusing or
// reordering), divisions use the pinned reciprocal and exp and pow their
// pinned versions, so every GPU writes the same bytes. Needs the
// determinism include in front.
const TONEMAP_OPERATOR_REINHARD: u32 = 0u;
const TONEMAP_OPERATOR_REINHARD_EXTENDED: u32 = 1u;
const TONEMAP_OPERATOR_ACES: u32 = 2u;
const TONEMAP_OPERATOR_UNCHARTED2: u32 = 3u;
const TONEMAP_OPERATOR_EXPOSURE: u32 = 4u;
const TONEMAP_OPERATOR_FILMIC_TERRAIN: u32 = 5u;

struct TonemapUniforms {
    width: u32,
    height: u32,
    operator_index: u32,
    _pad0: u32,
    white_point: f32,
    gamma: f32,   // carried for the host; this pass encodes sRGB
    _pad1: vec2<f32>,
}

@group(0) @binding(0) var hdr_input: texture_2d<f32>;
@group(0) @binding(1) var ldr_output: texture_storage_2d<rgba8unorm, write>;
@group(0) @binding(2) var<uniform> u: TonemapUniforms;

fn tm_mul(a: f32, b: f32) -> f32 {
    return det_barrier(det_barrier(a) * det_barrier(b));
}

fn tm_add(a: f32, b: f32) -> f32 {
    return det_barrier(det_barrier(a) + det_barrier(b));
}

// (x (A x + C B) + D E) / (x (A x + B) + D F) - E / F
fn tm_filmic(x: f32, a: f32, b: f32, c: f32, d: f32, e: f32, f: f32) -> f32 {
    let num = tm_add(tm_mul(x, tm_add(tm_mul(a, x), tm_mul(c, b))), tm_mul(d, e));
    let den = tm_add(tm_mul(x, tm_add(tm_mul(a, x), b)), tm_mul(d, f));
    return tm_add(det_div(num, den), -det_div(e, f));
}

fn tm_channel(c: f32, op: u32, wp: f32) -> f32 {
    let x = max(c, 0.0);
    switch op {
        case 1u: {
            let w2 = max(tm_mul(wp, wp), 1e-6);
            return det_div(tm_mul(c, tm_add(1.0, det_div(c, w2))), tm_add(1.0, c));
        }
        case 2u: {
            let num = tm_mul(x, tm_add(tm_mul(2.51, x), 0.03));
            let den = tm_add(tm_mul(x, tm_add(tm_mul(2.43, x), 0.59)), 0.14);
            return clamp(det_div(num, den), 0.0, 1.0);
        }
        case 3u: {
            let white = tm_filmic(max(wp, 1e-3), 0.15, 0.50, 0.10, 0.20, 0.02, 0.30);
            return clamp(det_div(tm_filmic(x, 0.15, 0.50, 0.10, 0.20, 0.02, 0.30), max(white, 1e-6)), 0.0, 1.0);
        }
        case 4u: {
            return tm_add(1.0, -det_exp(-x));
        }
        case 5u: {
            let white = tm_filmic(11.2, 0.22, 0.30, 0.10, 0.20, 0.01, 0.30);
            return clamp(det_div(tm_filmic(x, 0.22, 0.30, 0.10, 0.20, 0.01, 0.30), max(white, 1e-6)), 0.0, 1.0);
        }
        default: {
            return det_div(c, tm_add(1.0, c));
        }
    }
}

fn tonemap_apply_operator(c: vec3<f32>, op: u32, wp: f32) -> vec3<f32> {
    return vec3<f32>(tm_channel(c.x, op, wp), tm_channel(c.y, op, wp), tm_channel(c.z, op, wp));
}

fn tm_linear_to_srgb(v: f32) -> f32 {
    let c = clamp(v, 0.0, 1.0);
    if (c <= 0.0031308) {
        return tm_mul(12.92, c);
    }
    return tm_add(tm_mul(1.055, det_pow(c, 1.0 / 2.4)), -0.055);
}

@compute @workgroup_size(8, 8, 1)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
    _ = det_seed(f32(id.x));
    if (id.x >= u.width || id.y >= u.height) {
        return;
    }
    let hdr = textureLoad(hdr_input, vec2<i32>(id.xy), 0);
    let mapped = clamp(tonemap_apply_operator(hdr.rgb, u.operator_index, u.white_point), vec3<f32>(0.0), vec3<f32>(1.0));
    let encoded = vec3<f32>(tm_linear_to_srgb(mapped.x), tm_linear_to_srgb(mapped.y), tm_linear_to_srgb(mapped.z));
    textureStore(ldr_output, vec2<i32>(id.xy), vec4<f32>(encoded, clamp(hdr.a, 0.0, 1.0)));
}
