// src/shaders/terrain/sky_background_blit.wgsl
// The background pass of the analytic skies: the sky kernel has already
// exposed and tone-mapped its radiance (x / (x + 1)), so only the terrain's
// display encoding remains. Assembled after the determinism include and the
// background display include.

@fragment
fn fs_main(in_vertex: BackgroundVertex) -> @location(0) vec4<f32> {
    let mapped = background_texel(in_vertex.uv);
    if (background_hdr_output()) {
        return vec4<f32>(mapped, 1.0);
    }
    return vec4<f32>(background_encode(mapped), 1.0);
}
