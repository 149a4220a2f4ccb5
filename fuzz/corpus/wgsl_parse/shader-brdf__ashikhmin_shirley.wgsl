// src/shaders/brdf/ashikhmin_shirley.wgsl
// Ashikhmin-Shirley anisotropic Phong: exponents along the tangent and the
// bitangent from the roughness and the anisotropy, and the model's own
// energy-conserving diffuse term.

fn brdf_ashikhmin_shirley(n: vec3<f32>, v: vec3<f32>, l: vec3<f32>, base_color: vec3<f32>,
                          params: ShadingParamsGPU) -> vec3<f32> {
    let frame = build_orthonormal_basis(n);
    let t = frame[0];
    let b = frame[1];
    let aniso = clamp(params.anisotropy, -0.99, 0.99);
    let base_exp = phong_exponent(params.roughness);
    let nu = max(det_barrier(base_exp * det_barrier(1.0 + aniso)), 1.0);
    let nv = max(det_barrier(base_exp * det_barrier(1.0 - aniso)), 1.0);
    let h = brdf_half_vector(v, l);
    let n_dot_l = max(det_dot3(n, l), BRDF_EPSILON);
    let n_dot_v = max(det_dot3(n, v), BRDF_EPSILON);
    let n_dot_h = max(det_dot3(n, h), BRDF_EPSILON);
    let h_dot_l = max(det_dot3(h, l), BRDF_EPSILON);
    let ht = det_dot3(h, t);
    let hb = det_dot3(h, b);
    let ht2 = det_barrier(ht * ht);
    let hb2 = det_barrier(hb * hb);
    let exponent = det_div(det_barrier(det_barrier(nu * ht2) + det_barrier(nv * hb2)),
                           max(det_barrier(1.0 - det_barrier(n_dot_h * n_dot_h)), BRDF_EPSILON));
    let norm = det_div(det_sqrt(det_barrier(det_barrier(nu + 1.0) * det_barrier(nv + 1.0))), det_barrier(8.0 * PI));
    let f0 = brdf_f0(base_color, params.metallic);
    let f = fresnel_schlick(h_dot_l, f0);
    let lobe = det_div(det_barrier(norm * det_pow(n_dot_h, exponent)),
                       det_barrier(h_dot_l * max(n_dot_l, n_dot_v)));
    let specular = brdf_scale3(f, lobe);
    let kd = det_barrier(det_barrier(28.0 / (23.0 * PI)) * det_barrier(1.0 - clamp(params.metallic, 0.0, 1.0)));
    let fade_l = det_barrier(1.0 - brdf_pow5(det_barrier(1.0 - det_barrier(0.5 * n_dot_l))));
    let fade_v = det_barrier(1.0 - brdf_pow5(det_barrier(1.0 - det_barrier(0.5 * n_dot_v))));
    let diffuse = det_barrier3(det_barrier3(base_color * det_barrier3(vec3<f32>(1.0) - f0)) * det_barrier(det_barrier(kd * fade_l) * fade_v));
    return diffuse + specular;
}
