// The engine's 128-byte per-frame uniform block, which every path tracer
// binds at group 0 binding 0: the image size, the frame, the camera, the
// random seed and the tile fields that place the image on a larger sensor.
// Word 3 is the tracer's own: the hybrid tracer, the megakernel and the
// inverse renderer keep their AOV flags there (bit k: the AOV of kind k is
// written); the wavefront tracer its samples per pixel, so it joins this
// text with the member named `spp` (wavefront_frame_block).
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
