// src/shaders/terrain/terrain_blit.wgsl
// A full-screen copy of a texture into the bound target, resampled by the
// bound sampler: the resolve of a scaled frame and the background pass that
// lays the sky behind the terrain.

@group(0) @binding(0) var blit_source: texture_2d<f32>;
@group(0) @binding(1) var blit_sampler: sampler;

struct BlitVertex {
    @builtin(position) position: vec4<f32>,
    @location(0) uv: vec2<f32>,
}

@vertex
fn vs_main(@builtin(vertex_index) index: u32) -> BlitVertex {
    let corner = vec2<f32>(f32((index << 1u) & 2u), f32(index & 2u));
    var out: BlitVertex;
    out.position = vec4<f32>(corner * 2.0 - vec2<f32>(1.0), 0.0, 1.0);
    out.uv = vec2<f32>(corner.x, 1.0 - corner.y);
    return out;
}

@fragment
fn fs_main(in_vertex: BlitVertex) -> @location(0) vec4<f32> {
    return textureSampleLevel(blit_source, blit_sampler, in_vertex.uv, 0.0);
}
