// src/shaders/terrain/clipmap_vertex.wgsl
// The terrain surface at a clipmap vertex, shared by the programs that draw
// clipmap geometry (the terrain program and the shadow caster), so that a
// caster lands exactly on the surface the frame shows. The including program
// provides raw_height(uv): the uncurved height field, bilinear at uv in
// [0, 1]^2. Assembled after the determinism include.

// A clipmap vertex and its draw instance, as the clipmap vertex layout
// feeds them: the 36-byte mesh vertex, then the instance transform and the
// tile and level of detail.
struct ClipmapVertex {
    @location(0) position: vec3<f32>,
    @location(1) uv: vec2<f32>,
    @location(2) morph: vec2<f32>,
    @location(8) normal_oct: vec2<f32>,
    @location(3) instance0: vec4<f32>,
    @location(4) instance1: vec4<f32>,
    @location(5) instance2: vec4<f32>,
    @location(6) instance3: vec4<f32>,
    @location(7) tile_lod: vec2<u32>,
}

fn clipmap_instance_transform(v: ClipmapVertex) -> mat4x4<f32> {
    return mat4x4<f32>(v.instance0, v.instance1, v.instance2, v.instance3);
}

// Where a placed vertex samples the height field: uv clamped into the
// field, and whether it lay inside (the outer rings reach past the field;
// their vertices fold onto its edge).
struct ClipmapSample {
    uv: vec2<f32>,
    inside: bool,
}

fn clipmap_sample(position_xy: vec2<f32>, transform: mat4x4<f32>, span: vec2<f32>) -> ClipmapSample {
    let placed = det_mat4_mul_vec4(transform, vec4<f32>(position_xy, 0.0, 1.0)).xy;
    let uv = det_div2(placed, max(span, vec2<f32>(1e-6))) + vec2<f32>(0.5);
    let inside = all(uv > vec2<f32>(0.0)) && all(uv < vec2<f32>(1.0));
    return ClipmapSample(clamp(uv, vec2<f32>(0.0), vec2<f32>(1.0)), inside);
}

// The raw height a ring vertex morphs towards: the height field resampled
// on the lattice of 2^(ring + 1) texels of the next coarser level (rings 15
// and above share the 65536-texel lattice), bilinearly between the four
// lattice points around uv. Planetary vertices carry ring -(ring + 1).
// `size` is the height field's size in texels.
fn clipmap_coarse_height(uv: vec2<f32>, ring_marker: f32, size: vec2<f32>) -> f32 {
    var ring = ring_marker;
    if (ring < 0.0) {
        ring = -1.0 - ring;
    }
    let level = u32(clamp(ring, 0.0, 15.0)) + 1u;
    let cells = f32(1u << level);
    let step = det_div2(vec2<f32>(cells), max(size - vec2<f32>(1.0), vec2<f32>(1.0)));
    let g = det_div2(uv, step);
    let base = floor(g);
    let a = clamp(base * step, vec2<f32>(0.0), vec2<f32>(1.0));
    let b = clamp(base * step + step, vec2<f32>(0.0), vec2<f32>(1.0));
    let t = g - base;
    let c00 = raw_height(vec2<f32>(a.x, a.y));
    let c10 = raw_height(vec2<f32>(b.x, a.y));
    let c01 = raw_height(vec2<f32>(a.x, b.y));
    let c11 = raw_height(vec2<f32>(b.x, b.y));
    return det_mix(det_mix(c00, c10, t.x), det_mix(c01, c11, t.x), t.y);
}

// The raw height of a clipmap vertex: a positive morph weight blends it
// towards the next coarser level's, so that a ring's outer edge meets the
// coarser ring around it.
fn clipmap_raw_height(uv: vec2<f32>, morph: vec2<f32>, size: vec2<f32>) -> f32 {
    let weight = morph.x;
    var raw = raw_height(uv);
    if (weight > 0.0) {
        raw = det_mix(raw, clipmap_coarse_height(uv, morph.y, size), min(weight, 1.0));
    }
    return raw;
}

// How far, in height units, a skirt vertex hangs below the surface (0 for
// every other vertex). Skirts hide cracks between rings; on or past the
// edge of the field there is no neighbouring ring, and a hanging skirt
// would show as a wall. Planetary skirts carry their depth; flat skirts
// hang a thousandth of the ring resolution.
fn clipmap_skirt_drop(morph: vec2<f32>, inside: bool, ring_resolution: f32) -> f32 {
    if (morph.x >= 0.0 || !inside) {
        return 0.0;
    }
    if (morph.y < 0.0) {
        return -morph.x;
    }
    return max(ring_resolution * 0.001, 0.0);
}
