// Planar reflection: the uniform block the reflection renderer writes, and
// where a point of the mirror finds its reflection in the reflection texture.
// Included by shaders that sample the reflection (the terrain's main pass).

struct PlanarReflectionUniforms {
    plane_equation: vec4<f32>,
    reflection_matrix: mat4x4<f32>,
    reflection_view: mat4x4<f32>,
    reflection_projection: mat4x4<f32>,
    plane_center: vec4<f32>,
    plane_size: vec4<f32>,
    enable_reflections: u32,
    reflection_intensity: f32,
    fresnel_power: f32,
    blur_kernel_size: u32,
    max_blur_radius: f32,
    reflection_resolution: f32,
    distance_fade_start: f32,
    distance_fade_end: f32,
    debug_mode: u32,
    camera_position: vec4<f32>,
    _pad: vec3<f32>,
};

// The texture coordinate of the mirror image seen at `world`, a point of the
// plane: the point projected through the mirrored camera. The texture holds
// its rows as they were rendered, top row first (clip y = +1), so v runs
// against clip y. A point behind the mirrored camera gives (-1, -1), which
// lies outside [0, 1] like any point the texture does not cover.
fn planar_reflection_uv(r: PlanarReflectionUniforms, world: vec3<f32>) -> vec2<f32> {
    let clip = r.reflection_projection * r.reflection_view * vec4<f32>(world, 1.0);
    if (clip.w <= 0.0) {
        return vec2<f32>(-1.0, -1.0);
    }
    let ndc = clip.xy / clip.w;
    return vec2<f32>(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
}
