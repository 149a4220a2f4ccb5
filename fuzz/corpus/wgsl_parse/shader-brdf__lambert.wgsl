// src/shaders/brdf/lambert.wgsl
// The ideal diffuse reflector: base colour / pi in every direction.

fn brdf_lambert(base_color: vec3<f32>) -> vec3<f32> {
    return brdf_scale3(base_color, BRDF_INV_PI);
}
