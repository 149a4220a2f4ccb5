// src/shaders/terrain/visbuffer_write.wgsl
// First pass of the visibility-buffer path: the clipmap terrain is drawn
// with depth only and each pixel keeps the identity of the triangle it
// shows, ((((level & 15) << 12 | (tile & 4095)) << 16) | (triangle & 65535)) + 1,
// 0 being background. Appended to the terrain program, whose clipmap
// vertex stage it shares.

fn visibility_identity(tile_lod: vec2<u32>, triangle: u32) -> u32 {
    let tile_part = ((tile_lod.y & 15u) << 12u) | (tile_lod.x & 4095u);
    return ((tile_part << 16u) | (triangle & 65535u)) + 1u;
}

@fragment
fn fs_visibility(vin: VertexOutput, @builtin(primitive_index) triangle: u32) -> @location(0) u32 {
    _ = det_seed(vin.clip.x);
    if (no_data(vin.uv)) {
        discard;
    }
    return visibility_identity(vin.tile_lod, triangle);
}
