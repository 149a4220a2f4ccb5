// The per-frame block of the light passes, written by the host: WGSL cannot
// invert the camera, and world positions are rebuilt from depth through the
// inverse view-projection. Assembled in front of each light pass's text.

struct FrameReconstruction {
    inv_view_proj: mat4x4<f32>,
    camera_position: vec4<f32>,
    shadow_layers: u32,
    shadow_map_size: f32,
    _pad: vec2<f32>,
}

// The world position under a pixel: uv (0, 0) at the top-left corner, depth
// in WebGPU's [0, 1].
fn world_from_depth(inv_view_proj: mat4x4<f32>, uv: vec2<f32>, depth: f32) -> vec3<f32> {
    let h = inv_view_proj * vec4<f32>(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth, 1.0);
    return h.xyz / h.w;
}
