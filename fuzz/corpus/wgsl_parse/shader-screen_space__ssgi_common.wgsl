// The settings block every global-illumination kernel reads (the first 128
// bytes of its 144-byte buffer) and the cell-to-pixel rule of half
// resolution.

struct SsgiSettings {
    radius: f32,
    intensity: f32,
    num_steps: u32,
    step_size: f32,
    inv_resolution: vec2<f32>,
    temporal_alpha: f32,
    temporal_enabled: u32,
    use_half_res: u32,
    upsample_depth_sigma: f32,
    upsample_normal_sigma: f32,
    use_edge_aware: u32,
    _pad1: u32,
    frame_index: u32,
    _pad2: u32,
    _pad3: u32,
    _pad4: array<vec4<u32>, 4>,
};

// The full-resolution pixel a working cell stands for: itself, or the
// top-left pixel of its 2 x 2 block in half resolution.
fn cell_pixel(cell: vec2<u32>, half_res: u32) -> vec2<u32> {
    return select(cell, cell * 2u, half_res != 0u);
}

fn luminance(rgb: vec3<f32>) -> f32 {
    return dot(rgb, vec3<f32>(0.2126, 0.7152, 0.0722));
}
