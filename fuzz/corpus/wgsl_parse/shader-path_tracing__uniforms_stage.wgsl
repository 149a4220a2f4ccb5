// The first 96 bytes of the per-frame uniform block: all that the ray
// generation, intersection, shading, shadow, scatter and initial-candidate
// stages read. The host binds the whole 128-byte block.
struct Uniforms {
    width: u32,
    height: u32,
    frame_index: u32,
    spp: u32,
    cam_origin: vec3<f32>,
    cam_fov_y: f32,
    cam_right: vec3<f32>,
    cam_aspect: f32,
    cam_up: vec3<f32>,
    cam_exposure: f32,
    cam_forward: vec3<f32>,
    seed_hi: u32,
    seed_lo: u32,
    _pad: u32,
}

@group(0) @binding(0) var<uniform> u: Uniforms;
