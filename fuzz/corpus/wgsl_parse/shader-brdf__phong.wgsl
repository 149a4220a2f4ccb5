// src/shaders/brdf/phong.wgsl
// Energy-normalised Phong: a Lambert lobe for the non-metallic part plus a
// specular lobe around the mirror direction whose exponent falls with the
// roughness (2 / r^2 - 2, at least 1).

fn phong_exponent(roughness: f32) -> f32 {
    let r2 = max(det_barrier(roughness * roughness), BRDF_EPSILON);
    return max(det_barrier(det_div(2.0, r2) - 2.0), 1.0);
}

fn brdf_phong(n: vec3<f32>, v: vec3<f32>, l: vec3<f32>, base_color: vec3<f32>, metallic: f32,
              roughness: f32) -> vec3<f32> {
    let r = det_reflect3(-l, n);
    let r_dot_v = max(det_dot3(r, v), 0.0);
    let s = phong_exponent(roughness);
    let norm = det_div(det_barrier(s + 2.0), det_barrier(2.0 * PI));
    let lobe = det_barrier(norm * det_pow(r_dot_v, s));
    let f0 = brdf_f0(base_color, metallic);
    let diffuse = brdf_scale3(base_color, det_barrier(det_barrier(1.0 - clamp(metallic, 0.0, 1.0)) * BRDF_INV_PI));
    return diffuse + brdf_scale3(f0, lobe);
}
