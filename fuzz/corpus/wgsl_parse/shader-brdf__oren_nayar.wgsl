// src/shaders/brdf/oren_nayar.wgsl
// Oren-Nayar rough diffuse reflection (the qualitative model), with the
// roughness taken as the slope deviation sigma in radians.

fn brdf_oren_nayar(n: vec3<f32>, v: vec3<f32>, l: vec3<f32>, base_color: vec3<f32>, roughness: f32) -> vec3<f32> {
    let sigma2 = det_barrier(roughness * roughness);
    let a = det_barrier(1.0 - det_div(det_barrier(0.5 * sigma2), det_barrier(sigma2 + 0.33)));
    let b = det_div(det_barrier(0.45 * sigma2), det_barrier(sigma2 + 0.09));
    let n_dot_l = clamp(det_dot3(n, l), 0.0, 1.0);
    let n_dot_v = clamp(det_dot3(n, v), 0.0, 1.0);
    let theta_i = det_acos(n_dot_l);
    let theta_r = det_acos(n_dot_v);
    // cos of the azimuth between the projections of l and v on the surface.
    let lp = det_barrier3(l - brdf_scale3(n, n_dot_l));
    let vp = det_barrier3(v - brdf_scale3(n, n_dot_v));
    let lp_len = det_length3(lp);
    let vp_len = det_length3(vp);
    var cos_phi = 0.0;
    if (lp_len > BRDF_EPSILON && vp_len > BRDF_EPSILON) {
        cos_phi = max(det_div(det_dot3(lp, vp), det_barrier(lp_len * vp_len)), 0.0);
    }
    let alpha = max(theta_i, theta_r);
    let beta = min(theta_i, theta_r);
    let term = det_barrier(det_barrier(b * cos_phi) * det_barrier(det_sin(alpha) * det_div(det_sin(beta), max(det_cos(beta), BRDF_EPSILON))));
    return brdf_scale3(base_color, det_barrier(BRDF_INV_PI * det_barrier(a + term)));
}
