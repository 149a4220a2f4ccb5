// The records the level-of-detail selection writes and the occlusion culler
// reads back: one selected tile, its indexed indirect draw, its per-draw
// instance, and the selection's header.

// 56 bytes; the centre is three scalars because a vec3 would be padded to 16.
struct TileInfo {
    tile_id: u32,
    height_min: f32,
    bounds_min: vec2<f32>,
    bounds_max: vec2<f32>,
    distance: f32,
    selected_lod: u32,
    visible: u32,
    // A height_min above height_max means the tile carries no height range.
    height_max: f32,
    center_x: f32,
    center_y: f32,
    center_z: f32,
    angular_radius: f32,
}

struct DrawIndexedIndirectArgs {
    index_count: u32,
    instance_count: u32,
    first_index: u32,
    base_vertex: i32,
    first_instance: u32,
}

struct ClipmapDrawInstance {
    transform: mat4x4<f32>,
    tile_id_lod: vec2<u32>,
    pad: vec2<u32>,
}

struct OutputHeader {
    visible_count: u32,
    total_triangles: u32,
    pad0: u32,
    pad1: u32,
}
