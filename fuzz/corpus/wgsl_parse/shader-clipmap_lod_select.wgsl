// Level-of-detail selection of the clipmap tiles: culls every tile against
// the view frustum, picks one variant per visible tile from the pixel error
// budget and writes the indexed indirect draw arguments, the per-draw
// instance records and the counters the terrain draw consumes without the
// host reading anything back first. Assembled after the determinism
// include (det_* helpers).
//
// One invocation does all the work so the output order is the input order
// and the result never depends on scheduling.

struct LodSelectParams {
    view_proj: mat4x4<f32>,
    camera_pos: vec4<f32>,
    // left, right, bottom, top, near, far; inside is dot(n, p) + d >= 0.
    frustum_planes: array<vec4<f32>, 6>,
    // pixel_error_budget, viewport_height, fov_y (radians), max_lod
    lod_params: vec4<f32>,
    // tile_size, tile count, variant count, first-instance flag
    terrain_params: vec4<f32>,
    // minimum world height, maximum world height, frustum-test flag, unused
    height_params: vec4<f32>,
    // radius, camera altitude, globe flag, unused (all zero for flat terrain)
    planet_params: vec4<f32>,
    camera_up: vec4<f32>,
}

struct IndirectDrawTemplate {
    index_count: u32,
    first_index: u32,
    base_vertex: i32,
    tile_id: u32,
}

@group(0) @binding(0) var<uniform> params: LodSelectParams;
@group(0) @binding(1) var<storage, read> input_tiles: array<TileInfo>;
@group(0) @binding(2) var<storage, read_write> output_tiles: array<TileInfo>;
@group(0) @binding(3) var<storage, read_write> header: OutputHeader;
@group(0) @binding(4) var<storage, read> templates: array<IndirectDrawTemplate>;
@group(0) @binding(5) var<storage, read_write> indirect_args: array<DrawIndexedIndirectArgs>;
@group(0) @binding(6) var<storage, read_write> draw_instances: array<ClipmapDrawInstance>;

// Closer tiles are judged as if they were this far.
const MIN_DISTANCE: f32 = 0.1;
// 2^128 overflows single precision: every larger variant gives the same
// (infinite) error, so the walk starts no higher.
const HIGHEST_FINITE_LOD: u32 = 127u;

// The coarsest variant whose projected error fits the budget, else 0.
fn select_lod(distance: f32) -> u32 {
    let budget = params.lod_params.x;
    let viewport_height = params.lod_params.y;
    let fov_y = params.lod_params.z;
    let max_lod = u32(max(params.lod_params.w, 0.0));
    let tile_size = params.terrain_params.x;
    let pixels_per_unit = (viewport_height * 0.5) / (max(distance, MIN_DISTANCE) * tan(fov_y * 0.5));
    var lod = min(max_lod, HIGHEST_FINITE_LOD);
    loop {
        let error = tile_size * exp2(f32(lod)) * pixels_per_unit;
        if (error <= budget || lod == 0u) {
            break;
        }
        lod = lod - 1u;
    }
    return lod;
}

// False when the box lies wholly outside one of the planes: for each plane
// the corner farthest along its normal is tested.
fn box_in_frustum(box_min: vec3<f32>, box_max: vec3<f32>) -> bool {
    for (var p = 0u; p < 6u; p = p + 1u) {
        let plane = params.frustum_planes[p];
        let corner = select(box_min, box_max, plane.xyz >= vec3<f32>(0.0));
        let side = det_barrier(det_dot3(plane.xyz, corner) + det_barrier(plane.w));
        if (side < 0.0) {
            return false;
        }
    }
    return true;
}

@compute @workgroup_size(1, 1, 1)
fn cs_main(@builtin(global_invocation_id) id: vec3<u32>) {
    _ = det_seed(f32(id.x));
    if (id.x != 0u) {
        return;
    }
    let tile_count = u32(max(params.terrain_params.y, 0.0));
    let variant_count = u32(max(params.terrain_params.z, 0.0));
    let first_instance = params.terrain_params.w > 0.5;
    let frustum_test = params.height_params.z > 0.5;
    let globe = params.planet_params.z > 0.5;
    let max_lod = u32(max(params.lod_params.w, 0.0));

    var visible_count = 0u;
    var total_triangles = 0u;
    for (var i = 0u; i < tile_count; i = i + 1u) {
        var tile = input_tiles[i];
        let own_heights = tile.height_min <= tile.height_max;
        let low = select(params.height_params.x, tile.height_min, own_heights);
        let high = select(params.height_params.y, tile.height_max, own_heights);
        var visible: bool;
        if (globe) {
            // The host already tested the horizon and chose the variant.
            let center = det_barrier3(vec3<f32>(tile.center_x, tile.center_y, tile.center_z));
            let half_xy = det_barrier2(abs(tile.bounds_max - tile.bounds_min) * 0.5);
            let half_z = det_barrier((high - low) * 0.5);
            let half = vec3<f32>(half_xy, half_z);
            visible = tile.visible != 0u &&
                      (!frustum_test || box_in_frustum(det_barrier3(center - half), det_barrier3(center + half)));
            tile.selected_lod = min(tile.selected_lod, max_lod);
        } else {
            let offset = vec2<f32>(tile.center_x, tile.center_y) - params.camera_pos.xy;
            tile.distance = sqrt(det_dot2(offset, offset));
            visible = !frustum_test ||
                      box_in_frustum(vec3<f32>(tile.bounds_min, low), vec3<f32>(tile.bounds_max, high));
            tile.selected_lod = select_lod(tile.distance);
        }
        tile.visible = select(0u, 1u, visible);
        if (!visible) {
            continue;
        }
        let k = visible_count;
        visible_count = visible_count + 1u;
        output_tiles[k] = tile;
        let t = templates[i * variant_count + tile.selected_lod];
        indirect_args[k] = DrawIndexedIndirectArgs(t.index_count, 1u, t.first_index, t.base_vertex,
                                                   select(0u, k, first_instance));
        draw_instances[k] = ClipmapDrawInstance(
            mat4x4<f32>(vec4<f32>(1.0, 0.0, 0.0, 0.0), vec4<f32>(0.0, 1.0, 0.0, 0.0),
                        vec4<f32>(0.0, 0.0, 1.0, 0.0), vec4<f32>(0.0, 0.0, 0.0, 1.0)),
            vec2<u32>(t.tile_id, tile.selected_lod), vec2<u32>(0u, 0u));
        total_triangles = total_triangles + t.index_count / 3u;
    }
    header.visible_count = visible_count;
    header.total_triangles = total_triangles;
    header.pad0 = 0u;
    header.pad1 = 0u;
}

// One compare-and-swap pass over adjacent pairs of the output tiles, nearest
// first; not part of the selection the draws consume.
@compute @workgroup_size(64, 1, 1)
fn cs_sort(@builtin(global_invocation_id) id: vec3<u32>) {
    let a = id.x * 2u;
    let b = a + 1u;
    if (b >= header.visible_count) {
        return;
    }
    if (output_tiles[a].distance > output_tiles[b].distance) {
        let kept = output_tiles[a];
        output_tiles[a] = output_tiles[b];
        output_tiles[b] = kept;
    }
}
