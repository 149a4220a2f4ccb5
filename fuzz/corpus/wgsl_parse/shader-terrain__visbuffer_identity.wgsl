// src/shaders/terrain/visbuffer_identity.wgsl
// The identity a visibility-buffer pixel keeps of the triangle it shows,
// shared by the pass that writes it and the pass that shades only the
// triangle owning each pixel. The draw instance carries the tile record's
// identity (clipmap tile in bits 10 to 14, culling cell in bits 0 to 9) and
// the level of detail drawn; the pixel identity is
//   (tile << 27 | (level & 31) << 22 | ((cell << 12) + triangle) & 0x3FFFFF) + 1,
// 0 being background. For every clipmap a camera mode can ask for (at most
// 8 rings, resolutions at most 256) a culling cell draws fewer than 4096
// triangles and a draw without cells (cell 0) fewer than 2^22, so every
// drawn triangle of a frame has its own identity, however many tile
// records there are.

fn visibility_identity(tile_lod: vec2<u32>, triangle: u32) -> u32 {
    let tile = (tile_lod.x >> 10u) & 31u;
    let cell = tile_lod.x & 1023u;
    let local = ((cell << 12u) + triangle) & 0x3FFFFFu;
    return ((tile << 27u) | ((tile_lod.y & 31u) << 22u) | local) + 1u;
}
