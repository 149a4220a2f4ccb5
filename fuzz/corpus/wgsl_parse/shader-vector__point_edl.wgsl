// src/shaders/vector/point_edl.wgsl
//
// Eye-dome lighting over a composed image: a pixel darkens by how much
// farther its eight neighbours, k pixels away, lie than itself, so drawn
// points and lines get dark rims against the background. Transparent and
// background pixels keep their colour. Assembled after the engine's
// full-screen
// triangle, whose fullscreen_vertex is the vertex stage.

struct EdlUniforms {
    texel_size: vec2<f32>,
    strength: f32,
    radius_px: f32,
}

@group(0) @binding(0) var color_texture: texture_2d<f32>;
@group(0) @binding(1) var depth_texture: texture_depth_2d;
@group(0) @binding(2) var color_sampler: sampler;
@group(0) @binding(3) var<uniform> edl: EdlUniforms;

fn depth_at(p: vec2<i32>, last: vec2<i32>) -> f32 {
    return textureLoad(depth_texture, clamp(p, vec2<i32>(0), last), 0);
}

@fragment
fn fs_main(in: FullscreenVertex) -> @location(0) vec4<f32> {
    let c = textureSample(color_texture, color_sampler, in.uv);
    if (c.a <= 0.001) {
        return c;
    }
    let last = vec2<i32>(textureDimensions(depth_texture)) - vec2<i32>(1);
    let p = clamp(vec2<i32>(in.position.xy), vec2<i32>(0), last);
    let d0 = depth_at(p, last);
    if (d0 >= 0.999999) {
        return c;
    }
    let k = max(1, i32(round(max(edl.radius_px, 1.0))));
    var response = 0.0;
    let steps = array<vec2<i32>, 8>(
        vec2<i32>(k, 0), vec2<i32>(-k, 0), vec2<i32>(0, k), vec2<i32>(0, -k),
        vec2<i32>(k, k), vec2<i32>(-k, k), vec2<i32>(k, -k), vec2<i32>(-k, -k));
    for (var i = 0u; i < 8u; i = i + 1u) {
        response = response + max(0.0, depth_at(p + steps[i], last) - d0);
    }
    let shade = exp(-response * max(edl.strength, 0.0) * 64.0);
    return vec4<f32>(c.rgb * shade, c.a);
}
