// src/shaders/brdf/ward.wgsl
// Ward's anisotropic Gaussian lobe over a Lambert base; the widths along
// the tangent and the bitangent come from the roughness and the anisotropy.

fn brdf_ward(n: vec3<f32>, v: vec3<f32>, l: vec3<f32>, base_color: vec3<f32>, params: ShadingParamsGPU) -> vec3<f32> {
    let frame = build_orthonormal_basis(n);
    let t = frame[0];
    let b = frame[1];
    let aniso = clamp(params.anisotropy, -0.99, 0.99);
    let r = max(params.roughness, 0.02);
    let ax = max(det_barrier(r * det_barrier(1.0 + aniso)), 0.01);
    let ay = max(det_barrier(r * det_barrier(1.0 - aniso)), 0.01);
    let n_dot_l = max(det_dot3(n, l), BRDF_EPSILON);
    let n_dot_v = max(det_dot3(n, v), BRDF_EPSILON);
    let h = brdf_half_vector(v, l);
    let n_dot_h = max(det_dot3(n, h), BRDF_EPSILON);
    let hx = det_div(det_dot3(h, t), ax);
    let hy = det_div(det_dot3(h, b), ay);
    let e = det_exp(-det_div(det_barrier(det_barrier(hx * hx) + det_barrier(hy * hy)), det_barrier(n_dot_h * n_dot_h)));
    let norm = det_barrier(det_barrier(det_barrier(4.0 * PI) * det_barrier(ax * ay)) * det_sqrt(det_barrier(n_dot_l * n_dot_v)));
    let f0 = brdf_f0(base_color, params.metallic);
    let specular = brdf_scale3(f0, det_div(e, norm));
    let diffuse = brdf_scale3(base_color, det_barrier(det_barrier(1.0 - clamp(params.metallic, 0.0, 1.0)) * BRDF_INV_PI));
    return diffuse + specular;
}
