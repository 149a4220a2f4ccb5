// src/shaders/terrain/voduza_blit.wgsl
// The background pass of VODUZA frames: the physically based sky texture
// holds exposed linear radiance, so it takes the rest of the terrain's own
// output transform here: the terrain's tone mapping (the ACES fit) and its
// display encoding, or nothing when the frame is written as linear HDR.
// Assembled after the determinism, tone-mapping and background display
// includes.

@fragment
fn fs_main(in_vertex: BackgroundVertex) -> @location(0) vec4<f32> {
    let exposed = background_texel(in_vertex.uv);
    if (background_hdr_output()) {
        return vec4<f32>(exposed, 1.0);
    }
    return vec4<f32>(background_encode(tonemap_aces(exposed)), 1.0);
}
