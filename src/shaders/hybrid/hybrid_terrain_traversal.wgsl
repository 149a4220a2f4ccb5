// The hybrid kernel's terrain lane and terrain entry points: the terrain
// bindings of group 2 with their records, and the terrain queries the
// traversal calls. The heightfield march and the terrain passes are not
// written yet: the terrain lane never hits, and the terrain entry points
// return after their bounds check.
#include "hybrid_traversal.wgsl"

// Six rows of four values, as the host writes them.
struct TerrainPtUniforms {
    origin_spacing: vec4<f32>,
    h_params: vec4<f32>,
    albedo_pad: vec4<f32>,
    dims: vec4<u32>,
    // x pyramid levels, y flags (bit 0: terrain present), z/w environment size.
    mips: vec4<u32>,
    extra: vec4<u32>,
}

struct EarthCurvatureUniforms {
    inv_two_r_prime: f32,
    _pad0: f32,
    ray_origin_geodetic: vec2<f32>,
    enabled: u32,
    _pad1: u32,
}

// One pixel's running statistics (48 bytes).
struct TerrainStatistics {
    x: f32,
    y: f32,
    overflow: u32,
    trace_error: u32,
    primary: vec4<u32>,
    shadow: vec4<u32>,
}

struct RestirLightSample {
    position: vec3<f32>,
    light_index: u32,
    direction: vec3<f32>,
    intensity: f32,
    light_type: u32,
    params: vec3<f32>,
}

// One pixel's light reservoir (80 bytes), as the reuse passes keep it.
struct RestirReservoir {
    sample: RestirLightSample,
    w_sum: f32,
    m: u32,
    weight: f32,
    target_pdf: f32,
}

@group(2) @binding(1) var terrain_height_tex: texture_2d<f32>;
@group(2) @binding(2) var terrain_minmax_tex: texture_2d<f32>;
@group(2) @binding(3) var<uniform> terrain: TerrainPtUniforms;
@group(2) @binding(4) var<storage, read_write> terrain_welford: array<TerrainStatistics>;
@group(2) @binding(5) var<storage, read_write> terrain_reservoirs_curr: array<RestirReservoir>;
@group(2) @binding(6) var terrain_env_tex: texture_2d<f32>;
@group(2) @binding(7) var<storage, read_write> terrain_reservoirs_prev: array<RestirReservoir>;
@group(2) @binding(8) var<storage, read_write> terrain_gbuffer_nr: array<vec4<f32>>;
@group(2) @binding(9) var<storage, read_write> terrain_gbuffer_pos: array<vec4<f32>>;
@group(2) @binding(10) var<uniform> earth_curvature: EarthCurvatureUniforms;
@group(2) @binding(16) var terrain_albedo_tex: texture_2d<f32>;

const TERRAIN_STACK_SIZE: u32 = 64u;
const TERRAIN_RESTIR_M_CAP: u32 = 512u;
const TERRAIN_RESTIR_W_CAP: f32 = 4.0;
const TERRAIN_LANE_NODES: u32 = 0u;
const TERRAIN_LANE_MINMAX: u32 = 1u;
const TERRAIN_LANE_HEIGHTS: u32 = 2u;
const TERRAIN_LANE_RAYS: u32 = 3u;

// Traversal counters of this invocation: traces of shadow and occlusion
// queries count in the shadow lane, all others in the primary lane.
var<private> terrain_counters_primary: vec4<u32> = vec4<u32>(0u);
var<private> terrain_counters_shadow: vec4<u32> = vec4<u32>(0u);
var<private> terrain_counter_overflow: bool = false;

fn terrain_count(shadow_lane: bool, lane: u32, amount: u32) {
    if (shadow_lane) {
        let before = terrain_counters_shadow[lane];
        terrain_counters_shadow[lane] = before + amount;
        if (terrain_counters_shadow[lane] < before) {
            terrain_counter_overflow = true;
        }
    } else {
        let before = terrain_counters_primary[lane];
        terrain_counters_primary[lane] = before + amount;
        if (terrain_counters_primary[lane] < before) {
            terrain_counter_overflow = true;
        }
    }
}

// An exaggerated height sample.
fn terrain_height_sample(x: u32, z: u32) -> f32 {
    return textureLoad(terrain_height_tex, vec2<i32>(i32(x), i32(z)), 0).x * terrain.h_params.z;
}

// The ray's height at t, raised by t^2 * bend (the earth falling away).
fn terrain_ray_height(ray: Ray, t: f32, bend: f32) -> f32 {
    let horizontal = ray.direction.x * ray.direction.x + ray.direction.z * ray.direction.z;
    return ray.origin.y + t * ray.direction.y + t * t * horizontal * bend;
}

// The lowest and highest ray height over [t0, t1].
fn terrain_ray_height_range(ray: Ray, t0: f32, t1: f32, bend: f32) -> vec2<f32> {
    let y0 = terrain_ray_height(ray, t0, bend);
    let y1 = terrain_ray_height(ray, t1, bend);
    var low = min(y0, y1);
    let a = (ray.direction.x * ray.direction.x + ray.direction.z * ray.direction.z) * bend;
    if (a > 0.0) {
        let vertex = -ray.direction.y / (2.0 * a);
        if (vertex > t0 && vertex < t1) {
            low = min(low, terrain_ray_height(ray, vertex, bend));
        }
    }
    return vec2<f32>(low, max(y0, y1));
}

// A reciprocal whose magnitude stays at least 1e-12 away from zero's.
fn terrain_safe_inverse(d: f32) -> f32 {
    if (abs(d) < 1e-12) {
        return select(-1e12, 1e12, d >= 0.0);
    }
    return 1.0 / d;
}

// Entry and exit of the ray over the xz rectangle of cells [c0, c1).
fn terrain_slab(ray: Ray, inv: vec2<f32>, c0: vec2<u32>, c1: vec2<u32>) -> vec2<f32> {
    let origin = terrain.origin_spacing.xy;
    let spacing = terrain.origin_spacing.zw;
    let low = origin + vec2<f32>(c0) * spacing;
    let high = origin + vec2<f32>(c1) * spacing;
    let tx0 = (low.x - ray.origin.x) * inv.x;
    let tx1 = (high.x - ray.origin.x) * inv.x;
    let tz0 = (low.y - ray.origin.z) * inv.y;
    let tz1 = (high.y - ray.origin.z) * inv.y;
    return vec2<f32>(max(min(tx0, tx1), min(tz0, tz1)), min(max(tx0, tx1), max(tz0, tz1)));
}

// The span of a node (level, x, z) the ray crosses, clamped to [tmin, tmax];
// x > y when the ray misses it or the node lies beyond the real cells.
fn terrain_node_span(ray: Ray, inv: vec2<f32>, node: u32, tmax: f32) -> vec2<f32> {
    let level = node >> 26u;
    let z = (node >> 13u) & 0x1FFFu;
    let x = node & 0x1FFFu;
    let cells = terrain.dims.zw;
    let c0 = vec2<u32>(x << level, z << level);
    if (c0.x >= cells.x || c0.y >= cells.y) {
        return vec2<f32>(1.0, 0.0);
    }
    let c1 = min(vec2<u32>((x + 1u) << level, (z + 1u) << level), cells);
    let span = terrain_slab(ray, inv, c0, c1);
    return vec2<f32>(max(span.x, ray.tmin), min(span.y, tmax));
}

fn terrain_cell_surface(p: vec3<f32>, cell: vec2<u32>, h: vec4<f32>) -> f32 {
    let origin = terrain.origin_spacing.xy + vec2<f32>(cell) * terrain.origin_spacing.zw;
    let u = clamp((p.x - origin.x) / terrain.origin_spacing.z, 0.0, 1.0);
    let v = clamp((p.z - origin.y) / terrain.origin_spacing.w, 0.0, 1.0);
    return mix(mix(h.x, h.y, u), mix(h.z, h.w, u), v);
}

// The analytic normal of a cell's bilinear patch at a point.
fn terrain_cell_normal(p: vec3<f32>, cell: vec2<u32>, h: vec4<f32>) -> vec3<f32> {
    let origin = terrain.origin_spacing.xy + vec2<f32>(cell) * terrain.origin_spacing.zw;
    let u = clamp((p.x - origin.x) / terrain.origin_spacing.z, 0.0, 1.0);
    let v = clamp((p.z - origin.y) / terrain.origin_spacing.w, 0.0, 1.0);
    let dhdu = (h.y - h.x) * (1.0 - v) + (h.w - h.z) * v;
    let dhdv = (h.z - h.x) * (1.0 - u) + (h.w - h.y) * u;
    return normalize(vec3<f32>(-dhdu / terrain.origin_spacing.z, 1.0, -dhdv / terrain.origin_spacing.w));
}

fn terrain_in_span(t: f32, tmin: f32, tmax: f32) -> bool {
    return t > tmin && t < tmax;
}

// The parameter s in [0, 1] where the ray meets the cell's patch over
// [t0, t1], or -1. The gap between ray and patch is quadratic in t.
fn terrain_cell_root(ray: Ray, t0: f32, t1: f32, tmax: f32, any_hit: bool, bend: f32, cell: vec2<u32>,
                     h: vec4<f32>) -> f32 {
    let tm = 0.5 * (t0 + t1);
    let d0 = terrain_ray_height(ray, t0, bend) - terrain_cell_surface(ray.origin + ray.direction * t0, cell, h);
    let dm = terrain_ray_height(ray, tm, bend) - terrain_cell_surface(ray.origin + ray.direction * tm, cell, h);
    let d1 = terrain_ray_height(ray, t1, bend) - terrain_cell_surface(ray.origin + ray.direction * t1, cell, h);
    let c = d0;
    let a = 2.0 * d1 + 2.0 * d0 - 4.0 * dm;
    let b = d1 - d0 - a;
    if (any_hit && c <= 0.0 && terrain_in_span(t0, ray.tmin, tmax)) {
        return 0.0;
    }
    var s = -1.0;
    if (abs(a) < 1e-12) {
        if (abs(b) > 1e-12) {
            let root = -c / b;
            if (root >= 0.0 && root <= 1.0) {
                s = root;
            }
        }
    } else {
        let disc = b * b - 4.0 * a * c;
        if (disc >= 0.0) {
            let q = -0.5 * (b + select(-1.0, 1.0, b >= 0.0) * sqrt(disc));
            var r0 = q / a;
            var r1 = select(c / q, 1e30, abs(q) < 1e-30);
            if (r0 > r1) {
                let swap = r0;
                r0 = r1;
                r1 = swap;
            }
            if (r0 >= 0.0 && r0 <= 1.0 && terrain_in_span(t0 + r0 * (t1 - t0), ray.tmin, tmax)) {
                s = r0;
            } else if (r1 >= 0.0 && r1 <= 1.0) {
                s = r1;
            }
        }
    }
    if (s < 0.0 || !terrain_in_span(t0 + s * (t1 - t0), ray.tmin, tmax)) {
        return -1.0;
    }
    return s;
}

// The terrain hit below tmax; `any_hit` asks only whether there is one,
// `curvature` bends the ray with the earth's curvature. The min-max
// pyramid is descended near child first, so that the first cell hit of a
// nearest-hit ray is usually the final one.
fn intersect_terrain(ray: Ray, tmax: f32, any_hit: bool, curvature: bool) -> HybridHitResult {
    var best = hybrid_no_hit(tmax);
    if ((terrain.mips.y & 1u) == 0u || terrain.mips.x == 0u) {
        return best;
    }
    let shadow_lane = any_hit;
    terrain_count(shadow_lane, TERRAIN_LANE_RAYS, 1u);
    let bend = select(0.0, earth_curvature.inv_two_r_prime, curvature && earth_curvature.enabled != 0u);
    let inv = vec2<f32>(terrain_safe_inverse(ray.direction.x), terrain_safe_inverse(ray.direction.z));
    let exaggeration = terrain.h_params.z;
    var best_t = tmax;
    var stack: array<u32, 64>;
    stack[0] = (terrain.mips.x - 1u) << 26u;
    var depth = 1u;
    loop {
        if (depth == 0u) {
            break;
        }
        depth -= 1u;
        let node = stack[depth];
        terrain_count(shadow_lane, TERRAIN_LANE_NODES, 1u);
        let span = terrain_node_span(ray, inv, node, best_t);
        if (span.x > span.y) {
            continue;
        }
        let level = node >> 26u;
        let z = (node >> 13u) & 0x1FFFu;
        let x = node & 0x1FFFu;
        terrain_count(shadow_lane, TERRAIN_LANE_MINMAX, 1u);
        let bounds = textureLoad(terrain_minmax_tex, vec2<i32>(i32(x), i32(z)), i32(level)).xy * exaggeration;
        let heights = terrain_ray_height_range(ray, span.x, span.y, bend);
        if (heights.x > bounds.y) {
            continue;
        }
        if (!any_hit && heights.y < bounds.x) {
            continue;
        }
        if (level == 0u) {
            let cell = vec2<u32>(x, z);
            terrain_count(shadow_lane, TERRAIN_LANE_HEIGHTS, 4u);
            let h = vec4<f32>(terrain_height_sample(x, z), terrain_height_sample(x + 1u, z),
                              terrain_height_sample(x, z + 1u), terrain_height_sample(x + 1u, z + 1u));
            let s = terrain_cell_root(ray, span.x, span.y, best_t, any_hit, bend, cell, h);
            if (s >= 0.0) {
                let t = span.x + s * (span.y - span.x);
                if (t < best_t) {
                    let point = ray.origin + ray.direction * t;
                    best = HybridHitResult(t, point, terrain_cell_normal(point, cell, h), 0u, HIT_TYPE_TERRAIN, 1u);
                    best_t = t;
                    if (any_hit) {
                        return best;
                    }
                }
            }
            continue;
        }
        // The children the span overlaps, sorted so the nearest is pushed last.
        var children: array<u32, 4>;
        var entries: array<f32, 4>;
        var count = 0u;
        for (var k = 0u; k < 4u; k += 1u) {
            let child = ((level - 1u) << 26u) | ((2u * z + (k >> 1u)) << 13u) | (2u * x + (k & 1u));
            let child_span = terrain_node_span(ray, inv, child, best_t);
            if (child_span.x > child_span.y) {
                continue;
            }
            var slot = count;
            loop {
                if (slot == 0u || entries[slot - 1u] >= child_span.x) {
                    break;
                }
                children[slot] = children[slot - 1u];
                entries[slot] = entries[slot - 1u];
                slot -= 1u;
            }
            children[slot] = child;
            entries[slot] = child_span.x;
            count += 1u;
        }
        for (var k = 0u; k < count; k += 1u) {
            if (depth < TERRAIN_STACK_SIZE) {
                stack[depth] = children[k];
                depth += 1u;
            }
        }
    }
    return best;
}

// The terrain's surface colour at a hit point.
fn terrain_albedo_at(point: vec3<f32>) -> vec3<f32> {
    return terrain.albedo_pad.xyz;
}

fn terrain_reservoir_weight(r: RestirReservoir) -> f32 {
    return clamp(r.w_sum / (f32(r.m) * r.target_pdf), 0.0, TERRAIN_RESTIR_W_CAP);
}

// Caps a reservoir's history at TERRAIN_RESTIR_M_CAP; true when it changed.
fn terrain_clamp_history(r: ptr<function, RestirReservoir>) -> bool {
    if ((*r).m <= TERRAIN_RESTIR_M_CAP) {
        return false;
    }
    (*r).w_sum *= f32(TERRAIN_RESTIR_M_CAP) / f32((*r).m);
    (*r).m = TERRAIN_RESTIR_M_CAP;
    if ((*r).target_pdf > 0.0) {
        (*r).weight = terrain_reservoir_weight(*r);
    }
    return true;
}

@compute @workgroup_size(8, 8, 1)
fn main_terrain(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x >= uniforms.width || gid.y >= uniforms.height) {
        return;
    }
}

@compute @workgroup_size(8, 8, 1)
fn main_terrain_gbuffer(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x >= uniforms.width || gid.y >= uniforms.height) {
        return;
    }
    let pix = gid.y * uniforms.width + gid.x;
    let hit = intersect_hybrid(camera_ray(gid.x, gid.y, 0.0, 0.0));
    if (hit.hit != 0u) {
        terrain_gbuffer_nr[pix] = vec4<f32>(hit.normal, 1.0);
        terrain_gbuffer_pos[pix] = vec4<f32>(hit.point, 1.0);
    } else {
        terrain_gbuffer_nr[pix] = vec4<f32>(0.0, 0.0, 1.0, 1.0);
        terrain_gbuffer_pos[pix] = vec4<f32>(0.0);
    }
    if (hybrid_trace_error) {
        terrain_gbuffer_pos[pix].w = -1.0;
    }
}

@compute @workgroup_size(8, 8, 1)
fn main_terrain_publish(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x >= uniforms.width || gid.y >= uniforms.height) {
        return;
    }
    let pix = gid.y * uniforms.width + gid.x;
    var reservoir = terrain_reservoirs_prev[pix];
    if (terrain_clamp_history(&reservoir)) {
        terrain_reservoirs_prev[pix] = reservoir;
    }
}
