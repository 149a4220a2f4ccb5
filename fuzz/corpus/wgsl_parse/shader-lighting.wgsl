// src/shaders/lighting.wgsl
// Shared lighting declarations: the 32-byte shading record that selects
// and parameterises the BRDF (the engine's ShadingParamsGPU), and the
// tangent frame built around a normal. The record's binding belongs to the
// program that includes this text.

struct ShadingParamsGPU {
    brdf: u32,
    metallic: f32,
    roughness: f32,
    sheen: f32,
    clearcoat: f32,
    subsurface: f32,
    anisotropy: f32,
    _reserved: f32,
}

// Columns tangent, bitangent, normal: tangent = normalize(up x n) with up
// the y axis, or the x axis when n is within about 8 degrees of it.
fn build_orthonormal_basis(n: vec3<f32>) -> mat3x3<f32> {
    var up = vec3<f32>(0.0, 1.0, 0.0);
    if (abs(n.y) > 0.99) {
        up = vec3<f32>(1.0, 0.0, 0.0);
    }
    let t = det_normalize3(det_cross3(up, n));
    let b = det_cross3(n, t);
    return mat3x3<f32>(t, b, n);
}
