// src/shaders/terrain/ridev_metric_probe.wgsl
// The measurement capture's two entry points, appended to the terrain
// program: ridev_metric_probe projects every vertex the GPU selection drew,
// once through the camera-relative production path and once through a
// naive absolute-ECEF f32 path as the control; fs_ridev_coverage shades like
// fs_main and also marks the pixel as covered by terrain. Group 7 is the
// probe's own; only the compute entry reaches it.

struct RidevProbeUniforms {
    absolute_view_proj: mat4x4<f32>,
    local_to_ecef: mat4x4<f32>,
    anchor_abs: vec4<f32>,
    viewport_and_count: vec4<f32>,
}

struct RidevProjectionSample {
    // x, y: NDC; z: clip w; w: 1 for a skirt vertex, else 0.
    production: vec4<f32>,
    // x, y: NDC; z: clip w; w: the production depth (clip z / clip w).
    naive: vec4<f32>,
    resolved_local: vec4<f32>,
}

struct RidevOutputHeader {
    visible_count: u32,
    total_triangles: u32,
    _pad0: u32,
    _pad1: u32,
}

struct RidevDrawIndexedIndirectArgs {
    index_count: u32,
    instance_count: u32,
    first_index: u32,
    base_vertex: i32,
    first_instance: u32,
}

struct RidevCoverageOutput {
    @location(0) color: vec4<f32>,
    @location(5) terrain_coverage: vec4<f32>,
}

@group(7) @binding(0) var<storage, read> ridev_vertex_words: array<u32>;
@group(7) @binding(1) var<storage, read_write> ridev_projection_samples: array<RidevProjectionSample>;
@group(7) @binding(2) var<uniform> ridev_probe: RidevProbeUniforms;
@group(7) @binding(3) var<storage, read> ridev_selection_header: RidevOutputHeader;
@group(7) @binding(4) var<storage, read> ridev_selected_draws: array<RidevDrawIndexedIndirectArgs>;
@group(7) @binding(5) var<storage, read> ridev_mesh_indices: array<u32>;
// The vertices' morph targets (six words each), which the clipmap vertex
// stage reads from its third vertex buffer.
@group(7) @binding(6) var<storage, read> ridev_morph_words: array<u32>;

// Which of the workgroup's 64 vertices a selected index span reaches. The
// group's invocations share the scan (each reads every 64th index of each
// span) and mark the vertices they find; each vertex's own invocation then
// writes its slot, so each output slot still has exactly one writer. The
// shared scan keeps each invocation's loop short: software rasterisers cut
// long shader loops short.
var<workgroup> ridev_group_selected: array<atomic<u32>, 64>;

fn ridev_mark_group_selection(first_vertex: u32, lane: u32) {
    atomicStore(&ridev_group_selected[lane], 0u);
    workgroupBarrier();
    let draws = min(ridev_selection_header.visible_count, arrayLength(&ridev_selected_draws));
    let index_total = arrayLength(&ridev_mesh_indices);
    for (var d = 0u; d < draws; d = d + 1u) {
        let draw = ridev_selected_draws[d];
        for (var k = lane; k < draw.index_count; k = k + 64u) {
            let at = draw.first_index + k;
            if (at < draw.first_index || at >= index_total) {
                break;
            }
            let v = i32(ridev_mesh_indices[at]) + draw.base_vertex;
            if (v >= 0 && u32(v) >= first_vertex && u32(v) - first_vertex < 64u) {
                atomicStore(&ridev_group_selected[u32(v) - first_vertex], 1u);
            }
        }
    }
    workgroupBarrier();
}

fn ridev_word(i: u32, k: u32) -> f32 {
    return bitcast<f32>(ridev_vertex_words[9u * i + k]);
}

fn ridev_morph_word(i: u32, k: u32) -> f32 {
    return bitcast<f32>(ridev_morph_words[6u * i + k]);
}

fn ridev_project(m: mat4x4<f32>, p: vec3<f32>) -> vec3<f32> {
    let clip = det_mat4_mul_vec4(m, vec4<f32>(p, 1.0));
    return vec3<f32>(det_div2(clip.xy, vec2<f32>(clip.w)), clip.w);
}

@compute @workgroup_size(64, 1, 1)
fn ridev_metric_probe(@builtin(global_invocation_id) id: vec3<u32>,
                      @builtin(local_invocation_index) lane: u32) {
    let i = id.x;
    _ = det_seed(f32(i));
    // Every invocation of the group takes part in the scan, also those past
    // the last vertex.
    ridev_mark_group_selection(i - lane, lane);
    if (i >= arrayLength(&ridev_projection_samples)) {
        return;
    }
    if (atomicLoad(&ridev_group_selected[lane]) == 0u) {
        return;
    }
    var v: ClipmapVertex;
    v.position = vec3<f32>(ridev_word(i, 0u), ridev_word(i, 1u), ridev_word(i, 2u));
    v.uv = vec2<f32>(ridev_word(i, 3u), ridev_word(i, 4u));
    v.morph = vec2<f32>(ridev_word(i, 5u), ridev_word(i, 6u));
    v.normal_oct = vec2<f32>(ridev_word(i, 7u), ridev_word(i, 8u));
    v.morph_corners = vec4<f32>(ridev_morph_word(i, 0u), ridev_morph_word(i, 1u), ridev_morph_word(i, 2u),
                                ridev_morph_word(i, 3u));
    v.morph_place = vec2<f32>(ridev_morph_word(i, 4u), ridev_morph_word(i, 5u));
    // The selection only passes identity instance transforms.
    v.instance0 = vec4<f32>(1.0, 0.0, 0.0, 0.0);
    v.instance1 = vec4<f32>(0.0, 1.0, 0.0, 0.0);
    v.instance2 = vec4<f32>(0.0, 0.0, 1.0, 0.0);
    v.instance3 = vec4<f32>(0.0, 0.0, 0.0, 1.0);
    v.tile_lod = vec2<u32>(0u);
    let raster = clipmap_raster_position(v, clipmap_instance_transform(v)).world;

    let absolute = ridev_probe.anchor_abs.xyz + det_mat4_mul_vec4(ridev_probe.local_to_ecef, vec4<f32>(raster, 0.0)).xyz;
    let naive = ridev_project(ridev_probe.absolute_view_proj, absolute);

    let view_pos = det_mat4_mul_vec4(u_terrain.view, vec4<f32>(raster, 1.0));
    let clip = det_mat4_mul_vec4(u_terrain.proj, view_pos);
    let production_ndc = det_div2(clip.xy, vec2<f32>(clip.w));
    let depth = det_div(clip.z, clip.w);
    let skirt = select(0.0, 1.0, v.morph.x < 0.0);
    ridev_projection_samples[i] = RidevProjectionSample(vec4<f32>(production_ndc, clip.w, skirt),
                                                        vec4<f32>(naive.xy, naive.z, depth), vec4<f32>(raster, 1.0));
}

@fragment
fn fs_ridev_coverage(vin: VertexOutput) -> RidevCoverageOutput {
    _ = det_seed(vin.clip.x);
    return RidevCoverageOutput(forward_shade_with_feedback(vin), vec4<f32>(1.0));
}
