// The terrain renderer's height lookup for its ambient-occlusion and
// sun-visibility kernels, over a field that may stream. Assembled after the
// page table's hash and lookup and heightfield_march.wgsl.

// The nearest sample of the height field as a scene height: the streamed
// field's where a resident tile serves it, the bound `heights` texture's
// elsewhere. Both are found by the same texel arithmetic (no sampler, whose
// rounding at texel edges is the device's own), so a streamed field on the
// texture's lattice gives the texture's very samples.
fn heightfield_nearest_height(heights: texture_2d<f32>, uv: vec2<f32>, height_min: f32, height_scale: f32) -> f32 {
    if (height_pages_enabled()) {
        let streamed = streamed_height(height_pages_nearest_uv(uv));
        if (streamed.served) {
            return heightfield_scene_height(streamed.height, height_min, height_scale);
        }
    }
    let texel = nearest_lattice_texel(uv, vec2<f32>(textureDimensions(heights)));
    let h = textureLoad(heights, vec2<i32>(texel), 0).r;
    return heightfield_scene_height(h, height_min, height_scale);
}
