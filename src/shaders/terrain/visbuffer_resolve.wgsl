// src/shaders/terrain/visbuffer_resolve.wgsl
// Second pass of the visibility-buffer path: the clipmap terrain is drawn
// again with an equal depth test, so only the surface the first pass kept
// is shaded, once per pixel; background pixels (identity 0) are skipped.
// Appended to the terrain program.

@group(7) @binding(0) var visibility_ids: texture_2d<u32>;

@fragment
fn fs_visibility_geometry(vin: VertexOutput) -> @location(0) vec4<f32> {
    _ = det_seed(vin.clip.x);
    let g = gradients_of(vin);
    let size = vec2<i32>(textureDimensions(visibility_ids));
    let pixel = clamp(vec2<i32>(vin.clip.xy), vec2<i32>(0), size - vec2<i32>(1));
    let identity = textureLoad(visibility_ids, pixel, 0).r;
    if (identity == 0u) {
        discard;
    }
    atomicAdd(&frame_counters[1], 1u);
    return shade_terrain(vin, g).color;
}
