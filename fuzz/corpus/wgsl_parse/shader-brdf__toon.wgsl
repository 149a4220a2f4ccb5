// src/shaders/brdf/toon.wgsl
// Cel shading: the diffuse response quantised into three bands and a hard
// specular highlight whose size grows with the roughness. The bands are
// divided by n.l so that the caller's cosine factor gives flat steps.

fn brdf_toon(n: vec3<f32>, v: vec3<f32>, l: vec3<f32>, base_color: vec3<f32>, roughness: f32) -> vec3<f32> {
    let n_dot_l = max(det_dot3(n, l), BRDF_EPSILON);
    var band = 0.2;
    if (n_dot_l > 0.66) {
        band = 1.0;
    } else if (n_dot_l > 0.33) {
        band = 0.6;
    }
    let h = brdf_half_vector(v, l);
    let threshold = det_barrier(1.0 - det_barrier(0.1 * clamp(roughness, 0.05, 1.0)));
    var highlight = 0.0;
    if (det_dot3(n, h) > threshold) {
        highlight = 0.5;
    }
    let shade = det_div(det_barrier(band + highlight), n_dot_l);
    return brdf_scale3(base_color, det_barrier(shade * BRDF_INV_PI));
}
