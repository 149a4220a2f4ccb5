// src/shaders/terrain/visbuffer_stats.wgsl
// Counts a frame's visibility buffer: every pixel with an identity is
// visible, every pixel without one (0) is background. The invocation at
// the first pixel also copies the frame counters the shading passes kept
// (material invocations, feedback records, fallback texels, forward
// material invocations) into the statistics, which the host reads back.

@group(0) @binding(0) var visibility_ids: texture_2d<u32>;
// visible_pixels, feedback_records, material_invocations,
// background_pixels, fallback_texels, forward_material_invocations.
@group(0) @binding(1) var<storage, read_write> visibility_stats: array<atomic<u32>, 6>;
// The terrain's frame counters: material_invocations, feedback_records,
// fallback_texels, forward_material_invocations.
@group(0) @binding(2) var<storage, read> shading_counters: array<u32, 4>;

@compute @workgroup_size(8, 8, 1)
fn cs_main(@builtin(global_invocation_id) id: vec3<u32>) {
    let size = textureDimensions(visibility_ids);
    if (id.x >= size.x || id.y >= size.y) {
        return;
    }
    if (id.x == 0u && id.y == 0u) {
        atomicStore(&visibility_stats[1], shading_counters[1]);
        atomicStore(&visibility_stats[2], shading_counters[0]);
        atomicStore(&visibility_stats[4], shading_counters[2]);
        atomicStore(&visibility_stats[5], shading_counters[3]);
    }
    let identity = textureLoad(visibility_ids, vec2<i32>(id.xy), 0).r;
    if (identity == 0u) {
        atomicAdd(&visibility_stats[3], 1u);
    } else {
        atomicAdd(&visibility_stats[0], 1u);
    }
}
