// The vertex stage both viewer terrain pipelines draw the grid with: a
// vertex of the fixed grid over the unit square, lifted by the heightmap
// texel under it to (h - min_h) x z_scale and placed over the rendered
// span. Joined in front of a program that declares the uniform block `u`
// with view_proj, terrain_params (min_h, h_range, extent, z_scale),
// render_origin_xz and render_span_xz.

@group(0) @binding(1) var heightmap: texture_2d<f32>;
// Bound for the layout's sake: heights are read texel by texel.
@group(0) @binding(2) var height_sampler: sampler;

struct VertexOut {
    @builtin(position) clip: vec4<f32>,
    @location(0) world: vec3<f32>,
    @location(1) uv: vec2<f32>,
    @location(2) height: f32,
};

fn world_height(h: f32) -> f32 {
    return (h - u.terrain_params.x) * u.terrain_params.w;
}

fn height_at(texel: vec2<i32>) -> f32 {
    let last = vec2<i32>(textureDimensions(heightmap)) - vec2<i32>(1, 1);
    return textureLoad(heightmap, clamp(texel, vec2<i32>(0, 0), last), 0).r;
}

@vertex
fn vs_main(@location(0) pos: vec2<f32>, @location(1) uv: vec2<f32>) -> VertexOut {
    let size = vec2<f32>(textureDimensions(heightmap));
    let h = height_at(vec2<i32>(floor(uv * size)));
    let xz = u.render_origin_xz + uv * u.render_span_xz;
    let world = vec3<f32>(xz.x, world_height(h), xz.y);
    var out: VertexOut;
    out.clip = u.view_proj * vec4<f32>(world, 1.0);
    out.world = world;
    out.uv = uv;
    out.height = h;
    return out;
}
