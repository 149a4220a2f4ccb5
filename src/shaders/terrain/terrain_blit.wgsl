// src/shaders/terrain/terrain_blit.wgsl
// A full-screen resample of a texture into the bound target, through the
// bound sampler. fs_main copies: the resolve of a scaled frame and the
// background pass that lays the sky behind the terrain. fs_normal resamples
// a normal attachment: vectors are renormalised after filtering (a blend of
// unit normals is shorter than one) and texels without a direction (squared
// length at most 1e-8) stay as they are.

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

@fragment
fn fs_normal(in_vertex: BlitVertex) -> @location(0) vec4<f32> {
    let s = textureSampleLevel(blit_source, blit_sampler, in_vertex.uv, 0.0);
    let len2 = dot(s.xyz, s.xyz);
    if (len2 <= 1e-8) {
        return s;
    }
    return vec4<f32>(s.xyz / sqrt(len2), s.w);
}
