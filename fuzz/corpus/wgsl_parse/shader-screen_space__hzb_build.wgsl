// Builds a hierarchical depth pyramid: a copy of a depth texture into mip 0
// (as it is, or reduced to a smaller size keeping the farthest depth of each
// footprint), then each further mip from the one above it.
//
// The depth is bound as an unfilterable float texture (its value in .r):
// depth formats allow it, and loads from depth-typed textures do not
// translate to every backend (GL).

struct DownsampleParams {
    // 0: keep the smallest depth of a footprint (the nearest, with near =
    // 0); otherwise the largest (the nearest with reversed depth, or the
    // farthest with near = 0, which is what occlusion culling needs).
    reversed_z: u32,
};

@group(0) @binding(0) var source: texture_2d<f32>;
@group(0) @binding(1) var mip_out: texture_storage_2d<r32float, write>;
@group(0) @binding(2) var<uniform> params: DownsampleParams;

// The source texels [lo, hi) that destination texel g covers along one axis.
// Proportional bounds reach every source texel when the sizes do not divide,
// so an odd last row or column is never left out; neighbours may share one.
fn footprint(g: u32, source_size: u32, destination_size: u32) -> vec2<u32> {
    let lo = g * source_size / destination_size;
    let hi = min(((g + 1u) * source_size + destination_size - 1u) / destination_size, source_size);
    return vec2<u32>(lo, max(hi, lo + 1u));
}

@compute @workgroup_size(8, 8, 1)
fn cs_copy(@builtin(global_invocation_id) id: vec3<u32>) {
    let size = textureDimensions(mip_out);
    if (id.x >= size.x || id.y >= size.y) {
        return;
    }
    let depth = textureLoad(source, vec2<i32>(id.xy), 0).r;
    textureStore(mip_out, vec2<i32>(id.xy), vec4<f32>(depth, 0.0, 0.0, 1.0));
}

// The largest (keep_max) or smallest depth of `source` over the footprint
// of destination texel `texel` in a destination of `size`.
fn reduce_footprint(texel: vec2<u32>, size: vec2<u32>, keep_max: bool) -> f32 {
    let source_size = textureDimensions(source);
    let xs = footprint(texel.x, source_size.x, size.x);
    let ys = footprint(texel.y, source_size.y, size.y);
    // Start from a texel of the footprint rather than a fixed bound, so that
    // depths of any range (linear view depths beyond 1 included) pass
    // through unclamped.
    var kept = textureLoad(source, vec2<i32>(i32(xs.x), i32(ys.x)), 0).r;
    for (var y = ys.x; y < ys.y; y = y + 1u) {
        for (var x = xs.x; x < xs.y; x = x + 1u) {
            let depth = textureLoad(source, vec2<i32>(i32(x), i32(y)), 0).r;
            kept = select(min(kept, depth), max(kept, depth), keep_max);
        }
    }
    return kept;
}

@compute @workgroup_size(8, 8, 1)
fn cs_copy_max_reduce(@builtin(global_invocation_id) id: vec3<u32>) {
    let size = textureDimensions(mip_out);
    if (id.x >= size.x || id.y >= size.y) {
        return;
    }
    textureStore(mip_out, vec2<i32>(id.xy), vec4<f32>(reduce_footprint(id.xy, size, true), 0.0, 0.0, 1.0));
}

@compute @workgroup_size(8, 8, 1)
fn cs_downsample(@builtin(global_invocation_id) id: vec3<u32>) {
    let size = textureDimensions(mip_out);
    if (id.x >= size.x || id.y >= size.y) {
        return;
    }
    let kept = reduce_footprint(id.xy, size, params.reversed_z != 0u);
    textureStore(mip_out, vec2<i32>(id.xy), vec4<f32>(kept, 0.0, 0.0, 1.0));
}
