// The hybrid kernel's terrain lane and terrain entry points: the terrain
// bindings of group 2 with their records, the min-max pyramid descent the
// traversal calls, and the estimator, G-buffer and publish passes.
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

// The analytic normal of cell (cx, cz)'s bilinear patch at a point.
fn terrain_normal_at(p: vec3<f32>, cx: u32, cz: u32) -> vec3<f32> {
    let h = vec4<f32>(terrain_height_sample(cx, cz), terrain_height_sample(cx + 1u, cz),
                      terrain_height_sample(cx, cz + 1u), terrain_height_sample(cx + 1u, cz + 1u));
    let origin = terrain.origin_spacing.xy + vec2<f32>(f32(cx), f32(cz)) * terrain.origin_spacing.zw;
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
                    best = HybridHitResult(t, point, terrain_normal_at(point, x, z), 0u, HIT_TYPE_TERRAIN, 1u);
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

// The terrain's surface colour at a hit point: the uniform albedo, or the
// albedo map (nearest or bilinear) where its texel has full alpha.
fn terrain_albedo_texel(x: u32, z: u32) -> vec3<f32> {
    let texel = textureLoad(terrain_albedo_tex, vec2<i32>(i32(x), i32(z)), 0);
    return select(terrain.albedo_pad.xyz, texel.xyz, texel.w >= 1.0);
}

fn terrain_albedo_at(point: vec3<f32>) -> vec3<f32> {
    if ((terrain.mips.y & 2u) == 0u) {
        return terrain.albedo_pad.xyz;
    }
    let last = vec2<f32>(f32(terrain.dims.x - 1u), f32(terrain.dims.y - 1u));
    let tx = clamp((point.x - terrain.origin_spacing.x) / terrain.origin_spacing.z, 0.0, last.x);
    let tz = clamp((point.z - terrain.origin_spacing.y) / terrain.origin_spacing.w, 0.0, last.y);
    if (terrain.extra.z == 0u) {
        return terrain_albedo_texel(min(u32(floor(tx + 0.5)), terrain.dims.x - 1u),
                                    min(u32(floor(tz + 0.5)), terrain.dims.y - 1u));
    }
    let x0 = u32(floor(tx));
    let z0 = u32(floor(tz));
    let x1 = min(x0 + 1u, terrain.dims.x - 1u);
    let z1 = min(z0 + 1u, terrain.dims.y - 1u);
    let fx = tx - f32(x0);
    let fz = tz - f32(z0);
    let top = mix(terrain_albedo_texel(x0, z0), terrain_albedo_texel(x1, z0), fx);
    let bottom = mix(terrain_albedo_texel(x0, z1), terrain_albedo_texel(x1, z1), fx);
    return mix(top, bottom, fz);
}

// Environment radiance along d: the constant intensity without a map, else
// the map's nearest equirectangular texel.
fn terrain_environment(d: vec3<f32>) -> vec3<f32> {
    let size = terrain.mips.zw;
    if (size.x == 0u || size.y == 0u) {
        return vec3<f32>(terrain.h_params.w);
    }
    let u = atan2(d.z, d.x) / (2.0 * 3.14159265) + 0.5;
    let v = acos(clamp(d.y, -1.0, 1.0)) / 3.14159265;
    let column = min(u32(floor(u * f32(size.x))), size.x - 1u);
    let row = min(u32(floor(v * f32(size.y))), size.y - 1u);
    return textureLoad(terrain_env_tex, vec2<i32>(i32(column), i32(row)), 0).xyz * terrain.h_params.w;
}

fn terrain_turbidity() -> f32 {
    return max(terrain.albedo_pad.w, 0.0) + 1.0;
}

// Sun light left after the air mass of a sun whose direction rises by s.
fn terrain_sun_transmittance(s: f32) -> vec3<f32> {
    let air_mass = 1.0 / max(s, 0.05);
    return exp(-vec3<f32>(0.10, 0.16, 0.26) * (terrain_turbidity() - 1.0) * air_mass);
}

fn terrain_effective_environment(d: vec3<f32>) -> vec3<f32> {
    return terrain_environment(d) * (1.0 + 0.12 * (terrain_turbidity() - 1.0));
}

fn terrain_luminance(c: vec3<f32>) -> f32 {
    return dot(c, vec3<f32>(0.2126, 0.7152, 0.0722));
}

fn terrain_hash(v: u32) -> u32 {
    var x = (v ^ (v >> 16u)) * 0x7FEB352Du;
    x = (x ^ (x >> 15u)) * 0x846CA68Bu;
    return x ^ (x >> 16u);
}

// A draw in [-1, 1] with triangular density.
fn terrain_tent(u: f32) -> f32 {
    if (u < 0.5) {
        return sqrt(2.0 * u) - 1.0;
    }
    return 1.0 - sqrt(2.0 * (1.0 - u));
}

fn terrain_cosine_direction(n: vec3<f32>, u1: f32, u2: f32) -> vec3<f32> {
    let sgn = select(1.0, -1.0, n.z < 0.0);
    let a = -1.0 / (sgn + n.z);
    let b = n.x * n.y * a;
    let t = vec3<f32>(1.0 + sgn * n.x * n.x * a, sgn * b, -sgn * n.x);
    let bt = vec3<f32>(b, sgn + n.y * n.y * a, -n.y);
    let r = sqrt(u1);
    let phi = 2.0 * 3.14159265 * u2;
    return normalize(r * cos(phi) * t + r * sin(phi) * bt + sqrt(max(0.0, 1.0 - u1)) * n);
}

// The camera ray of pixel (x, y) with a jitter in pixels. The legacy path
// spans this image; the global sensor path places the pixel on the full
// sensor, so a tile of a poster sees the rays the full frame sees there.
fn generate_camera_ray(x: u32, y: u32, jx: f32, jy: f32) -> Ray {
    if (uniforms.camera_flags == 0u) {
        return camera_ray(x, y, jx, jy);
    }
    let gx = f32(x + uniforms.pixel_offset_x);
    let gy = f32(y + uniforms.pixel_offset_y);
    let u = (gx + 0.5 + jx) / f32(uniforms.full_width);
    let v = (gy + 0.5 + jy) / f32(uniforms.full_height);
    let ndc = vec2<f32>(2.0 * u - 1.0, (1.0 - v) * 2.0 - 1.0);
    let aspect = f32(uniforms.full_width) / f32(uniforms.full_height);
    if (uniforms.camera_model == 1u) {
        let h = uniforms.ortho_half_height;
        let origin = uniforms.cam_origin + ndc.x * aspect * h * uniforms.cam_right + ndc.y * h * uniforms.cam_up;
        return Ray(origin, 0.001, normalize(uniforms.cam_forward), 1e30);
    }
    let half_h = tan(0.5 * uniforms.cam_fov_y);
    let half_w = aspect * half_h;
    let d = normalize(vec3<f32>(ndc.x * half_w, ndc.y * half_h, -1.0));
    let direction = normalize(d.x * uniforms.cam_right + d.y * uniforms.cam_up - d.z * uniforms.cam_forward);
    return Ray(uniforms.cam_origin, 0.001, direction, 1e30);
}

// The sun spectrum after the air, with its smallest channel (the part every
// channel shares) and the channel probabilities of spectral reuse.
fn terrain_sun_spectrum() -> vec3<f32> {
    return max(lighting.light_color * terrain_sun_transmittance(normalize(lighting.light_dir).y), vec3<f32>(0.0));
}

fn terrain_spectral_probabilities(spectrum: vec3<f32>) -> vec3<f32> {
    let baseline = min(spectrum.x, min(spectrum.y, spectrum.z));
    let target_weights = vec3<f32>(0.2126, 0.7152, 0.0722) * max(spectrum - vec3<f32>(baseline), vec3<f32>(0.0));
    let total = target_weights.x + target_weights.y + target_weights.z;
    var normalized = vec3<f32>(1.0 / 3.0);
    if (total > 0.0) {
        normalized = target_weights / total;
    }
    return vec3<f32>(0.25) + 0.25 * normalized;
}

fn terrain_channel_mask(channel: u32) -> vec3<f32> {
    return vec3<f32>(select(0.0, 1.0, channel == 0u), select(0.0, 1.0, channel == 1u), select(0.0, 1.0, channel == 2u));
}

fn terrain_empty_reservoir() -> RestirReservoir {
    return RestirReservoir(RestirLightSample(vec3<f32>(0.0), 0u, vec3<f32>(0.0), 0.0, 0u, vec3<f32>(0.0)), 0.0, 0u, 0.0,
                           0.0);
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
    let pix = gid.y * uniforms.width + gid.x;
    let coord = vec2<i32>(i32(gid.x), i32(gid.y));
    var prev_r = terrain_reservoirs_prev[pix];
    if (terrain_clamp_history(&prev_r)) {
        terrain_reservoirs_prev[pix] = prev_r;
    }
    let prev_valid = uniforms.frame_index > 0u && prev_r.m > 0u && prev_r.weight > 0.0 && prev_r.target_pdf > 0.0 &&
                     prev_r.sample.light_type == 1u;

    // A tile of a poster draws the samples the full frame draws at the same sensor pixel.
    let g = vec2<u32>(gid.x + uniforms.pixel_offset_x, gid.y + uniforms.pixel_offset_y);
    let gpix = g.y * max(uniforms.full_width, uniforms.width) + g.x;
    var st = terrain_hash(uniforms.seed_hi ^ uniforms.seed_lo ^ terrain_hash(gpix) ^ terrain_hash(uniforms.frame_index + 1u));
    if (st == 0u) {
        st = 0x6D2B79F5u;
    }
    let spectral = (terrain.mips.y & 4u) != 0u;
    let s = max(terrain.extra.x, 1u);
    let wi = normalize(lighting.light_dir);
    var frame_radiance = vec3<f32>(0.0);
    var cand = terrain_empty_reservoir();
    for (var k = 0u; k < s; k += 1u) {
        let jx = terrain_tent(xorshift32(&st)) * 0.5;
        let jy = terrain_tent(xorshift32(&st)) * 0.5;
        let ray = generate_camera_ray(gid.x, gid.y, jx, jy);
        let rd = ray.direction;
        let hit = intersect_hybrid(ray);
        if (hit.hit == 0u) {
            frame_radiance += terrain_effective_environment(rd);
            continue;
        }
        let n = hit.normal;
        let albedo = get_surface_properties(hit);
        if (!spectral) {
            let ndotl = max(dot(n, wi), 0.0);
            var target_pdf = 0.0;
            if (terrain_luminance(albedo * lighting.light_color * ndotl) > 0.0) {
                target_pdf = 1.0;
            }
            if (target_pdf > 0.0) {
                cand.sample = RestirLightSample(hit.point, 0u, wi, terrain_luminance(lighting.light_color), 1u,
                                                vec3<f32>(0.0));
                cand.w_sum += target_pdf;
                cand.m += 1u;
                cand.target_pdf = target_pdf;
            }
        }
        var sun_dir = wi;
        var reuse_weight = 1.0;
        var channel = 3u;
        if (uniforms.camera_flags == 0u && prev_valid) {
            sun_dir = normalize(prev_r.sample.direction);
            reuse_weight = clamp(prev_r.weight, 0.0, TERRAIN_RESTIR_W_CAP);
            channel = prev_r.sample.light_index;
        }
        let nd = max(dot(n, sun_dir), 0.0);
        var sun = vec3<f32>(0.0);
        if (nd > 0.0) {
            let sray = Ray(hit.point + n * 1e-3, 1e-3, sun_dir, 1e30);
            var vis = 1.0;
            if (lighting.shadows_enabled != 0u && intersect_shadow_ray(sray, 1e30)) {
                vis = 0.0;
            }
            let spectrum = lighting.light_color * terrain_sun_transmittance(sun_dir.y);
            var sampled_spectrum = spectrum * reuse_weight;
            if (spectral) {
                sampled_spectrum = spectrum;
                if (prev_valid && channel < 3u) {
                    let baseline = min(spectrum.x, min(spectrum.y, spectrum.z));
                    sampled_spectrum = vec3<f32>(baseline) + terrain_channel_mask(channel) *
                                       max(spectrum - vec3<f32>(baseline), vec3<f32>(0.0)) * reuse_weight;
                }
            }
            sun = albedo * sampled_spectrum * nd * vis;
        }
        let u1 = xorshift32(&st);
        let u2 = xorshift32(&st);
        let e = terrain_cosine_direction(n, u1, u2);
        var env_vis = 1.0;
        if (intersect_ibl_occlusion_ray(Ray(hit.point + n * 1e-3, 1e-3, e, 1e30), 1e30)) {
            env_vis = 0.0;
        }
        frame_radiance += sun + albedo * terrain_effective_environment(e) * env_vis;
    }
    frame_radiance = frame_radiance / f32(s);

    if (spectral) {
        let p = terrain_spectral_probabilities(terrain_sun_spectrum());
        let u = xorshift32(&st);
        var c = 2u;
        if (u < p.x) {
            c = 0u;
        } else if (u < p.x + p.y) {
            c = 1u;
        }
        cand.sample = RestirLightSample(vec3<f32>(0.0), c, wi, 1.0, 1u, p);
        cand.w_sum = 1.0;
        cand.m = 1u;
        cand.target_pdf = p[c];
        cand.weight = 1.0 / p[c];
    }
    if (cand.m > 0u && cand.w_sum > 0.0 && cand.target_pdf > 0.0) {
        cand.weight = terrain_reservoir_weight(cand);
    }
    terrain_reservoirs_curr[pix] = cand;

    let accumulated = accum_hdr[pix] + vec4<f32>(frame_radiance, 1.0);
    accum_hdr[pix] = accumulated;

    var stats = terrain_welford[pix];
    let luminance = terrain_luminance(frame_radiance);
    let frames = f32(uniforms.frame_index + 1u);
    let delta = luminance - stats.x;
    let mean = stats.x + delta / frames;
    stats.y += delta * (luminance - mean);
    stats.x = mean;
    stats.overflow = select(0u, 1u, terrain_counter_overflow);
    stats.trace_error |= select(0u, 1u, hybrid_trace_error);
    stats.primary = terrain_counters_primary;
    stats.shadow = terrain_counters_shadow;
    terrain_welford[pix] = stats;

    let exposed = accumulated.xyz / accumulated.w * uniforms.cam_exposure;
    textureStore(out_tex, coord, vec4<f32>(exposed / (vec3<f32>(1.0) + exposed), 1.0));

    if (uniforms.aov_flags != 0u) {
        let cray = generate_camera_ray(gid.x, gid.y, 0.0, 0.0);
        let chit = intersect_hybrid(cray);
        let is_hit = chit.hit != 0u;
        var calbedo = vec3<f32>(0.0);
        if (is_hit) {
            calbedo = get_surface_properties(chit);
        }
        if ((uniforms.aov_flags & AOV_ALBEDO) != 0u) {
            textureStore(aov_albedo, coord, vec4<f32>(calbedo, 1.0));
        }
        if ((uniforms.aov_flags & AOV_NORMAL) != 0u) {
            textureStore(aov_normal, coord, vec4<f32>(select(vec3<f32>(0.0), chit.normal, is_hit), 1.0));
        }
        if ((uniforms.aov_flags & AOV_DEPTH) != 0u) {
            // A quiet NaN made at run time: constant expressions may not hold one.
            var nan_bits = 0x7FC00000u;
            textureStore(aov_depth, coord, vec4<f32>(select(bitcast<f32>(nan_bits), chit.t, is_hit), 0.0, 0.0, 1.0));
        }
        if ((uniforms.aov_flags & AOV_VISIBILITY) != 0u) {
            textureStore(aov_visibility, coord, vec4<f32>(select(0.0, 1.0, is_hit), 0.0, 0.0, 1.0));
        }
    }
    if (hybrid_trace_error) {
        terrain_welford[pix].trace_error = 1u;
    }
}

@compute @workgroup_size(8, 8, 1)
fn main_terrain_gbuffer(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x >= uniforms.width || gid.y >= uniforms.height) {
        return;
    }
    let pix = gid.y * uniforms.width + gid.x;
    let center_camera = generate_camera_ray(gid.x, gid.y, 0.0, 0.0);
    let ray = Ray(center_camera.origin, 1e-3, center_camera.direction, 1e30);

    let hit = intersect_hybrid(ray);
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
