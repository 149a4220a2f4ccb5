// src/shaders/lighting_ibl.wgsl
// Split-sum image-based lighting from the maps of the engine's IBL
// precompute: the prefiltered specular cube, the irradiance cube (holding
// irradiance / pi, so it is the outgoing radiance of a white Lambert
// surface), their sampler and the BRDF scale/bias table. Every lookup names
// its level: callers evaluate this inside non-uniform branches.

@group(2) @binding(0) var envSpecular: texture_cube<f32>;
@group(2) @binding(1) var envIrradiance: texture_cube<f32>;
@group(2) @binding(2) var envSampler: sampler;
@group(2) @binding(3) var brdfLUT: texture_2d<f32>;

// The level of the specular chain read for the perceptual roughness.
const IBL_SPECULAR_LEVEL_SCALE: f32 = 9.0;

// F0 + (max(1 - roughness, F0) - F0) * clamp(1 - cos, 0, 1)^5.
fn fresnel_schlick_roughness(cos_theta: f32, f0: vec3<f32>, roughness: f32) -> vec3<f32> {
    let k = brdf_pow5(clamp(det_barrier(1.0 - cos_theta), 0.0, 1.0));
    let top = max(vec3<f32>(det_barrier(1.0 - roughness)), f0);
    return f0 + brdf_scale3(det_barrier3(top - f0), k);
}

fn ibl_irradiance(n: vec3<f32>) -> vec3<f32> {
    return textureSampleLevel(envIrradiance, envSampler, n, 0.0).rgb;
}

fn eval_ibl(n: vec3<f32>, v: vec3<f32>, base_color: vec3<f32>, metallic: f32, roughness: f32,
            f0: vec3<f32>) -> vec3<f32> {
    let n_dot_v = clamp(det_dot3(n, v), 0.0, 1.0);
    let r = clamp(roughness, 0.0, 1.0);
    let f = fresnel_schlick_roughness(n_dot_v, f0, r);
    let kd = brdf_scale3(det_barrier3(vec3<f32>(1.0) - f), det_barrier(1.0 - metallic));
    let diffuse = det_barrier3(det_barrier3(kd * base_color) * ibl_irradiance(n));
    let reflected = det_reflect3(-v, n);
    let level = det_barrier(det_barrier(r * r) * IBL_SPECULAR_LEVEL_SCALE);
    let prefiltered = textureSampleLevel(envSpecular, envSampler, reflected, level).rgb;
    let ab = textureSampleLevel(brdfLUT, envSampler, vec2<f32>(n_dot_v, r), 0.0).rg;
    let scale_bias = det_barrier3(brdf_scale3(f, ab.x) + vec3<f32>(ab.y));
    let specular = det_barrier3(prefiltered * scale_bias);
    return diffuse + specular;
}
