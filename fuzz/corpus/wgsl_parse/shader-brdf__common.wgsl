// src/shaders/brdf/common.wgsl
// Model codes of the BRDF dispatch (the same numbers as the engine's
// MaterialShading models) and the terms the models share. Assembled after
// the determinism include and the light list (which defines PI).

const BRDF_LAMBERT: u32 = 0u;
const BRDF_PHONG: u32 = 1u;
const BRDF_BLINN_PHONG: u32 = 2u;
const BRDF_OREN_NAYAR: u32 = 3u;
const BRDF_COOK_TORRANCE_GGX: u32 = 4u;
const BRDF_COOK_TORRANCE_BECKMANN: u32 = 5u;
const BRDF_DISNEY_PRINCIPLED: u32 = 6u;
const BRDF_ASHIKHMIN_SHIRLEY: u32 = 7u;
const BRDF_WARD: u32 = 8u;
const BRDF_TOON: u32 = 9u;
const BRDF_MINNAERT: u32 = 10u;
const BRDF_SUBSURFACE: u32 = 11u;
const BRDF_HAIR: u32 = 12u;

const BRDF_INV_PI: f32 = 0.31830988618;
// Keeps denominators away from zero at grazing angles.
const BRDF_EPSILON: f32 = 1e-4;

fn brdf_pow5(x: f32) -> f32 {
    let x2 = det_barrier(x * x);
    return det_barrier(det_barrier(x2 * x2) * x);
}

fn brdf_scale3(v: vec3<f32>, s: f32) -> vec3<f32> {
    return det_barrier3(det_barrier3(v) * det_barrier(s));
}

// The half vector of view and light.
fn brdf_half_vector(v: vec3<f32>, l: vec3<f32>) -> vec3<f32> {
    return det_normalize3(det_barrier3(v + l));
}

// Reflectance at normal incidence: 4 % for dielectrics, the base colour for
// metals.
fn brdf_f0(base_color: vec3<f32>, metallic: f32) -> vec3<f32> {
    let m = clamp(metallic, 0.0, 1.0);
    let d = det_barrier3(base_color - vec3<f32>(0.04));
    return vec3<f32>(0.04) + brdf_scale3(d, m);
}

// Schlick: F0 + (1 - F0) (1 - cos)^5.
fn fresnel_schlick(cos_theta: f32, f0: vec3<f32>) -> vec3<f32> {
    let k = brdf_pow5(clamp(det_barrier(1.0 - cos_theta), 0.0, 1.0));
    return f0 + brdf_scale3(det_barrier3(vec3<f32>(1.0) - f0), k);
}

// Trowbridge-Reitz (GGX) normal distribution for the width alpha.
fn distribution_ggx(n_dot_h: f32, alpha: f32) -> f32 {
    let a2 = det_barrier(alpha * alpha);
    let nh2 = det_barrier(n_dot_h * n_dot_h);
    let t = det_fma(nh2, det_barrier(a2 - 1.0), 1.0);
    let denom = det_barrier(det_barrier(PI * t) * t);
    return det_div(a2, max(denom, BRDF_EPSILON));
}

// Beckmann distribution for the width alpha.
fn distribution_beckmann(n_dot_h: f32, alpha: f32) -> f32 {
    let a2 = max(det_barrier(alpha * alpha), BRDF_EPSILON);
    let nh2 = max(det_barrier(n_dot_h * n_dot_h), BRDF_EPSILON);
    let tan2 = det_div(det_barrier(1.0 - nh2), nh2);
    let e = det_exp(-det_div(tan2, a2));
    let denom = det_barrier(det_barrier(det_barrier(PI * a2) * nh2) * nh2);
    return det_div(e, denom);
}

// Smith masking-shadowing with Schlick's approximation, k = alpha / 2.
fn geometry_schlick_g1(n_dot_x: f32, k: f32) -> f32 {
    return det_div(n_dot_x, det_fma(n_dot_x, det_barrier(1.0 - k), k));
}

fn geometry_smith(n_dot_v: f32, n_dot_l: f32, alpha: f32) -> f32 {
    let k = det_barrier(alpha * 0.5);
    return det_barrier(geometry_schlick_g1(n_dot_v, k) * geometry_schlick_g1(n_dot_l, k));
}
