// src/shaders/brdf/cook_torrance.wgsl
// Cook-Torrance microfacets with the GGX or the Beckmann distribution,
// Smith-Schlick masking and Schlick Fresnel, over a Lambert lobe scaled by
// (1 - F)(1 - metallic). The width alpha arrives as given: callers that
// think in perceptual roughness square it first.

fn brdf_cook_torrance(n: vec3<f32>, v: vec3<f32>, l: vec3<f32>, base_color: vec3<f32>, metallic: f32,
                      alpha: f32, beckmann: bool) -> vec3<f32> {
    let a = max(alpha, BRDF_EPSILON);
    let h = brdf_half_vector(v, l);
    let n_dot_l = max(det_dot3(n, l), 0.0);
    let n_dot_v = max(det_dot3(n, v), BRDF_EPSILON);
    let n_dot_h = max(det_dot3(n, h), 0.0);
    let v_dot_h = max(det_dot3(v, h), 0.0);
    var d = 0.0;
    if (beckmann) {
        d = distribution_beckmann(n_dot_h, a);
    } else {
        d = distribution_ggx(n_dot_h, a);
    }
    let g = geometry_smith(n_dot_v, n_dot_l, a);
    let f0 = brdf_f0(base_color, metallic);
    let f = fresnel_schlick(v_dot_h, f0);
    let denom = max(det_barrier(det_barrier(4.0 * n_dot_v) * n_dot_l), BRDF_EPSILON);
    let specular = brdf_scale3(f, det_div(det_barrier(d * g), denom));
    let kd = brdf_scale3(det_barrier3(vec3<f32>(1.0) - f), det_barrier(1.0 - clamp(metallic, 0.0, 1.0)));
    let diffuse = det_barrier3(det_barrier3(kd * base_color) * BRDF_INV_PI);
    return diffuse + specular;
}
