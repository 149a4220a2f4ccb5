// The whole 128-byte per-frame uniform block, with the tile fields the
// reuse kernels need when the image is a tile of a larger sensor.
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
    camera_model: u32,
    full_width: u32,
    full_height: u32,
    pixel_offset_x: u32,
    pixel_offset_y: u32,
    ortho_half_height: f32,
    camera_flags: u32,
    sensor_rect: vec4<f32>,
}

@group(0) @binding(0) var<uniform> u: Uniforms;

// Invocations per row of a two-dimensional dispatch.
const DISPATCH_X_WG: u32 = 16776960u;

// The pixel's index on the full sensor, which seeds its random stream, so
// tiles of one sensor draw the numbers the whole image would.
fn sensor_pixel_index(i: u32) -> u32 {
    return (i / u.width + u.pixel_offset_y) * u.full_width + (i % u.width) + u.pixel_offset_x;
}
