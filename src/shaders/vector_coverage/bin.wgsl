// Tile binning of the coverage rasteriser's boundary pieces. Invocations
// (record, row) enter the record into every 16 x 16 tile of its layer that
// its own extent (its bounds) touches in tile rows row, row + rows
// dispatched, ...: a record across a whole large frame is many short
// loops, not one long one a device may cut short. The host measured every tile's count with the same rule, so the
// counters are a proof that the device ran every invocation; the slot lists
// are filled in whatever order the atomics hand out.

struct PrimitiveRecord {
    geometry: vec4<f32>,
    bounds: vec4<f32>,
    bin_bounds: vec4<f32>,
    metadata: vec4<u32>,
}

struct BinParams {
    extent_tiles: vec4<u32>,     // width, height, tile columns, tile rows
    layers_capacity: vec4<u32>,  // layers, tile capacity, records, tile size
}

@group(0) @binding(0) var<storage, read> primitives: array<PrimitiveRecord>;
@group(0) @binding(1) var<uniform> params: BinParams;
@group(0) @binding(2) var<storage, read_write> tile_counts: array<atomic<u32>>;
@group(0) @binding(3) var<storage, read_write> tile_indices: array<u32>;
@group(0) @binding(4) var<storage, read_write> overflow: array<atomic<u32>, 4>;

fn tile_of(v: f32, extent: u32) -> u32 {
    let pixel = u32(max(v, 0.0));
    return min(pixel / params.layers_capacity.w, extent - 1u);
}

@compute @workgroup_size(64)
fn main(@builtin(global_invocation_id) gid: vec3<u32>, @builtin(num_workgroups) groups: vec3<u32>) {
    let i = gid.x;
    if (i >= params.layers_capacity.z) {
        return;
    }
    let record = primitives[i];
    let box = record.bounds;
    let width = f32(params.extent_tiles.x);
    let height = f32(params.extent_tiles.y);
    if (box.z < 0.0 || box.w < 0.0 || box.x >= width || box.y >= height) {
        return;
    }
    let columns = params.extent_tiles.z;
    let rows = params.extent_tiles.w;
    let tx0 = tile_of(box.x, columns);
    let ty0 = tile_of(box.y, rows);
    let tx1 = tile_of(box.z, columns);
    let ty1 = tile_of(box.w, rows);
    let tile_count = columns * rows;
    let capacity = params.layers_capacity.y;
    let layer = record.metadata.y;
    for (var ty = ty0 + gid.y; ty <= ty1; ty = ty + groups.y) {
        for (var tx = tx0; tx <= tx1; tx = tx + 1u) {
            let flat = layer * tile_count + ty * columns + tx;
            let slot = atomicAdd(&tile_counts[flat], 1u);
            if (slot < capacity) {
                tile_indices[flat * capacity + slot] = i;
            } else {
                atomicStore(&overflow[0], 1u);
            }
        }
    }
}
