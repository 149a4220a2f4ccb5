// Ambient occlusion from the normal AOV: one minus the mean cosine of
// cosine-distributed directions about the stored normal, scaled by the
// intensity; pixels without a normal are unoccluded.
struct AOUniforms {
    width: u32,
    height: u32,
    samples: u32,
    intensity: f32,
    bias: f32,
    seed: u32,
    _pad0: u32,
}

@group(0) @binding(0) var<storage, read> ao_depth: array<vec4<f32>>;
@group(0) @binding(1) var<storage, read> ao_normal: array<vec4<f32>>;
@group(0) @binding(2) var<storage, read_write> ao_output: array<vec4<f32>>;
@group(0) @binding(3) var<uniform> ao: AOUniforms;

fn rng_hash(x: u32) -> u32 {
    return x ^ 0x9E3779B9u ^ (x << 6u) ^ (x >> 2u);
}

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x >= ao.width || gid.y >= ao.height) {
        return;
    }
    let i = gid.y * ao.width + gid.x;
    let stored = ao_normal[i].xyz;
    if (all(stored == vec3<f32>(0.0))) {
        ao_output[i] = vec4<f32>(1.0, 0.0, 0.0, 1.0);
        return;
    }
    let n = normalize(stored);
    let basis = make_tangent_basis(n);
    var seed = rng_hash(i ^ ao.seed);
    let count = max(1u, ao.samples);
    var sum = 0.0;
    for (var k = 0u; k < count; k = k + 1u) {
        let u1 = xorshift32(&seed);
        let u2 = xorshift32(&seed);
        let d = basis * sample_cosine_hemisphere(u1, u2);
        sum = sum + max(0.0, dot(n, d));
    }
    let mean = sum / f32(count);
    ao_output[i] = vec4<f32>(max(0.0, 1.0 - mean * ao.intensity), 0.0, 0.0, 1.0);
}
