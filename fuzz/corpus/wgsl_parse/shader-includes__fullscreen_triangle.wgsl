// src/shaders/includes/fullscreen_triangle.wgsl
//
// One triangle that covers the whole target, drawn as three vertices
// without a vertex buffer: clip positions (-1, 1), (3, 1) and (-1, -3).
// Assembled in front of a full-screen pass's fragment shader, whose entry
// point may read the pixel position and `uv`: (0, 0) at the target's
// top-left corner, (1, 1) at its bottom-right one.

struct FullscreenVertex {
    @builtin(position) position: vec4<f32>,
    @location(0) uv: vec2<f32>,
}

@vertex
fn fullscreen_vertex(@builtin(vertex_index) index: u32) -> FullscreenVertex {
    let corner = vec2<f32>(f32((index << 1u) & 2u), f32(index & 2u));
    var out: FullscreenVertex;
    out.position = vec4<f32>(corner.x * 2.0 - 1.0, 1.0 - corner.y * 2.0, 0.0, 1.0);
    out.uv = corner;
    return out;
}
