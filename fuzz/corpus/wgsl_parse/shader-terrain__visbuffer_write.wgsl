// src/shaders/terrain/visbuffer_write.wgsl
// First pass of the visibility-buffer path: the clipmap terrain is drawn
// with depth only and each pixel keeps the identity of the triangle it
// shows (visbuffer_identity.wgsl), with no material work. Appended to the
// terrain program, whose clipmap vertex stage it shares, after the
// identity text.

@fragment
fn fs_visibility(vin: VertexOutput, @builtin(primitive_index) triangle: u32) -> @location(0) u32 {
    _ = det_seed(vin.clip.x);
    if (no_data(vin.uv)) {
        discard;
    }
    return visibility_identity(vin.tile_lod, triangle);
}
