// src/shaders/brdf/minnaert.wgsl
// Minnaert's limb darkening (or brightening): Lambert times
// (n.l n.v)^(k - 1), with k = 1 + roughness (k = 1 is Lambert).

fn brdf_minnaert(n: vec3<f32>, v: vec3<f32>, l: vec3<f32>, base_color: vec3<f32>, roughness: f32) -> vec3<f32> {
    let k = det_barrier(1.0 + clamp(roughness, 0.0, 1.0));
    let n_dot_l = max(det_dot3(n, l), BRDF_EPSILON);
    let n_dot_v = max(det_dot3(n, v), BRDF_EPSILON);
    let darkening = det_pow(det_barrier(n_dot_l * n_dot_v), det_barrier(k - 1.0));
    return brdf_scale3(base_color, det_barrier(darkening * BRDF_INV_PI));
}
