// src/shaders/terrain/voduza_blit.wgsl
// The background pass of VODUZA frames: the physically based sky texture
// holds linear radiance, so it is tone mapped and display-encoded here, as
// the terrain program encodes the surface, before it lands behind the
// terrain. Assembled after the determinism and tone-mapping includes.

@group(0) @binding(0) var voduza_source: texture_2d<f32>;
@group(0) @binding(1) var voduza_sampler: sampler;

struct VoduzaBlitVertex {
    @builtin(position) position: vec4<f32>,
    @location(0) uv: vec2<f32>,
}

@vertex
fn vs_main(@builtin(vertex_index) index: u32) -> VoduzaBlitVertex {
    let corner = vec2<f32>(f32((index << 1u) & 2u), f32(index & 2u));
    var out: VoduzaBlitVertex;
    out.position = vec4<f32>(corner * 2.0 - vec2<f32>(1.0), 0.0, 1.0);
    out.uv = vec2<f32>(corner.x, 1.0 - corner.y);
    return out;
}

fn voduza_srgb(c: vec3<f32>) -> vec3<f32> {
    let lo = c * 12.92;
    let hi = vec3<f32>(1.055) * pow(max(c, vec3<f32>(0.0)), vec3<f32>(1.0 / 2.4)) - vec3<f32>(0.055);
    return select(hi, lo, c <= vec3<f32>(0.0031308));
}

@fragment
fn fs_main(in_vertex: VoduzaBlitVertex) -> @location(0) vec4<f32> {
    let radiance = textureSampleLevel(voduza_source, voduza_sampler, in_vertex.uv, 0.0).rgb;
    return vec4<f32>(voduza_srgb(tonemap_aces(radiance)), 1.0);
}
