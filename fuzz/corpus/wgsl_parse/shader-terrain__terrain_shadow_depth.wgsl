// src/shaders/terrain/terrain_shadow_depth.wgsl
// The terrain as a shadow caster, displaced by the height field (explicit
// bilinear blend of texel loads) after its height curve and projected by
// the cascade's light view-projection. Depth only. Two vertex stages: a
// grid of grid_params.x vertices a side, each placed by its number (drawn
// through an index list); or the frame's clipmap mesh, placed and morphed as the terrain
// program places it, so the caster is the very surface the frame shows.
// While heights stream, both read the streamed field as the terrain program
// does (bindings 4 to 6; the disabled placeholder table otherwise), so the
// shadows fall from the resident tiles and not from the heightmap the render
// call was handed. Assembled after the determinism include, the page table's
// hash and lookup, and the clipmap vertex surface.

struct ShadowPassUniforms {
    light_view_proj: mat4x4<f32>,
    terrain_params: vec4<f32>,  // terrain span, z scale, height min, height max
    grid_params: vec4<f32>,     // grid resolution, clipmap ring resolution, 0, 0
    height_curve: vec4<f32>,    // mode, strength, power, 0
}

@group(0) @binding(0) var<uniform> shadow_pass: ShadowPassUniforms;
@group(0) @binding(1) var shadow_heights: texture_2d<f32>;
@group(0) @binding(2) var shadow_height_sampler: sampler;
@group(0) @binding(3) var shadow_curve_lut: texture_2d<f32>;
@group(0) @binding(4) var<storage, read> height_page_table: HeightPageTable;
@group(0) @binding(5) var height_atlas: texture_2d<f32>;
@group(0) @binding(6) var height_coverage: texture_2d<f32>;

fn shadow_texel(p: vec2<i32>) -> f32 {
    let size = vec2<i32>(textureDimensions(shadow_heights));
    return textureLoad(shadow_heights, clamp(p, vec2<i32>(0), size - vec2<i32>(1)), 0).r;
}

fn shadow_height(uv: vec2<f32>) -> f32 {
    let size = vec2<f32>(textureDimensions(shadow_heights));
    let p = clamp(uv, vec2<f32>(0.0), vec2<f32>(1.0)) * max(size - vec2<f32>(1.0), vec2<f32>(0.0));
    let base = floor(p);
    let f = p - base;
    let i = vec2<i32>(base);
    let a = det_mix(shadow_texel(i), shadow_texel(i + vec2<i32>(1, 0)), f.x);
    let b = det_mix(shadow_texel(i + vec2<i32>(0, 1)), shadow_texel(i + vec2<i32>(1, 1)), f.x);
    return det_mix(a, b, f.y);
}

// The clipmap surface's height field hook (clipmap_vertex.wgsl), and the
// height of every caster: the streamed field where a resident tile serves
// it, the bound height texture elsewhere.
fn raw_height(uv: vec2<f32>) -> f32 {
    if (height_pages_enabled()) {
        let streamed = streamed_height(uv);
        if (streamed.served) {
            return streamed.height;
        }
    }
    return shadow_height(uv);
}

// A setting as a branch reads it: the value itself, through a texture query
// the driver cannot fold. lavapipe recompiles a program at every draw, and
// keeps every copy, when the uniform values its branches depend on, put in
// as constants, cut away half of it, as the height curve's mode would.
fn shadow_setting(value: u32) -> u32 {
    return select(value, 0u, textureNumLevels(shadow_heights) == 0u);
}

fn shadow_curve(h: f32) -> f32 {
    let lo = shadow_pass.terrain_params.z;
    let span = max(shadow_pass.terrain_params.w - lo, 1e-6);
    let t = clamp(det_div(h - lo, span), 0.0, 1.0);
    let mode = shadow_setting(u32(shadow_pass.height_curve.x + 0.5));
    var curved = t;
    if (mode == 1u) {
        curved = det_pow(t, max(shadow_pass.height_curve.z, 0.01));
    } else if (mode == 2u) {
        curved = det_smoothstep(0.0, 1.0, t);
    } else if (mode == 3u) {
        let x = t * 255.0;
        let i0 = i32(floor(x));
        let a = textureLoad(shadow_curve_lut, vec2<i32>(i0, 0), 0).r;
        let b = textureLoad(shadow_curve_lut, vec2<i32>(min(i0 + 1, 255), 0), 0).r;
        curved = det_mix(a, b, x - f32(i0));
    }
    return lo + det_barrier(det_mix(t, curved, clamp(shadow_pass.height_curve.y, 0.0, 1.0)) * span);
}

// World z of a raw height: curved, centred on the middle of the clamp
// range and scaled by z_scale, as the terrain program lays it out.
fn shadow_z(raw: f32) -> f32 {
    let mid = 0.5 * (shadow_pass.terrain_params.z + shadow_pass.terrain_params.w);
    return det_barrier((shadow_curve(raw) - mid) * shadow_pass.terrain_params.y);
}

@vertex
fn vs_shadow(@builtin(vertex_index) vertex_index: u32) -> @builtin(position) vec4<f32> {
    _ = det_seed(f32(vertex_index));
    // The grid vertex of that number: rows are n + 128 numbers apart
    // (shadow_grid_indices).
    let n = max(u32(shadow_pass.grid_params.x), 2u);
    let cells = n - 1u;
    let pitch = n + 128u;
    let uv = vec2<f32>(f32(vertex_index % pitch), f32(vertex_index / pitch)) / f32(cells);
    let span = max(shadow_pass.terrain_params.x, 0.001);
    let world = vec4<f32>((uv.x - 0.5) * span, (uv.y - 0.5) * span, shadow_z(raw_height(uv)), 1.0);
    return det_mat4_mul_vec4(shadow_pass.light_view_proj, world);
}

@vertex
fn vs_shadow_clipmap(v: ClipmapVertex) -> @builtin(position) vec4<f32> {
    _ = det_seed(v.position.x);
    let span = vec2<f32>(max(shadow_pass.terrain_params.x, 0.001));
    let transform = clipmap_instance_transform(v);
    let at = clipmap_sample(v.position.xy, transform, span);
    let raw = clipmap_raw_height(v, at, transform, span);
    let drop = clipmap_skirt_drop(v.morph, at, span, shadow_pass.terrain_params.y);
    let world = vec4<f32>(det_barrier2((at.uv - vec2<f32>(0.5)) * span), shadow_z(raw) - drop, 1.0);
    return det_mat4_mul_vec4(shadow_pass.light_view_proj, world);
}

@fragment
fn fs_shadow() {
}
