// The camera block the screen-space chains read, and the conversions
// between pixels, screen positions and view space they share.
// Depth is positive linear view depth (view space looks down -z); screen v
// grows downwards while clip y grows upwards, so both conversions flip it.

struct CameraParams {
    view_matrix: mat4x4<f32>,
    inv_view_matrix: mat4x4<f32>,
    proj_matrix: mat4x4<f32>,
    inv_proj_matrix: mat4x4<f32>,
    prev_view_proj_matrix: mat4x4<f32>,
    camera_pos: vec3<f32>,
    frame_index: u32,
    jitter_offset: vec2<f32>,
    _pad_jitter: vec2<f32>,
};

fn screen_to_ndc(uv: vec2<f32>) -> vec2<f32> {
    return vec2<f32>(2.0 * uv.x - 1.0, 1.0 - 2.0 * uv.y);
}

// The view-space point on the ray through `uv` whose linear depth is
// `depth`. Two points of the ray are unprojected at depths inside any
// projection's range (infinite and reversed ones included) and the ray is
// followed to the wanted depth, so perspective and orthographic cameras,
// and any depth range, read the same linear depth.
fn view_position_from(inv_proj: mat4x4<f32>, uv: vec2<f32>, depth: f32) -> vec3<f32> {
    let ndc = screen_to_ndc(uv);
    let a4 = inv_proj * vec4<f32>(ndc, 0.25, 1.0);
    let b4 = inv_proj * vec4<f32>(ndc, 0.75, 1.0);
    let a = a4.xyz / a4.w;
    let b = b4.xyz / b4.w;
    let along = (-depth - a.z) / (b.z - a.z);
    return a + (b - a) * along;
}

// The screen position of a view-space point.
fn project_to_screen(proj: mat4x4<f32>, position: vec3<f32>) -> vec2<f32> {
    let clip = proj * vec4<f32>(position, 1.0);
    let ndc = clip.xy / clip.w;
    return vec2<f32>(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
}

// The screen position of a pixel's centre.
fn pixel_uv(pixel: vec2<u32>, size: vec2<u32>) -> vec2<f32> {
    return (vec2<f32>(pixel) + 0.5) / vec2<f32>(size);
}

// The texel of a `size` texture under a screen position.
fn texel_under(uv: vec2<f32>, size: vec2<u32>) -> vec2<i32> {
    let texel = vec2<u32>(clamp(uv, vec2<f32>(0.0), vec2<f32>(1.0)) * vec2<f32>(size));
    return vec2<i32>(min(texel, size - 1u));
}

fn on_screen(uv: vec2<f32>) -> bool {
    return all(uv >= vec2<f32>(0.0)) && all(uv <= vec2<f32>(1.0));
}

// A stored normal in [0, 1] back to a unit view-space vector.
fn decode_normal(stored: vec4<f32>) -> vec3<f32> {
    return normalize(stored.xyz * 2.0 - 1.0);
}
