// src/shaders/terrain/fog_uniforms.wgsl
// The terrain's atmosphere block (group 4, binding 0 of the terrain
// program), also read by the aerial-perspective table's fill kernel.

struct FogUniforms {
    params0: vec4<f32>,               // density, height falloff, base height, camera height
    fog_inscatter: vec4<f32>,         // rgb, VODUZA on
    sky_params0: vec4<f32>,           // sky on, aerial density, aerial on, sun intensity
    sky_params1: vec4<f32>,           // model parameters, exposure
    voduza_sun_direction: vec4<f32>,
    voduza_planet_lut: vec4<f32>,     // bottom radius, top radius, height count, nu count
}
