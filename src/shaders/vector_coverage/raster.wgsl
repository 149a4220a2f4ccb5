// Exact per-pixel area coverage of one layer's boundary pieces (lines and
// circle arcs). Each invocation takes one (layer, pixel) dispatch record,
// splits the pixel into horizontal slabs at every height where the set or
// order of boundaries inside it can change, decides each slab's inside runs
// by the fill rule and integrates the boundaries over the slab exactly: a
// trapezoid for a line, a closed-form circular segment for an arc.
//
// Loop conditions never index an array behind a short-circuit (`j > 0 &&
// a[j - 1] > v`): one back-end's translation got the insertion sort wrong
// that way and dropped break values. Loop counters inside loops are
// assigned apart from their declaration.
//
// Every rounding is pinned: products and sums go through the det_ helpers in
// the written order, breaks and crossings are sorted by value and then by
// stable id, so the bits do not depend on the device's scheduling.

const PRIMITIVE_LINE: u32 = 0u;
const FILL_NONZERO: u32 = 0u;
const MAX_ACTIVE: u32 = 96u;
const MAX_BREAKS: u32 = 256u;
const SIMPLE_BREAKS: u32 = 40u;
const EPSILON: f32 = 1.0e-5;
const LEFT_BOUNDARY: u32 = 0xffffffffu;
const RIGHT_BOUNDARY: u32 = 0xfffffffeu;
const HALF_PI: f32 = 1.5707963267948966;
const PI: f32 = 3.141592653589793;
const QUARTER_PI: f32 = 0.7853981633974483;
const TAN_EIGHTH_PI: f32 = 0.41421356237309503;

struct PrimitiveRecord {
    geometry: vec4<f32>,
    bounds: vec4<f32>,
    bin_bounds: vec4<f32>,
    metadata: vec4<u32>,
}

// A dispatch rasters pixels of one row band of the frame: offsets count
// from the band's first row, coordinates are the frame's.
struct RasterParams {
    extent_layers: vec4<u32>,  // width, band rows, layers, band pixels per layer
    limits: vec4<u32>,         // x: largest active list, z: the first dense partial slot
    dispatch: vec4<u32>,       // x: records in this dispatch, y: first record, z: the band's first row
}

@group(0) @binding(0) var<storage, read> primitives: array<PrimitiveRecord>;
@group(0) @binding(1) var<storage, read> tile_baselines: array<i32>;
@group(0) @binding(2) var<storage, read> layer_rules: array<vec4<u32>>;
@group(0) @binding(3) var<uniform> params: RasterParams;
@group(0) @binding(4) var<storage, read_write> coverage_output: array<f32>;
@group(0) @binding(5) var<storage, read_write> errors: array<atomic<u32>, 4>;
@group(0) @binding(6) var<storage, read> pixel_dispatch: array<vec4<u32>>;
@group(0) @binding(7) var<storage, read> pixel_components: array<u32>;
@group(0) @binding(8) var<storage, read> components: array<vec4<u32>>;

// The invocation's pixel and workspace.
var<private> px0: f32;
var<private> px1: f32;
var<private> py0: f32;
var<private> py1: f32;
var<private> break_capacity: u32;
var<private> breaks: array<f32, 256>;
var<private> break_count: u32;
var<private> active_pieces: array<u32, 96>;
var<private> active_count: u32;
var<private> cross_x: array<f32, 96>;
var<private> cross_piece: array<u32, 96>;
var<private> cross_count: u32;
var<private> break_overflow: bool;
// Set when a loop ended before its count: a device that stops an
// invocation's loops once they ran long enough leaves the area unknown,
// which must fail the render rather than show.
var<private> loop_cut: bool;

// A piece of the active lists: a record, or (the high bit set) the part of
// a line inside a dense cell, three words in the pixel-component list: the
// line's record index and the part's lowest and highest heights. The part
// is the line itself between those heights, so every x on it is the line's.
const INLINE_PIECE: u32 = 0x80000000u;

fn piece(index: u32) -> PrimitiveRecord {
    if (index < INLINE_PIECE) {
        return primitives[index];
    }
    let at = index - INLINE_PIECE;
    var p = primitives[pixel_components[at]];
    p.bounds.y = bitcast<f32>(pixel_components[at + 1u]);
    p.bounds.w = bitcast<f32>(pixel_components[at + 2u]);
    return p;
}

fn winding_of(p: PrimitiveRecord) -> i32 {
    return bitcast<i32>(p.metadata.z);
}

fn active_at(p: PrimitiveRecord, y: f32) -> bool {
    return p.bounds.y <= y && y < p.bounds.w && winding_of(p) != 0;
}

fn contribution(p: PrimitiveRecord, rule: u32) -> i32 {
    if (rule == FILL_NONZERO) {
        return winding_of(p);
    }
    return 1;
}

fn is_inside(state: i32, rule: u32) -> bool {
    if (rule == FILL_NONZERO) {
        return state != 0;
    }
    return (state & 1) != 0;
}

fn x_at(p: PrimitiveRecord, y: f32) -> f32 {
    let g = p.geometry;
    if (p.metadata.x == PRIMITIVE_LINE) {
        let t = det_div(det_fma(y - g.y, g.z - g.x, 0.0), g.w - g.y);
        return det_fma(t, 1.0, g.x);
    }
    let d = y - g.y;
    return det_fma(g.w, det_sqrt(max(det_fma(-d, d, det_barrier(g.z * g.z)), 0.0)), g.x);
}

// The arctangent's Taylor series through the x^25 term, for |v| <= sqrt(2) - 1.
fn atan_series(v: f32) -> f32 {
    let x = det_barrier(v);
    let s = det_barrier(x * x);
    var q: f32 = -0.04;
    q = det_fma(s, q, 0.043478260869565216);
    q = det_fma(s, q, -0.047619047619047616);
    q = det_fma(s, q, 0.05263157894736842);
    q = det_fma(s, q, -0.058823529411764705);
    q = det_fma(s, q, 0.06666666666666667);
    q = det_fma(s, q, -0.07692307692307693);
    q = det_fma(s, q, 0.09090909090909091);
    q = det_fma(s, q, -0.1111111111111111);
    q = det_fma(s, q, 0.14285714285714285);
    q = det_fma(s, q, -0.2);
    q = det_fma(s, q, 0.3333333333333333);
    return det_barrier(x * det_fma(-s, q, 1.0));
}

fn atan01(v: f32) -> f32 {
    let a = clamp(v, 0.0, 1.0);
    if (a <= TAN_EIGHTH_PI) {
        return atan_series(a);
    }
    return det_barrier(QUARTER_PI + det_barrier(atan_series(det_div(a - 1.0, a + 1.0))));
}

fn atan2_pinned(y: f32, x: f32) -> f32 {
    let ax = abs(x);
    let ay = abs(y);
    let h = max(ax, ay);
    if (h == 0.0) {
        return 0.0;
    }
    var angle = det_barrier(atan01(det_div(min(ax, ay), h)));
    if (ay > ax) {
        angle = HALF_PI - angle;
    }
    if (x < 0.0) {
        angle = PI - angle;
    }
    if (y < 0.0) {
        angle = -angle;
    }
    return angle;
}

// The integral of sqrt(r^2 - d^2) for d from a to b: the angle between the
// two end points from one atan2 and the difference of the two triangles.
fn circle_segment(a: f32, b: f32, r: f32) -> f32 {
    let da = clamp(a, -r, r);
    let db = clamp(b, -r, r);
    let r2 = det_barrier(r * r);
    let ra = det_sqrt(max(det_fma(-da, da, r2), 0.0));
    let rb = det_sqrt(max(det_fma(-db, db, r2), 0.0));
    let crossed = max(det_fma(db, ra, -det_barrier(da * rb)), 0.0);
    let dotted = det_fma(ra, rb, det_barrier(da * db));
    let delta = atan2_pinned(crossed, dotted);
    let corr = det_div(det_barrier(det_fma(ra, rb, -det_barrier(da * db)) * crossed), r2);
    return det_barrier(0.5 * det_fma(r2, delta, corr));
}

fn integral(p: PrimitiveRecord, a: f32, b: f32) -> f32 {
    let g = p.geometry;
    if (p.metadata.x == PRIMITIVE_LINE) {
        let mean = det_barrier(0.5 * det_barrier(det_barrier(x_at(p, a)) + det_barrier(x_at(p, b))));
        return det_barrier(mean * (b - a));
    }
    return det_fma(g.w, circle_segment(a - g.y, b - g.y, g.z), det_barrier(g.x * (b - a)));
}

fn push_break(v: f32) {
    if (v != v || abs(v) > 3.4028235e38 || v <= py0 + EPSILON || v >= py1 - EPSILON) {
        return;
    }
    if (break_count >= break_capacity) {
        break_overflow = true;
        return;
    }
    breaks[break_count] = v;
    break_count = break_count + 1u;
}

fn push_side_crossings(p: PrimitiveRecord, sx: f32) {
    let g = p.geometry;
    if (p.metadata.x == PRIMITIVE_LINE) {
        if (abs(g.z - g.x) > EPSILON) {
            let t = det_div(sx - g.x, g.z - g.x);
            if (t > 0.0 && t < 1.0) {
                push_break(det_fma(t, g.w - g.y, g.y));
            }
        }
        return;
    }
    let dx = sx - g.x;
    if (det_barrier(dx * g.w) < -EPSILON) {
        return;
    }
    let rem = det_fma(-dx, dx, det_barrier(g.z * g.z));
    if (rem < 0.0) {
        return;
    }
    let dy = det_sqrt(max(rem, 0.0));
    let lo = g.y - dy;
    let hi = g.y + dy;
    if (lo >= p.bounds.y - EPSILON && lo <= p.bounds.w + EPSILON) {
        push_break(lo);
    }
    if (hi >= p.bounds.y - EPSILON && hi <= p.bounds.w + EPSILON) {
        push_break(hi);
    }
}

fn point_on(p: PrimitiveRecord, q: vec2<f32>) -> bool {
    if (q.y < p.bounds.y - EPSILON || q.y > p.bounds.w + EPSILON) {
        return false;
    }
    let g = p.geometry;
    if (p.metadata.x == PRIMITIVE_LINE) {
        return q.x >= min(g.x, g.z) - EPSILON && q.x <= max(g.x, g.z) + EPSILON
            && q.y >= min(g.y, g.w) - EPSILON && q.y <= max(g.y, g.w) + EPSILON;
    }
    return det_barrier((q.x - g.x) * g.w) >= -EPSILON;
}

fn push_intersection(l: PrimitiveRecord, r: PrimitiveRecord, q: vec2<f32>) {
    if (q.x >= px0 - EPSILON && q.x <= px1 + EPSILON && point_on(l, q) && point_on(r, q)) {
        push_break(q.y);
    }
}

fn line_line(l: PrimitiveRecord, r: PrimitiveRecord) {
    let ls = l.geometry.xy;
    let rs = r.geometry.xy;
    let rv = l.geometry.zw - ls;
    let sv = r.geometry.zw - rs;
    let den = det_fma(rv.x, sv.y, -det_barrier(rv.y * sv.x));
    if (abs(den) <= EPSILON) {
        return;
    }
    let o = rs - ls;
    let t = det_div(det_fma(o.x, sv.y, -det_barrier(o.y * sv.x)), den);
    let u = det_div(det_fma(o.x, rv.y, -det_barrier(o.y * rv.x)), den);
    if (t >= 0.0 && t <= 1.0 && u >= 0.0 && u <= 1.0) {
        let q = det_barrier2(vec2<f32>(det_fma(rv.x, t, ls.x), det_fma(rv.y, t, ls.y)));
        push_intersection(l, r, q);
    }
}

fn line_arc(l: PrimitiveRecord, a: PrimitiveRecord) {
    let start = l.geometry.xy;
    let d = l.geometry.zw - start;
    let o = start - a.geometry.xy;
    let r = a.geometry.z;
    let qa = det_dot2(d, d);
    if (qa <= EPSILON) {
        return;
    }
    let qb = det_barrier(2.0 * det_dot2(o, d));
    let qc = det_fma(-r, r, det_dot2(o, o));
    let disc = det_fma(-det_barrier(4.0 * qa), qc, det_barrier(qb * qb));
    if (disc < 0.0) {
        return;
    }
    let root = det_sqrt(max(disc, 0.0));
    let two_qa = det_barrier(2.0 * qa);
    let t0 = det_div(-qb - root, two_qa);
    let t1 = det_div(-qb + root, two_qa);
    if (t0 >= -EPSILON && t0 <= 1.0 + EPSILON) {
        push_intersection(l, a, det_barrier2(vec2<f32>(det_fma(d.x, t0, start.x), det_fma(d.y, t0, start.y))));
    }
    if (t1 >= -EPSILON && t1 <= 1.0 + EPSILON && abs(t1 - t0) > EPSILON) {
        push_intersection(l, a, det_barrier2(vec2<f32>(det_fma(d.x, t1, start.x), det_fma(d.y, t1, start.y))));
    }
}

fn arc_arc(l: PrimitiveRecord, r: PrimitiveRecord) {
    let cl = l.geometry.xy;
    let delta = r.geometry.xy - cl;
    let dist = det_sqrt(max(det_dot2(delta, delta), 0.0));
    let r0 = l.geometry.z;
    let r1 = r.geometry.z;
    if (dist <= EPSILON || dist > det_barrier(r0 + r1) + EPSILON || dist < abs(r0 - r1) - EPSILON) {
        return;
    }
    let along = det_div(det_fma(-r1, r1, det_fma(r0, r0, det_barrier(dist * dist))), det_barrier(2.0 * dist));
    let hgt = det_sqrt(max(det_fma(-along, along, det_barrier(r0 * r0)), 0.0));
    let unit = det_barrier2(delta * det_rcp(dist));
    let base = det_barrier2(vec2<f32>(det_fma(unit.x, along, cl.x), det_fma(unit.y, along, cl.y)));
    let perp = det_barrier2(det_barrier2(vec2<f32>(-unit.y, unit.x)) * hgt);
    push_intersection(l, r, det_barrier2(base + perp));
    if (hgt > EPSILON) {
        push_intersection(l, r, det_barrier2(base - perp));
    }
}

fn push_pair(l: PrimitiveRecord, r: PrimitiveRecord) {
    let lo_x = max(max(l.bounds.x, r.bounds.x), px0);
    let lo_y = max(max(l.bounds.y, r.bounds.y), py0);
    let hi_x = min(min(l.bounds.z, r.bounds.z), px1);
    let hi_y = min(min(l.bounds.w, r.bounds.w), py1);
    if (lo_x > hi_x + EPSILON || lo_y > hi_y + EPSILON) {
        return;
    }
    let l_line = l.metadata.x == PRIMITIVE_LINE;
    let r_line = r.metadata.x == PRIMITIVE_LINE;
    if (l_line && r_line) {
        line_line(l, r);
    } else if (l_line) {
        line_arc(l, r);
    } else if (r_line) {
        line_arc(r, l);
    } else {
        arc_arc(l, r);
    }
}

// Insertion sort: a value moves left past strictly greater values only.
fn sort_and_compact_breaks() {
    var i: u32;
    for (i = 1u; i < break_count; i = i + 1u) {
        let v = breaks[i];
        var j = i;
        loop {
            if (j == 0u) {
                break;
            }
            let before = breaks[j - 1u];
            if (!(before > v)) {
                break;
            }
            breaks[j] = before;
            j = j - 1u;
        }
        breaks[j] = v;
    }
    loop_cut = loop_cut || (break_count > 1u && i != break_count);
    var kept = 1u;
    for (i = 1u; i < break_count; i = i + 1u) {
        if (breaks[i] - breaks[kept - 1u] > EPSILON) {
            breaks[kept] = breaks[i];
            kept = kept + 1u;
        }
    }
    loop_cut = loop_cut || (break_count > 1u && i != break_count);
    break_count = kept;
}

fn insert_crossing(x: f32, index: u32) {
    let id = piece(index).metadata.w;
    var j = cross_count;
    loop {
        if (j == 0u) {
            break;
        }
        let other_x = cross_x[j - 1u];
        let other_id = piece(cross_piece[j - 1u]).metadata.w;
        let past = other_x > x + EPSILON || (abs(other_x - x) <= EPSILON && other_id > id);
        if (!past) {
            break;
        }
        cross_x[j] = other_x;
        cross_piece[j] = cross_piece[j - 1u];
        j = j - 1u;
    }
    cross_x[j] = x;
    cross_piece[j] = index;
    cross_count = cross_count + 1u;
}

fn boundary_integral(index: u32, mid: f32, a: f32, b: f32) -> f32 {
    let height = b - a;
    if (index == LEFT_BOUNDARY) {
        return det_barrier(px0 * height);
    }
    if (index == RIGHT_BOUNDARY) {
        return det_barrier(px1 * height);
    }
    let p = piece(index);
    let x = x_at(p, mid);
    if (x <= px0) {
        return det_barrier(px0 * height);
    }
    if (x >= px1) {
        return det_barrier(px1 * height);
    }
    return integral(p, a, b);
}

fn slab_area(l: u32, r: u32, mid: f32, a: f32, b: f32) -> f32 {
    return max(det_barrier(boundary_integral(r, mid, a, b)) - det_barrier(boundary_integral(l, mid, a, b)), 0.0);
}

// One slab's covered area added to `total`: the sorted crossings at height
// mid, grouped where they coincide, entered from the winding state left of
// the pixel; inside stretches run from the piece that enters to the one that
// leaves (or the pixel's right side). `consumed` is the crossings read, all of
// them unless the device cut the loop short.
struct SlabSweep {
    area: f32,
    consumed: u32,
}

fn add_crossing_slabs(total: f32, start: i32, rule: u32, mid: f32, a: f32, b: f32) -> SlabSweep {
    var result = total;
    var state = start;
    var inside = is_inside(state, rule);
    var left: u32;
    left = LEFT_BOUNDARY;
    var g: u32;
    g = 0u;
    while (g < cross_count) {
        let representative = cross_piece[g];
        let rx = cross_x[g];
        var n = g;
        while (n < cross_count && abs(cross_x[n] - rx) <= EPSILON) {
            state = state + contribution(piece(cross_piece[n]), rule);
            n = n + 1u;
        }
        let now_inside = is_inside(state, rule);
        if (!inside && now_inside) {
            left = representative;
        } else if (inside && !now_inside) {
            result = det_barrier(result + slab_area(left, representative, mid, a, b));
        }
        inside = now_inside;
        g = n;
    }
    if (inside) {
        result = det_barrier(result + slab_area(left, RIGHT_BOUNDARY, mid, a, b));
    }
    return SlabSweep(result, g);
}

// Steps 5 to 8 of both entries: the slabs between the sorted breaks over the
// pieces in the active list.
fn sweep_pixel(offset: u32, rule: u32) -> f32 {
    if (atomicLoad(&errors[2]) != 0u) {
        return 0.0;
    }
    sort_and_compact_breaks();
    let baseline = tile_baselines[offset];
    let rc = det_barrier(py0 + 0.5);
    var result: f32 = 0.0;
    let slab_count = break_count - 1u;
    var k: u32;
    for (k = 0u; k < slab_count; k = k + 1u) {
        let a = det_barrier(breaks[k]);
        let b = det_barrier(breaks[k + 1u]);
        if (b - a > EPSILON) {
        let mid = det_barrier(0.5 * det_barrier(a + b));
        cross_count = 0u;
        var state = baseline;
        var i: u32;
        for (i = 0u; i < active_count; i = i + 1u) {
            let p = piece(active_pieces[i]);
            if (active_at(p, mid)) {
                let x = det_barrier(x_at(p, mid));
                // A piece left of the pixel is in the state already; as a
                // crossing too it would count twice and turn the slab inside
                // out, so the crossings start at the left edge itself.
                if (x >= px0 && x <= px1 + EPSILON) {
                    insert_crossing(x, active_pieces[i]);
                }
                if (x_at(p, mid) < px0) {
                    state = state + contribution(p, rule);
                }
            }
            if (active_at(p, rc) && x_at(p, rc) < px0) {
                state = state - contribution(p, rule);
            }
        }
        let swept = add_crossing_slabs(result, state, rule, mid, a, b);
        result = swept.area;
        loop_cut = loop_cut || i != active_count || swept.consumed != cross_count;
        }
    }
    loop_cut = loop_cut || k != slab_count;
    return clamp(det_barrier(result), 0.0, 1.0);
}

struct PixelPlace {
    offset: u32,
    layer: u32,
}

fn place_pixel(offset: u32) -> PixelPlace {
    let per_layer = params.extent_layers.w;
    let width = params.extent_layers.x;
    let layer = offset / per_layer;
    let within = offset - layer * per_layer;
    let y = within / width;
    let x = within - y * width;
    px0 = f32(x);
    py0 = f32(y + params.dispatch.z);
    px1 = det_barrier(px0 + 1.0);
    py1 = det_barrier(py0 + 1.0);
    return PixelPlace(offset, layer);
}

fn overlaps_row(p: PrimitiveRecord) -> bool {
    return p.bounds.w > py0 && p.bounds.y < py1 && winding_of(p) != 0;
}

fn start_breaks(capacity: u32) {
    break_capacity = capacity;
    breaks[0] = py0;
    breaks[1] = py1;
    break_count = 2u;
    break_overflow = false;
}

// A pixel out of break values is an overflow of the whole render.
fn report_break_overflow() {
    if (break_overflow) {
        atomicStore(&errors[2], 1u);
    }
}

// True when every loop of the invocation ran its count and a short last
// loop runs whole too (a device that stopped the loops before may stop it).
fn loops_ran_whole() -> bool {
    var canary = 0u;
    loop {
        if (canary >= 2u) {
            break;
        }
        canary = canary + 1u;
    }
    return canary == 2u && !loop_cut;
}

// The breaks of every active piece: its top and bottom, where it crosses
// the pixel's sides, and where it crosses each later active piece.
fn push_active_breaks() {
    var i: u32;
    for (i = 0u; i < active_count; i = i + 1u) {
        let p = piece(active_pieces[i]);
        push_break(p.bounds.y);
        push_break(p.bounds.w);
        push_side_crossings(p, px0);
        push_side_crossings(p, px1);
        var j: u32;
        for (j = i + 1u; j < active_count; j = j + 1u) {
            push_pair(p, piece(active_pieces[j]));
        }
        loop_cut = loop_cut || j < active_count;
    }
    loop_cut = loop_cut || i != active_count;
}

// The pixel a general or dense invocation rasters, with the invocation's
// random stream seeded: its dispatch record and its place, placed as
// place_pixel places it. None past the dispatch or past
// the frame's layers; otherwise the run is marked as having rastered.
struct DispatchedPixel {
    record: vec4<u32>,
    place: PixelPlace,
    rasters: bool,
}

fn dispatched_pixel(g: u32) -> DispatchedPixel {
    det_seed(f32(g));
    var pixel: DispatchedPixel;
    if (g >= params.dispatch.x) {
        return pixel;
    }
    pixel.record = pixel_dispatch[params.dispatch.y + g];
    pixel.place = place_pixel(pixel.record.x);
    if (pixel.place.layer >= params.extent_layers.z) {
        return pixel;
    }
    atomicOr(&errors[3], 1u);
    pixel.rasters = true;
    return pixel;
}

// The area of a pixel swept by a general or simple invocation, or the
// active-list word and no area when one of its loops was cut short.
fn write_swept(offset: u32, area: f32) {
    if (!loops_ran_whole()) {
        atomicStore(&errors[1], 1u);
        coverage_output[offset] = 0.0;
        return;
    }
    coverage_output[offset] = area;
}

@compute @workgroup_size(64)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    let pixel = dispatched_pixel(gid.x);
    if (!pixel.rasters) {
        return;
    }
    let record = pixel.record;
    let place = pixel.place;
    loop_cut = false;
    active_count = 0u;
    var c: u32;
    for (c = 0u; c < record.z; c = c + 1u) {
        let component = components[pixel_components[record.y + c]];
        var k: u32;
        for (k = 0u; k < component.y; k = k + 1u) {
            let index = component.x + k;
            if (overlaps_row(primitives[index])) {
                if (active_count >= params.limits.x || active_count >= MAX_ACTIVE) {
                    atomicStore(&errors[1], 1u);
                    coverage_output[place.offset] = 0.0;
                    return;
                }
                active_pieces[active_count] = index;
                active_count = active_count + 1u;
            }
        }
        loop_cut = loop_cut || k != component.y;
    }
    loop_cut = loop_cut || c != record.z;
    start_breaks(MAX_BREAKS);
    push_active_breaks();
    report_break_overflow();
    write_swept(place.offset, sweep_pixel(place.offset, layer_rules[place.layer].x));
}

// A pixel touched by one isolated capsule (two lines, four arcs that meet
// only at their shared ends): no intersections to search.
@compute @workgroup_size(64)
fn main_simple_capsule(@builtin(global_invocation_id) gid: vec3<u32>) {
    let g = gid.x;
    det_seed(f32(g));
    if (g >= params.dispatch.x) {
        return;
    }
    let record = pixel_dispatch[params.dispatch.y + g];
    let place = place_pixel(record.x);
    let component = components[pixel_components[record.y]];
    if (record.z != 1u || component.y != 6u || component.w == 0u || place.layer >= params.extent_layers.z) {
        atomicStore(&errors[1], 1u);
        coverage_output[record.x] = 0.0;
        return;
    }
    atomicOr(&errors[3], 1u);
    loop_cut = false;
    start_breaks(SIMPLE_BREAKS);
    active_count = 0u;
    var k: u32;
    for (k = 0u; k < 6u; k = k + 1u) {
        let index = component.x + k;
        let p = primitives[index];
        active_pieces[k] = index;
        if (overlaps_row(p)) {
            push_break(p.bounds.y);
            push_break(p.bounds.w);
            push_side_crossings(p, px0);
            push_side_crossings(p, px1);
        }
    }
    loop_cut = loop_cut || k != 6u;
    active_count = 6u;
    report_break_overflow();
    write_swept(place.offset, sweep_pixel(place.offset, layer_rules[place.layer].x));
}

// --- pixels whose row band holds more records than an active list --------
//
// A dense pixel (a ring of thousands of edges, many in each row band) comes
// with its own lists, which the host made from the records of its row band:
// the records that reach into the pixel's columns (its local records), and
// the heights where the records wholly left of the pixel change the state at
// its left edge, with the change (events, ascending, equal heights merged).
// Records wholly right of the pixel touch nothing in it. The pixel is swept
// in horizontal spans, each halved until its local records fit a short
// active list and its breaks the break list. A slab's state is the state
// at the row's top edge left of the pixel (the host's, from the heights of
// the records wholly left of it), plus the events up to the slab's mid
// height and the local pieces left of the pixel there.
//
// The row is cut into K spans at heights the host chose so that each
// reaches few of the cell's pieces, each its own invocation (record.w its
// partial slot, first + k for span k) writing its area past the coverage,
// so that no invocation runs longer than a device allows; the sum entry
// adds a pixel's K areas in order.
//
// A pixel of many local records is first cut into columns (cells), each
// with its own lists made as for a pixel whose left edge is the cell's: a
// line crossing a side of the cell is cut there, its part inside listed as
// a piece of its own (so that a slanted edge reaches only the spans it runs
// through) and its part left of the cell taken as its events and state.
//
// Payload of a cell at pixel_components[record.y]: local count n, event
// count m, K, the cell's first slot, the pixel's first slot, the pixel's slot
// count, the cell's left and right edges (f32 bits), the state at its top
// edge (i32 bits), the K + 1 span heights (f32 bits, the row's top first
// and its bottom last), the n pieces (record indices, or cut lines: see
// piece()), then m pairs (height bits, change as i32 bits), then the cut
// lines' parts.

const DENSE_ACTIVE: u32 = 96u;
const DENSE_MAX_DEPTH: u32 = 14u;

var<private> dense_payload: u32;
// Where the cell's pieces start: past the header and the span heights.
var<private> dense_lists: u32;
var<private> dense_locals: u32;
var<private> dense_events: u32;

const DENSE_HEADER: u32 = 9u;

fn dense_local(i: u32) -> u32 {
    return pixel_components[dense_lists + i];
}

fn dense_event_y(i: u32) -> f32 {
    return bitcast<f32>(pixel_components[dense_lists + dense_locals + 2u * i]);
}

fn dense_event_change(i: u32) -> i32 {
    return bitcast<i32>(pixel_components[dense_lists + 1u + dense_locals + 2u * i]);
}

fn overlaps_span(p: PrimitiveRecord, lo: f32, hi: f32) -> bool {
    return p.bounds.w > lo && p.bounds.y < hi && winding_of(p) != 0;
}

// Gathers the local records reaching into the span and the span's breaks: 0
// when they fit, 1 when the active list is too short, 2 when the breaks are
// too many. py0 and py1 hold the span while it runs.
fn gather_dense_span(lo: f32, hi: f32) -> u32 {
    py0 = lo;
    py1 = hi;
    active_count = 0u;
    var i: u32;
    for (i = 0u; i < dense_locals; i = i + 1u) {
        let index = dense_local(i);
        if (overlaps_span(piece(index), lo, hi)) {
            if (active_count >= DENSE_ACTIVE) {
                return 1u;
            }
            active_pieces[active_count] = index;
            active_count = active_count + 1u;
        }
    }
    loop_cut = loop_cut || i != dense_locals;
    start_breaks(MAX_BREAKS);
    var e: u32;
    for (e = 0u; e < dense_events; e = e + 1u) {
        push_break(dense_event_y(e));
    }
    loop_cut = loop_cut || e != dense_events;
    push_active_breaks();
    if (break_overflow) {
        return 2u;
    }
    return 0u;
}

// The area of the span's slabs inside the layer's region.
fn sweep_dense_span(start: i32, rule: u32) -> f32 {
    sort_and_compact_breaks();
    let slab_count = break_count - 1u;
    var result: f32 = 0.0;
    var shift: i32 = 0;
    var next_event: u32;
    next_event = 0u;
    var k: u32;
    for (k = 0u; k < slab_count; k = k + 1u) {
        let a = det_barrier(breaks[k]);
        let b = det_barrier(breaks[k + 1u]);
        let mid = det_barrier(0.5 * det_barrier(a + b));
        // The events at or above the mid height (mids ascend).
        loop {
            if (next_event >= dense_events) {
                break;
            }
            let y = dense_event_y(next_event);
            if (y > mid) {
                break;
            }
            shift = shift + dense_event_change(next_event);
            next_event = next_event + 1u;
        }
        if (b - a > EPSILON) {
        cross_count = 0u;
        var state = start + shift;
        var i: u32;
        for (i = 0u; i < active_count; i = i + 1u) {
            let p = piece(active_pieces[i]);
            if (active_at(p, mid)) {
                let x = det_barrier(x_at(p, mid));
                if (x >= px0 && x <= px1 + EPSILON) {
                    insert_crossing(x, active_pieces[i]);
                }
                if (x_at(p, mid) < px0) {
                    state = state + contribution(p, rule);
                }
            }
        }
        let swept = add_crossing_slabs(result, state, rule, mid, a, b);
        result = swept.area;
        let g = swept.consumed;
        loop_cut = loop_cut || i != active_count || g != cross_count;
        }
    }
    loop_cut = loop_cut || k != slab_count;
    return result;
}

@compute @workgroup_size(64)
fn main_dense(@builtin(global_invocation_id) gid: vec3<u32>) {
    let pixel = dispatched_pixel(gid.x);
    if (!pixel.rasters) {
        return;
    }
    let record = pixel.record;
    let place = pixel.place;
    let rule = layer_rules[place.layer].x;
    dense_payload = record.y;
    loop_cut = false;
    dense_locals = pixel_components[dense_payload];
    dense_events = pixel_components[dense_payload + 1u];
    let span_count = pixel_components[dense_payload + 2u];
    let span = record.w - pixel_components[dense_payload + 3u];
    let slot = params.limits.z + record.w;
    // The cell's columns.
    px0 = bitcast<f32>(pixel_components[dense_payload + 6u]);
    px1 = bitcast<f32>(pixel_components[dense_payload + 7u]);
    dense_lists = dense_payload + DENSE_HEADER + span_count + 1u;
    let span_top = bitcast<f32>(pixel_components[dense_payload + DENSE_HEADER + span]);
    let span_bottom = bitcast<f32>(pixel_components[dense_payload + DENSE_HEADER + span + 1u]);
    // The state at the cell's top edge, left of it: the host's, from the
    // heights of the parts of the boundary left of the cell.
    let start = bitcast<i32>(pixel_components[dense_payload + 8u]);
    // Spans still to sweep, the last pushed first: (top, bottom, depth).
    var pending: array<vec3<f32>, 16>;
    pending[0] = vec3<f32>(span_top, span_bottom, 0.0);
    var pending_count = 1u;
    var result: f32 = 0.0;
    loop {
        if (pending_count == 0u) {
            break;
        }
        pending_count = pending_count - 1u;
        // Copied out before the slot is written again: the span must not
        // be read back from the array after its halves replace it.
        var top: f32;
        top = pending[pending_count].x;
        var bottom: f32;
        bottom = pending[pending_count].y;
        var depth: u32;
        depth = u32(pending[pending_count].z);
        let status = gather_dense_span(top, bottom);
        if (status != 0u) {
            if (depth >= DENSE_MAX_DEPTH) {
                if (status == 1u) {
                    atomicStore(&errors[1], 1u);
                } else {
                    atomicStore(&errors[2], 1u);
                }
                coverage_output[slot] = 0.0;
                return;
            }
            let half = det_barrier(top + det_barrier(0.5 * (bottom - top)));
            pending[pending_count] = vec3<f32>(half, bottom, f32(depth + 1u));
            pending[pending_count + 1u] = vec3<f32>(top, half, f32(depth + 1u));
            pending_count = pending_count + 2u;
        } else {
            result = det_barrier(result + sweep_dense_span(start, rule));
        }
    }
    // A device that stops an invocation's loops early leaves spans unswept
    // or the last short loop unfinished: the pixel's area is then unknown.
    if (pending_count != 0u || !loops_ran_whole()) {
        atomicStore(&errors[1], 1u);
        coverage_output[slot] = 0.0;
        return;
    }
    coverage_output[slot] = det_barrier(result);
}

// A dense pixel's area: its cells' spans' areas in order, from the
// invocation of its first.
@compute @workgroup_size(64)
fn main_dense_sum(@builtin(global_invocation_id) gid: vec3<u32>) {
    let g = gid.x;
    det_seed(f32(g));
    if (g >= params.dispatch.x) {
        return;
    }
    let record = pixel_dispatch[params.dispatch.y + g];
    let first = pixel_components[record.y + 4u];
    if (record.w != first) {
        return;
    }
    let span_count = pixel_components[record.y + 5u];
    var total: f32 = 0.0;
    for (var k = 0u; k < span_count; k = k + 1u) {
        total = det_barrier(total + coverage_output[params.limits.z + first + k]);
    }
    coverage_output[record.x] = clamp(total, 0.0, 1.0);
}
