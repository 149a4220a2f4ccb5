// The viewer terrain into one cascade of the sun's shadow map, depth only.
// The grid is made from the vertex index alone: a fixed R x R lattice over
// the unit square (R = grid_params.x), two triangles per cell, lifted by the
// heightmap to the world height the main pass draws, (h - min_h) x z_scale.

struct ShadowPassUniforms {
    light_view_proj: mat4x4<f32>,
    // min_h, h_range, terrain width in samples, z_scale
    terrain_params: vec4<f32>,
    // grid resolution, 0, 0, 0
    grid_params: vec4<f32>,
    height_curve: vec4<f32>,
    render_origin_xz: vec2<f32>,
    render_span_xz: vec2<f32>,
};

@group(0) @binding(0) var<uniform> s: ShadowPassUniforms;
@group(0) @binding(1) var heightmap: texture_2d<f32>;
// Bound for the layout's sake: heights are read texel by texel.
@group(0) @binding(2) var height_sampler: sampler;

@vertex
fn vs_shadow(@builtin(vertex_index) index: u32) -> @builtin(position) vec4<f32> {
    let resolution = max(u32(s.grid_params.x), 2u);
    let quads_per_row = resolution - 1u;
    let triangle = index / 3u;
    let corner = index % 3u;
    let quad = triangle / 2u;
    let second_half = (triangle % 2u) == 1u;
    let quad_x = quad % quads_per_row;
    let quad_y = quad / quads_per_row;
    var offset = vec2<u32>(0u, 0u);
    if (second_half) {
        if (corner == 0u) {
            offset = vec2<u32>(1u, 0u);
        } else if (corner == 1u) {
            offset = vec2<u32>(1u, 1u);
        } else {
            offset = vec2<u32>(0u, 1u);
        }
    } else {
        if (corner == 1u) {
            offset = vec2<u32>(1u, 0u);
        } else if (corner == 2u) {
            offset = vec2<u32>(0u, 1u);
        }
    }
    let uv = vec2<f32>(vec2<u32>(quad_x, quad_y) + offset) / f32(quads_per_row);
    let size = vec2<i32>(textureDimensions(heightmap));
    let texel = clamp(vec2<i32>(uv * vec2<f32>(size)), vec2<i32>(0, 0), size - vec2<i32>(1, 1));
    let h = textureLoad(heightmap, texel, 0).r;
    let world = vec3<f32>(s.render_origin_xz.x + uv.x * s.render_span_xz.x,
                          (h - s.terrain_params.x) * s.terrain_params.w,
                          s.render_origin_xz.y + uv.y * s.render_span_xz.y);
    return s.light_view_proj * vec4<f32>(world, 1.0);
}

@fragment
fn fs_shadow() {
}
