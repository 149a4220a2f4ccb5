// The engine's 128-byte per-frame uniform block as the hybrid tracer, the
// megakernel sphere tracer and the inverse renderer declare it: word 3
// holds the AOV flags (bit k: the AOV of kind k is written), the tile fields
// place the image on a larger sensor.
struct Uniforms {
    width: u32,
    height: u32,
    frame_index: u32,
    aov_flags: u32,
    cam_origin: vec3<f32>,
    cam_fov_y: f32,
    cam_right: vec3<f32>,
    cam_aspect: f32,
    cam_up: vec3<f32>,
    cam_exposure: f32,
    cam_forward: vec3<f32>,
    seed_hi: u32,
    seed_lo: u32,
    camera_model: u32,
    full_width: u32,
    full_height: u32,
    pixel_offset_x: u32,
    pixel_offset_y: u32,
    ortho_half_height: f32,
    camera_flags: u32,
    sensor_rect: vec4<f32>,
}
