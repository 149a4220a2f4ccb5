// src/shaders/terrain/visbuffer_write.wgsl
// First pass of the visibility-buffer path: the clipmap terrain is drawn
// with depth only and each pixel keeps the identity of the triangle it
// shows, 0 being background. The draw instance carries the tile record's
// identity (clipmap tile in bits 10 to 14, culling cell in bits 0 to 9) and
// the level of detail drawn; the pixel identity is
//   (tile << 27 | (level & 31) << 22 | ((cell << 12) + triangle) & 0x3FFFFF) + 1.
// For every clipmap a camera mode can ask for (at most 8 rings, resolutions
// at most 256) a culling cell draws fewer than 4096 triangles and a draw
// without cells (cell 0) fewer than 2^22, so every drawn triangle of a
// frame has its own identity, however many tile records there are. Appended to the terrain program, whose
// clipmap vertex stage it shares.

fn visibility_identity(tile_lod: vec2<u32>, triangle: u32) -> u32 {
    let tile = (tile_lod.x >> 10u) & 31u;
    let cell = tile_lod.x & 1023u;
    let local = ((cell << 12u) + triangle) & 0x3FFFFFu;
    return ((tile << 27u) | ((tile_lod.y & 31u) << 22u) | local) + 1u;
}

@fragment
fn fs_visibility(vin: VertexOutput, @builtin(primitive_index) triangle: u32) -> @location(0) u32 {
    _ = det_seed(vin.clip.x);
    if (no_data(vin.uv)) {
        discard;
    }
    return visibility_identity(vin.tile_lod, triangle);
}
