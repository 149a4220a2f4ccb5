// src/shaders/terrain/clipmap_vertex.wgsl
// The terrain surface at a clipmap vertex, shared by the programs that draw
// clipmap geometry (the terrain program and the shadow caster), so that a
// caster lands exactly on the surface the frame shows. The including program
// provides raw_height(uv): the uncurved height field, bilinear at uv in
// [0, 1]^2. Assembled after the determinism include.

// A clipmap vertex and its draw instance, as the clipmap vertex layout
// feeds them: the 36-byte mesh vertex, the instance transform and the tile
// and level of detail, then the vertex's 24-byte morph target: opposite
// corners of the next coarser ring's cell around it (planar positions, or
// texture coordinates on planetary vertices) and its place between them.
struct ClipmapVertex {
    @location(0) position: vec3<f32>,
    @location(1) uv: vec2<f32>,
    @location(2) morph: vec2<f32>,
    @location(8) normal_oct: vec2<f32>,
    @location(9) morph_corners: vec4<f32>,
    @location(10) morph_place: vec2<f32>,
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

// The raw height at one corner of a morph target: a planar point placed as
// the vertex itself is placed (so that it lands exactly where the coarser
// ring's vertex there lands), or a texture coordinate on planetary vertices.
// One height read for both kinds: each call of raw_height is a long lookup
// on the streamed path, and a compiler that inlines every call compiles
// each copy.
fn clipmap_corner_height(corner: vec2<f32>, planetary: bool, transform: mat4x4<f32>, span: vec2<f32>) -> f32 {
    let planar = clipmap_sample(corner, transform, span).uv;
    return raw_height(select(planar, clamp(corner, vec2<f32>(0.0), vec2<f32>(1.0)), planetary));
}

// The raw height a vertex morphs towards: the next coarser ring's vertices
// around it, bilinearly at its place between them. On a ring's outer edge
// that is the coarser ring's own edge, which the fully morphed edge then
// meets exactly.
fn clipmap_target_height(v: ClipmapVertex, transform: mat4x4<f32>, span: vec2<f32>) -> f32 {
    let planetary = v.morph.y < 0.0;
    let low = v.morph_corners.xy;
    let high = v.morph_corners.zw;
    // The four corners are read in one loop, for the reason above.
    var h00 = 0.0;
    var h10 = 0.0;
    var h01 = 0.0;
    var h11 = 0.0;
    for (var k = 0u; k < 4u; k = k + 1u) {
        let corner = vec2<f32>(select(low.x, high.x, (k & 1u) != 0u), select(low.y, high.y, k >= 2u));
        let h = clipmap_corner_height(corner, planetary, transform, span);
        if (k == 0u) {
            h00 = h;
        } else if (k == 1u) {
            h10 = h;
        } else if (k == 2u) {
            h01 = h;
        } else {
            h11 = h;
        }
    }
    let bottom = det_mix(h00, h10, v.morph_place.x);
    let top = det_mix(h01, h11, v.morph_place.x);
    return det_mix(bottom, top, v.morph_place.y);
}

// The raw height of a clipmap vertex placed at `at`: a positive morph
// weight blends it towards its morph target. A skirt vertex takes its
// target whole: the place its ring vertex is drawn at, so that the skirt
// hangs from the edge the ring draws. On or past the field's rim nothing
// morphs: every vertex folded onto the rim then lands on the rim's own
// heights, so the rings past the field collapse onto it instead of raising
// walls there.
fn clipmap_raw_height(v: ClipmapVertex, at: ClipmapSample, transform: mat4x4<f32>, span: vec2<f32>) -> f32 {
    // Each of the two reads has one call site, for the reason above.
    let folded = !at.inside && v.morph.y >= 0.0;
    let weight = v.morph.x;
    var raw = 0.0;
    if (folded || !(weight < 0.0)) {
        raw = raw_height(at.uv);
    }
    if (folded) {
        return raw;
    }
    if (weight < 0.0 || weight > 0.0) {
        let target_height = clipmap_target_height(v, transform, span);
        if (weight < 0.0) {
            return target_height;
        }
        raw = det_mix(raw, target_height, min(weight, 1.0));
    }
    return raw;
}

// How far, in world units, a skirt vertex hangs below the surface (0 for
// every other vertex): the depth it carries as its negated weight, in
// height units, times the height exaggeration; the rebuild sizes it to hide
// the height steps between the levels it joins. On or past the edge of the
// field there is no neighbouring ring, and a hanging skirt would show as a
// wall. Near the edge a skirt hangs no deeper than a quarter of its
// distance from the edge: below the field's rim there is nothing, and a
// camera beyond the rim looking down at it would see a deeper skirt through
// that opening (a quarter hides it from any camera looking down by more
// than 14 degrees).
fn clipmap_skirt_drop(morph: vec2<f32>, at: ClipmapSample, span: vec2<f32>, exaggeration: f32) -> f32 {
    if (morph.x >= 0.0 || !at.inside) {
        return 0.0;
    }
    let to_rim = min(at.uv, vec2<f32>(1.0) - at.uv) * span;
    return min(-morph.x * abs(exaggeration), 0.25 * min(to_rim.x, to_rim.y));
}

// The unit up direction an octahedral normal encodes (the globe rebasing's
// encoding); +Z for the zero a flat vertex carries.
fn clipmap_planet_up(e: vec2<f32>) -> vec3<f32> {
    var n = vec3<f32>(e.x, e.y, 1.0 - abs(e.x) - abs(e.y));
    if (n.z < 0.0) {
        let sx = select(1.0, -1.0, n.x < 0.0);
        let sy = select(1.0, -1.0, n.y < 0.0);
        n = vec3<f32>((1.0 - abs(e.y)) * sx, (1.0 - abs(e.x)) * sy, n.z);
    }
    let length_sq = dot(n, n);
    if (!(length_sq > 0.0)) {
        return vec3<f32>(0.0, 0.0, 1.0);
    }
    return n * inverseSqrt(length_sq);
}
