// src/shaders/det_probe.wgsl
//
// The compute determinism canary: sixteen lanes, each exercising the pinned
// helpers of the determinism include on inputs derived from the lane number
// alone (no uniforms, textures, atomics or clocks). A device that evaluates
// any helper differently, or fuses a barriered product into an addition,
// changes at least one of the 256 output bytes.
// Runs after the determinism include; the identical text also runs in
// browser WebGPU implementations.

@group(0) @binding(0) var<storage, read_write> probe_out: array<vec4<f32>, 16>;

@compute @workgroup_size(4, 4, 1)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    det_seed(f32(gid.x));
    let lane = gid.x + 4u * gid.y;
    if (lane >= 16u) {
        return;
    }
    let i = f32(lane);
    let a = det_barrier(det_barrier(det_fma(i, 0.1234517, -2.0)) + 0.004913);
    let b = det_barrier(det_fma(i, -0.077777, 1.6180339887));
    let k = det_barrier(det_fma(i, 0.03125, -0.25));

    let v = vec3<f32>(a, b, k);
    let w = vec3<f32>(det_barrier(b * 0.5), det_barrier(k + 0.75), det_barrier(a - 0.125));
    let n = det_normalize3(v);
    let m = mat4x4<f32>(
        vec4<f32>(1.0, det_barrier(a * 0.03125), 0.0, 0.0),
        vec4<f32>(det_barrier(b * 0.03125), 1.0, det_barrier(k * 0.03125), 0.0),
        vec4<f32>(0.0, det_barrier(k * 0.0625), 1.0, 0.0),
        vec4<f32>(a, b, k, 1.0));

    // Products and sums: fusing and reassociation.
    let g0a = det_barrier(det_fma(a, b, k));
    let g0b = det_barrier(det_dot3(v, w));
    let g0c = det_barrier(det_dot4(m[0], vec4<f32>(a, b, k, 0.5)));
    let g0d = det_barrier(det_barrier(a * b) + det_barrier3(v * w).x);

    // Division, reciprocal and roots.
    let g1a = det_div(a, b + 3.0);
    let g1b = det_rcp(b + 3.0);
    let g1c = det_sqrt(abs(a) + 0.5);
    let g1d = det_barrier(det_barrier(det_inverse_sqrt(abs(k) + 0.125) + det_length3(v)) + det_distance3(v, w));

    // Transcendentals.
    let g2a = det_barrier(det_exp2(k) + det_barrier(det_log2(abs(a) + 0.75)));
    let g2b = det_barrier(det_pow(abs(b) + 0.25, 1.7) + det_exp(det_barrier(k * 0.5)));
    let g2c = det_barrier(det_sin(det_barrier(a * 3.1)) + det_cos(det_barrier(b * 2.3)));
    let g2d = det_barrier(det_barrier(det_barrier(det_atan2(a, b) + det_acos(clamp(k, -1.0, 1.0)))
        + det_asin(clamp(a * 0.3, -1.0, 1.0))) + det_atan01(abs(k)));

    // Interpolation, vectors and matrices.
    let g3a = det_barrier(det_barrier(det_mix(a, b, abs(k))) + det_smoothstep(-1.0, 2.0, a));
    let g3b = det_barrier(det_barrier(det_cross3(v, w).y) + det_barrier(det_reflect3(n, w).z));
    let g3c = det_barrier(det_mat4_mul_vec4(m, vec4<f32>(a, b, k, 1.0)).w);
    let g3d = det_barrier(det_barrier(n.x + det_barrier(det_div3(v, w + vec3<f32>(4.0, 4.0, 4.0)).z))
        + det_barrier(det_rcp3(abs(w) + vec3<f32>(2.0, 2.0, 2.0)).x));

    probe_out[lane] = vec4<f32>(
        det_barrier(det_barrier(g0a + g0b) + g0c) + g0d,
        det_barrier(det_barrier(g1a + g1b) + g1c) + g1d,
        det_barrier(det_barrier(g2a + g2b) + g2c) + g2d,
        det_barrier(det_barrier(g3a + g3b) + g3c) + g3d);
}
