// src/shaders/brdf/disney_principled.wgsl
// A compact Disney principled BRDF: Burley's retro-reflective diffuse with
// sheen and a subsurface flattening, a GGX specular lobe and a fixed-width
// clearcoat lobe.

fn brdf_disney_principled(n: vec3<f32>, v: vec3<f32>, l: vec3<f32>, base_color: vec3<f32>,
                          params: ShadingParamsGPU) -> vec3<f32> {
    let metallic = clamp(params.metallic, 0.0, 1.0);
    let roughness = clamp(params.roughness, 0.02, 1.0);
    let h = brdf_half_vector(v, l);
    let n_dot_l = max(det_dot3(n, l), 0.0);
    let n_dot_v = max(det_dot3(n, v), BRDF_EPSILON);
    let l_dot_h = max(det_dot3(l, h), 0.0);
    let n_dot_h = max(det_dot3(n, h), 0.0);

    let fl = brdf_pow5(det_barrier(1.0 - n_dot_l));
    let fv = brdf_pow5(det_barrier(1.0 - n_dot_v));
    let fd90 = det_fma(det_barrier(2.0 * roughness), det_barrier(l_dot_h * l_dot_h), 0.5);
    let fd = det_barrier(det_mix(1.0, fd90, fl) * det_mix(1.0, fd90, fv));
    // Hanrahan-Krueger style flattening for subsurface.
    let fss90 = det_barrier(det_barrier(l_dot_h * l_dot_h) * roughness);
    let fss = det_barrier(det_mix(1.0, fss90, fl) * det_mix(1.0, fss90, fv));
    let ss = det_barrier(1.25 * det_fma(fss, det_barrier(det_div(1.0, det_barrier(n_dot_l + n_dot_v + BRDF_EPSILON)) - 0.5), 0.5));
    let diffuse_shape = det_mix(fd, ss, clamp(params.subsurface, 0.0, 1.0));
    let sheen = brdf_scale3(vec3<f32>(1.0), det_barrier(clamp(params.sheen, 0.0, 1.0) * brdf_pow5(det_barrier(1.0 - l_dot_h))));
    let diffuse = brdf_scale3(det_barrier3(brdf_scale3(base_color, det_barrier(diffuse_shape * BRDF_INV_PI)) + sheen),
                              det_barrier(1.0 - metallic));

    let alpha = max(det_barrier(roughness * roughness), 0.001);
    let f0 = brdf_f0(base_color, metallic);
    let f = fresnel_schlick(l_dot_h, f0);
    let d = distribution_ggx(n_dot_h, alpha);
    let g = geometry_smith(n_dot_v, n_dot_l, alpha);
    let specular = brdf_scale3(f, det_div(det_barrier(d * g), max(det_barrier(det_barrier(4.0 * n_dot_v) * n_dot_l), BRDF_EPSILON)));

    let cc = clamp(params.clearcoat, 0.0, 1.0);
    let dc = distribution_ggx(n_dot_h, 0.1);
    let fc = det_mix(0.04, 1.0, brdf_pow5(det_barrier(1.0 - l_dot_h)));
    let gc = geometry_smith(n_dot_v, n_dot_l, 0.25);
    let clearcoat = det_barrier(det_barrier(0.25 * cc) * det_div(det_barrier(det_barrier(dc * fc) * gc), max(det_barrier(det_barrier(4.0 * n_dot_v) * n_dot_l), BRDF_EPSILON)));
    return det_barrier3(diffuse + specular) + vec3<f32>(clearcoat);
}
