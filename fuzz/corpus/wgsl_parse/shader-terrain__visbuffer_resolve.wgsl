// src/shaders/terrain/visbuffer_resolve.wgsl
// Second pass of the visibility-buffer path: the clipmap terrain is drawn
// again with an equal depth test, and a fragment is shaded only when its
// own triangle owns the pixel (the identity the first pass kept), so each
// visible pixel is shaded exactly once, also where triangles meet at equal
// depth; background pixels (identity 0) match no fragment. Appended to the
// terrain program after the identity text.

@group(7) @binding(0) var visibility_ids: texture_2d<u32>;

@fragment
fn fs_visibility_geometry(vin: VertexOutput, @builtin(primitive_index) triangle: u32) -> @location(0) vec4<f32> {
    _ = det_seed(vin.clip.x);
    // Derivatives first: the quad's helpers must still be running.
    let g = gradients_of(vin);
    let size = vec2<i32>(textureDimensions(visibility_ids));
    let pixel = clamp(vec2<i32>(vin.clip.xy), vec2<i32>(0), size - vec2<i32>(1));
    let identity = textureLoad(visibility_ids, pixel, 0).r;
    if (identity != visibility_identity(vin.tile_lod, triangle)) {
        discard;
    }
    atomicAdd(&frame_counters[0], 1u);
    return shade_terrain(vin, g).color;
}
