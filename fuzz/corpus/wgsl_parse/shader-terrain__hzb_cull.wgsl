// Occlusion culling of the clipmap tiles the level-of-detail selection found
// visible, against a hierarchical depth pyramid whose texels hold the
// farthest depth of their footprint (depth 0 near, 1 far). One invocation
// per tile marks whether the tile is drawn; then one workgroup compacts the
// marked tiles into the phase's draws in the order of their records. In
// phase 1 an occluded tile is remembered for phase 2 to test again against
// the pyramid of this frame's own depth, in phase 2 it is dropped.
//
// The draws keep the records' order, not the order the threads ran in:
// where two draws reach a pixel at equal depth the first drawn keeps it,
// so an order left to the threads would let the same frame come out
// different from one render to the next.
//
// The test is conservative: a tile is occluded only when its nearest depth
// lies behind the farthest depth over every pyramid texel it may cover.

struct CullParams {
    view_proj: mat4x4<f32>,
    // x, y: height range of tiles that carry none of their own.
    height_bounds: vec4<f32>,
    // Frame width and height in pixels, the pyramid's last mip, and 1.0 when
    // the pyramid holds valid depth.
    viewport: vec4<f32>,
    // Phase (1 or 2), first-instance flag, pyramid mip bias, unused.
    control: vec4<u32>,
};

struct CullHeader {
    draw_count: atomic<u32>,
    rejected_count: atomic<u32>,
    projection_bypassed: atomic<u32>,
    background_bypassed: atomic<u32>,
};

@group(0) @binding(0) var<uniform> params: CullParams;
@group(0) @binding(1) var hzb: texture_2d<f32>;
// The selection's header; in phase 2 the phase-1 cull header read in its
// place, whose second word is phase 1's reject count.
@group(0) @binding(2) var<storage, read_write> input_header: OutputHeader;
@group(0) @binding(3) var<storage, read> tiles: array<TileInfo>;
@group(0) @binding(4) var<storage, read> draw_args: array<DrawIndexedIndirectArgs>;
@group(0) @binding(5) var<storage, read> instances: array<ClipmapDrawInstance>;
@group(0) @binding(6) var<storage, read_write> out_draw_args: array<DrawIndexedIndirectArgs>;
@group(0) @binding(7) var<storage, read_write> out_instances: array<ClipmapDrawInstance>;
@group(0) @binding(8) var<storage, read_write> rejected_indices: array<u32>;
@group(0) @binding(9) var<storage, read_write> cull_header: CullHeader;
// 1 where the tile of that input record is drawn, else 0.
@group(0) @binding(10) var<storage, read_write> keep_flags: array<u32>;

// Depths at or beyond this are sky: nothing was drawn there to hide a tile.
const BACKGROUND_DEPTH: f32 = 0.999999;
// A tile must lie this far behind the occluder to count as hidden.
const DEPTH_EPSILON: f32 = 0.00001;
// The most mip-0 texels a phase-2 test scans (a 64 x 64 block).
const PHASE2_MAX_TEXELS: f32 = 4096.0;

fn projection_bypass() -> bool {
    atomicAdd(&cull_header.projection_bypassed, 1u);
    return false;
}

fn is_occluded(tile: TileInfo) -> bool {
    if (params.viewport.w < 0.5) {
        return projection_bypass();
    }
    var height_min = params.height_bounds.x;
    var height_max = params.height_bounds.y;
    if (tile.height_min <= tile.height_max) {
        height_min = tile.height_min;
        height_max = tile.height_max;
    }

    var uv_min = vec2<f32>(1.0, 1.0);
    var uv_max = vec2<f32>(0.0, 0.0);
    var nearest = 1.0;
    for (var corner = 0u; corner < 8u; corner = corner + 1u) {
        let position = vec4<f32>(
            select(tile.bounds_min.x, tile.bounds_max.x, (corner & 1u) != 0u),
            select(tile.bounds_min.y, tile.bounds_max.y, (corner & 2u) != 0u),
            select(height_min, height_max, (corner & 4u) != 0u),
            1.0);
        let clip = params.view_proj * position;
        // A corner at or behind the camera plane has no screen position.
        if (clip.w <= 0.0) {
            return projection_bypass();
        }
        let ndc = clip.xyz / clip.w;
        let uv = vec2<f32>(ndc.x * 0.5 + 0.5, -ndc.y * 0.5 + 0.5);
        uv_min = min(uv_min, uv);
        uv_max = max(uv_max, uv);
        nearest = min(nearest, ndc.z);
    }
    uv_min = clamp(uv_min, vec2<f32>(0.0), vec2<f32>(1.0));
    uv_max = clamp(uv_max, vec2<f32>(0.0), vec2<f32>(1.0));
    if (uv_min.x >= uv_max.x || uv_min.y >= uv_max.y || nearest <= 0.0) {
        return projection_bypass();
    }

    // Read the level at which the box covers a few texels: a footprint of p
    // pixels at full-resolution mip floor(log2 p) - 4, shifted by the bias
    // because the pyramid's mip 0 is already half resolution.
    let footprint = max((uv_max.x - uv_min.x) * params.viewport.x, (uv_max.y - uv_min.y) * params.viewport.y);
    let requested = u32(max(i32(floor(log2(max(footprint, 1.0)))) - 4, 0));
    var mip = min(requested - min(requested, params.control.z), u32(params.viewport.z));
    // Phase 2 reads the pyramid built from this frame's depth in the same
    // submission. Its coarser levels were measured to hold, there, less
    // than the farthest depth of the finer texels they cover (on lavapipe:
    // the tiles rejected on them showed pixels over a silhouette), while
    // mip 0 always agrees with the depth. A rejection there is final, so it
    // reads mip 0 only, and a box too large for a bounded scan of it is
    // drawn rather than tested.
    if (params.control.x == 2u) {
        let texels = (uv_max - uv_min) * vec2<f32>(textureDimensions(hzb, 0u));
        if (texels.x * texels.y > PHASE2_MAX_TEXELS) {
            return false;
        }
        mip = 0u;
    }

    let size = textureDimensions(hzb, mip);
    let lo = min(vec2<u32>(floor(uv_min * vec2<f32>(size))), size - vec2<u32>(1u));
    let hi = min(max(vec2<u32>(ceil(uv_max * vec2<f32>(size))), vec2<u32>(1u)) - vec2<u32>(1u), size - vec2<u32>(1u));
    var occluder = 0.0;
    for (var y = lo.y; y <= hi.y; y = y + 1u) {
        for (var x = lo.x; x <= hi.x; x = x + 1u) {
            occluder = max(occluder, textureLoad(hzb, vec2<i32>(i32(x), i32(y)), i32(mip)).r);
        }
    }
    if (occluder >= BACKGROUND_DEPTH) {
        atomicAdd(&cull_header.background_bypassed, 1u);
        return false;
    }
    return nearest > occluder + DEPTH_EPSILON;
}

// The number of input records of this phase.
fn input_count() -> u32 {
    if (params.control.x == 2u) {
        return input_header.total_triangles;
    }
    return input_header.visible_count;
}

// The selection record a phase's input record i stands for.
fn source_record(i: u32) -> u32 {
    if (params.control.x == 2u) {
        return rejected_indices[i];
    }
    return i;
}

@compute @workgroup_size(64, 1, 1)
fn cs_main(@builtin(global_invocation_id) id: vec3<u32>) {
    let i = id.x;
    if (i >= input_count() || i >= arrayLength(&keep_flags)) {
        return;
    }
    keep_flags[i] = select(1u, 0u, is_occluded(tiles[source_record(i)]));
}

const COMPACT_WIDTH: u32 = 256u;
var<workgroup> kept_scan: array<u32, COMPACT_WIDTH>;

// One workgroup; each lane takes a run of consecutive records, the runs in
// lane order. A prefix sum over the runs' kept counts tells each lane the
// first draw slot of its run; it then gives every kept record of the run
// the next slot and, in phase 1, every other record its place in the
// rejected list.
@compute @workgroup_size(256, 1, 1)
fn cs_compact(@builtin(local_invocation_index) lane: u32) {
    let phase = params.control.x;
    let count = min(input_count(), arrayLength(&keep_flags));
    let run = (count + COMPACT_WIDTH - 1u) / COMPACT_WIDTH;
    let first = min(lane * run, count);
    let end = min(first + run, count);
    var kept = 0u;
    for (var i = first; i < end; i = i + 1u) {
        kept = kept + keep_flags[i];
    }
    kept_scan[lane] = kept;
    workgroupBarrier();
    for (var offset = 1u; offset < COMPACT_WIDTH; offset = offset * 2u) {
        var sum = kept_scan[lane];
        if (lane >= offset) {
            sum = sum + kept_scan[lane - offset];
        }
        workgroupBarrier();
        kept_scan[lane] = sum;
        workgroupBarrier();
    }
    // Kept records before this one.
    var slot = kept_scan[lane] - kept;
    for (var i = first; i < end; i = i + 1u) {
        if (keep_flags[i] != 0u) {
            let source = source_record(i);
            var args = draw_args[source];
            // Without first-instance support every draw starts at instance 0
            // and the instance record is picked by the binding offset instead.
            args.first_instance = select(0u, slot, params.control.y != 0u);
            out_draw_args[slot] = args;
            out_instances[slot] = instances[source];
            slot = slot + 1u;
        } else if (phase == 1u) {
            rejected_indices[i - slot] = i;
        }
    }
    if (lane == COMPACT_WIDTH - 1u) {
        atomicStore(&cull_header.draw_count, kept_scan[lane]);
        if (phase == 1u) {
            atomicStore(&cull_header.rejected_count, count - kept_scan[lane]);
        }
    }
}
