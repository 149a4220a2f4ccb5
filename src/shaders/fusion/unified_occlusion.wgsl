// src/shaders/fusion/unified_occlusion.wgsl
// The fused scene of Gaussian splats, LiDAR sphelets and terrain tiles as
// the fused kernel reads it: the record layouts the host writes
// byte-identically, the scene's bindings (group 1, after the default scene's
// five), the per-invocation state, and the helpers that the traversal,
// shadow and shading functions build on: ray hashing and acceptance of soft
// primitives, page residency with its requests, sphelet coverage, the
// octahedral surfel normal, packed hit colours and fog transmittance.
// Assembled after the BRDF constants and ShadingParamsGPU, VolumetricParams,
// the hybrid kernel texts and the Gaussian intersection.

const FUSION_KIND_SPLAT: u32 = 1u;
const FUSION_KIND_LIDAR: u32 = 2u;
const FUSION_KIND_TERRAIN: u32 = 3u;
const FUSION_LEAF_FLAG: u32 = 0x80000000u;
const FUSION_COUNT_MASK: u32 = 0x0fffffffu;
const FUSION_NOT_RESIDENT: u32 = 0xffffffffu;
const FUSION_TLAS_STACK: u32 = 48u;
const FUSION_BLAS_STACK: u32 = 32u;
const FUSION_HIT_SPLAT: u32 = 4u;
const FUSION_HIT_LIDAR: u32 = 5u;
const FUSION_PAGE_HEADER: u32 = 4u;
const FUSION_PAGE_STRIDE: u32 = 4u;
const FUSION_COLOR_SCALE: f32 = 8.0;
const FUSION_BIAS_MIN_COSINE: f32 = 0.25;
const FUSION_SURFEL_SPHERE: u32 = 0xffffffffu;
const FUSION_FLAG_SMOOTH_TERRAIN: u32 = 4u;

// Interior: a and b are the children. Leaf: b = FUSION_LEAF_FLAG | kind << 28
// | count; a is the page id (top level) or the first primitive (page tree).
struct FusionNode {
    aabb_min: vec3<f32>,
    a: u32,
    aabb_max: vec3<f32>,
    b: u32,
}

struct FusionSplat {
    pos_opacity: vec4<f32>,
    sh0_degree: vec4<f32>,
    sh1_0: vec4<f32>,
    sh1_1: vec4<f32>,
    sh1_2: vec4<f32>,
}

// Symmetric inverse covariance: m0 = (xx, xy, xz, yy), m1 = (yz, zz, -, -).
struct FusionInvCov {
    m0: vec4<f32>,
    m1: vec4<f32>,
}

struct FusionPoint {
    pos_radius: vec4<f32>,
    color: vec3<f32>,
    // Two 16-bit octahedral components, or FUSION_SURFEL_SPHERE.
    normal_oct: u32,
}

struct FusionUniforms {
    // Top-level nodes, pages, first page-tree node, nodes per residency slot.
    counts: vec4<u32>,
    // Splat slots, point slots, primitives per slot, flags.
    pools: vec4<u32>,
    // Kappa, LiDAR opacity, transmittance epsilon, IBL occlusion distance.
    optics: vec4<f32>,
    // Sun cone cosine, ReSTIR floor, acceptance threshold, ray epsilon.
    sampling: vec4<f32>,
    // Splat bias in standard deviations, LiDAR bias in radii, -, -.
    surface: vec4<f32>,
    shading: ShadingParamsGPU,
}

@group(1) @binding(5) var<uniform> fusion: FusionUniforms;
@group(1) @binding(6) var<storage, read> fusion_bvh: array<FusionNode>;
// Word 0 counts misses; page p owns words 4 + 4p: slot, requests, touched, -.
@group(1) @binding(7) var<storage, read_write> fusion_pages: array<atomic<u32>>;
@group(1) @binding(8) var<storage, read> fusion_splats: array<FusionSplat>;
@group(1) @binding(9) var<storage, read> fusion_splat_icov: array<FusionInvCov>;
@group(1) @binding(10) var<storage, read> fusion_points: array<FusionPoint>;
@group(1) @binding(11) var<uniform> fusion_media: VolumetricParams;

var<private> fusion_miss_events: u32 = 0u;
// The surface `intersect_hybrid` returned last, which secondary rays leave.
var<private> fusion_self_kind: u32 = 0u;
var<private> fusion_self_id: u32 = 0u;
var<private> fusion_self_normal: vec3<f32> = vec3<f32>(0.0, 1.0, 0.0);
var<private> fusion_self_bias: f32 = 0.0;
var<private> fusion_hit_bias: f32 = 0.0;
// Set by the kernel around its G-buffer and auxiliary-output centre rays.
var<private> fusion_deterministic: bool = false;

fn fusion_hash(v: u32) -> u32 {
    var x = v;
    x ^= x >> 16u;
    x *= 0x7feb352du;
    x ^= x >> 15u;
    x *= 0x846ca68bu;
    x ^= x >> 16u;
    return x;
}

// Derived from the ray itself, so traversal carries no random state and a
// camera ray and the shadow ray along the same line draw alike.
fn fusion_ray_seed(origin: vec3<f32>, dir: vec3<f32>, frame_index: u32, seed_hi: u32) -> u32 {
    var h = fusion_hash(bitcast<u32>(dir.z) ^ frame_index ^ seed_hi);
    h = fusion_hash(bitcast<u32>(dir.y) ^ h);
    h = fusion_hash(bitcast<u32>(dir.x) ^ h);
    h = fusion_hash(bitcast<u32>(origin.z) ^ h);
    h = fusion_hash(bitcast<u32>(origin.y) ^ h);
    h = fusion_hash(bitcast<u32>(origin.x) ^ h);
    return h;
}

fn fusion_unit(s: u32) -> f32 {
    return f32(fusion_hash(s) >> 8u) / 16777216.0;
}

// Whether soft primitive `id` is seen with probability `p` by the ray of `seed`.
fn fusion_accept(seed: u32, id: u32, p: f32) -> bool {
    if (fusion_deterministic) {
        return p >= fusion.sampling.z;
    }
    return fusion_unit(seed ^ fusion_hash(id + 0x9e3779b9u)) < p;
}

// The page's residency slot. A page that is not resident is requested (its
// count and the miss counter grow by one per ray) and skipped this frame.
fn fusion_page_slot(page: u32) -> u32 {
    let base = FUSION_PAGE_HEADER + page * FUSION_PAGE_STRIDE;
    let slot = atomicLoad(&fusion_pages[base]);
    if (slot == FUSION_NOT_RESIDENT) {
        atomicAdd(&fusion_pages[base + 1u], 1u);
        atomicAdd(&fusion_pages[0], 1u);
        fusion_miss_events += 1u;
    } else {
        atomicStore(&fusion_pages[base + 2u], 1u);
    }
    return slot;
}

fn fusion_decode_oct(code: u32) -> vec3<f32> {
    var e = vec2<f32>(f32(code & 0xffffu), f32(code >> 16u)) * (2.0 / 65535.0) - vec2<f32>(1.0);
    let z = 1.0 - abs(e.x) - abs(e.y);
    let s = max(-z, 0.0);
    e.x = select(e.x + s, e.x - s, e.x >= 0.0);
    e.y = select(e.y + s, e.y - s, e.y >= 0.0);
    return normalize(vec3<f32>(e.x, e.y, z));
}

// (coverage, t_hit) of one point for the segment [tmin, tmax] of the ray.
fn fusion_sphelet(point: FusionPoint, origin: vec3<f32>, dir: vec3<f32>, tmin: f32, tmax: f32) -> vec2<f32> {
    let centre = point.pos_radius.xyz;
    let r2 = point.pos_radius.w * point.pos_radius.w;
    if (point.normal_oct == FUSION_SURFEL_SPHERE) {
        let t_c = dot(centre - origin, dir);
        let offset = origin + t_c * dir - centre;
        let b2 = dot(offset, offset);
        var coverage = 0.0;
        if (t_c > tmin && t_c < tmax && b2 < r2) {
            coverage = fusion.optics.y * (1.0 - b2 / r2);
        }
        return vec2<f32>(coverage, t_c - sqrt(max(r2 - b2, 0.0)));
    }
    let n = fusion_decode_oct(point.normal_oct);
    let dn = dot(dir, n);
    if (abs(dn) < 1e-6) {
        return vec2<f32>(0.0, 1e30);
    }
    let t = dot(centre - origin, n) / dn;
    let offset = origin + t * dir - centre;
    let b2 = dot(offset, offset);
    var coverage = 0.0;
    if (t > tmin && t < tmax && b2 < r2) {
        coverage = fusion.optics.y * (1.0 - b2 / r2);
    }
    return vec2<f32>(coverage, t);
}

// Colour / 8 in 16 bits a channel: x = r | g << 16, y = b.
fn fusion_pack_color(c: vec3<f32>) -> vec2<u32> {
    let q = vec3<u32>(clamp(c / FUSION_COLOR_SCALE, vec3<f32>(0.0), vec3<f32>(1.0)) * 65535.0 + vec3<f32>(0.5));
    return vec2<u32>(q.x | (q.y << 16u), q.z);
}

fn fusion_unpack_color(p: vec2<u32>) -> vec3<f32> {
    return vec3<f32>(f32(p.x & 0xffffu), f32(p.x >> 16u), f32(p.y & 0xffffu)) * (FUSION_COLOR_SCALE / 65535.0);
}

// Beer-Lambert transmittance of the exponential height fog along [tmin, tmax].
fn fusion_media_transmittance(origin: vec3<f32>, dir: vec3<f32>, tmin: f32, tmax: f32) -> f32 {
    let span = min(tmax, fusion_media.max_distance) - tmin;
    if (fusion_media.density <= 0.0 || span <= 0.0) {
        return 1.0;
    }
    let base = fusion_media.density * exp(-fusion_media.height_falloff * origin.y);
    var tau = base * span;
    let k = fusion_media.height_falloff * dir.y;
    if (abs(k) >= 1e-6) {
        tau = base * (1.0 - exp(-k * span)) / k;
    }
    return exp(-max(tau, 0.0));
}

// ---- Traversal -------------------------------------------------------------

// Packed colour of the nearest soft hit of the current query, and of the
// fused hit `intersect_hybrid` returned last (which `get_surface_properties`
// reads: the hit record has no room for it).
var<private> fusion_best_color: vec2<u32> = vec2<u32>(0u);
var<private> fusion_last_color: vec2<u32> = vec2<u32>(0u);

fn fusion_inv_dir(d: vec3<f32>) -> vec3<f32> {
    return vec3<f32>(terrain_safe_inverse(d.x), terrain_safe_inverse(d.y), terrain_safe_inverse(d.z));
}

// (entry, exit) of the ray over the box within [tmin, tmax]; empty when x > y.
fn fusion_slab(lo: vec3<f32>, hi: vec3<f32>, origin: vec3<f32>, inv: vec3<f32>, tmin: f32, tmax: f32) -> vec2<f32> {
    let a = (lo - origin) * inv;
    let b = (hi - origin) * inv;
    let near = min(a, b);
    let far = max(a, b);
    return vec2<f32>(max(max(near.x, near.y), max(near.z, tmin)), min(min(far.x, far.y), min(far.z, tmax)));
}

// First node of the page tree of a residency slot.
fn fusion_page_tree(kind: u32, slot: u32) -> u32 {
    if (kind == FUSION_KIND_SPLAT) {
        return fusion.counts.z + slot * fusion.counts.w;
    }
    return fusion.counts.z + (fusion.pools.x + slot) * fusion.counts.w;
}

fn fusion_hit_kind(kind: u32) -> u32 {
    return select(FUSION_HIT_LIDAR, FUSION_HIT_SPLAT, kind == FUSION_KIND_SPLAT);
}

fn fusion_is_self(kind: u32, id: u32) -> bool {
    return fusion_self_kind == fusion_hit_kind(kind) && fusion_self_id == id;
}

fn fusion_miss(tmax: f32) -> HybridHitResult {
    return HybridHitResult(tmax, vec3<f32>(0.0), vec3<f32>(0.0, 0.0, 1.0), 0u, 0u, 0u);
}

// The nearest accepted primitive of one resident page, nearer than `best`.
// Pushes an inner page-tree node's two children. A full stack drops them
// and marks the frame: dropped geometry is never silently wrong.
fn fusion_push_blas_children(stack: ptr<function, array<u32, FUSION_BLAS_STACK>>, sp: ptr<function, u32>,
                             node: FusionNode) {
    if (*sp + 2u <= FUSION_BLAS_STACK) {
        (*stack)[*sp] = node.a;
        (*stack)[*sp + 1u] = node.b;
        *sp += 2u;
    } else {
        hybrid_trace_error = true;
    }
}

fn fusion_page_closest(ray: Ray, inv: vec3<f32>, kind: u32, page: u32, slot: u32, seed: u32,
                       best: ptr<function, HybridHitResult>) {
    let base = fusion_page_tree(kind, slot);
    var stack: array<u32, FUSION_BLAS_STACK>;
    var sp = 1u;
    stack[0] = 0u;
    while (sp > 0u) {
        sp -= 1u;
        let node = fusion_bvh[base + stack[sp]];
        let span = fusion_slab(node.aabb_min, node.aabb_max, ray.origin, inv, ray.tmin, (*best).t);
        if (span.x > span.y) {
            continue;
        }
        if ((node.b & FUSION_LEAF_FLAG) == 0u) {
            fusion_push_blas_children(&stack, &sp, node);
            continue;
        }
        let count = node.b & FUSION_COUNT_MASK;
        for (var k = 0u; k < count; k += 1u) {
            let local = node.a + k;
            let id = page * fusion.pools.z + local;
            if (fusion_is_self(kind, id)) {
                continue;
            }
            let record = slot * fusion.pools.z + local;
            if (kind == FUSION_KIND_SPLAT) {
                let s = fusion_splats[record];
                let ic = fusion_splat_icov[record];
                let h = gaussian_closest_hit(ray.origin, ray.direction, ray.tmin, ray.tmax, s.pos_opacity.xyz, ic.m0,
                                             ic.m1, s.pos_opacity.w);
                if (h.response <= 0.0 || h.t_star <= ray.tmin) {
                    continue;
                }
                let t = max(h.t_hit, ray.tmin + 0.0001);
                if (t >= (*best).t) {
                    continue;
                }
                if (!fusion_accept(seed, id, 1.0 - gaussian_transmittance(h.response, fusion.optics.x))) {
                    continue;
                }
                *best = HybridHitResult(t, ray.origin + t * ray.direction, h.shading_normal, id, FUSION_HIT_SPLAT, 1u);
                let nsn = dot(h.shading_normal, gaussian_icov_mul(ic.m0, ic.m1, h.shading_normal));
                fusion_hit_bias = fusion.surface.x / sqrt(max(nsn, 1e-20));
                fusion_best_color = fusion_pack_color(gaussian_sh_color(s.sh0_degree.xyz, s.sh0_degree.w, s.sh1_0.xyz,
                                                                        s.sh1_1.xyz, s.sh1_2.xyz, ray.direction));
            } else {
                let pt = fusion_points[record];
                let cov = fusion_sphelet(pt, ray.origin, ray.direction, ray.tmin, ray.tmax);
                if (cov.x <= 0.0) {
                    continue;
                }
                let t = max(cov.y, ray.tmin + 0.0001);
                if (t >= (*best).t || !fusion_accept(seed, id, cov.x)) {
                    continue;
                }
                let point = ray.origin + t * ray.direction;
                var n = -ray.direction;
                if (pt.normal_oct != FUSION_SURFEL_SPHERE) {
                    n = fusion_decode_oct(pt.normal_oct);
                } else if (length(point - pt.pos_radius.xyz) > 1e-20) {
                    n = normalize(point - pt.pos_radius.xyz);
                }
                if (dot(n, ray.direction) > 0.0) {
                    n = -n;
                }
                *best = HybridHitResult(t, point, n, id, FUSION_HIT_LIDAR, 1u);
                fusion_hit_bias = fusion.surface.y * pt.pos_radius.w;
                fusion_best_color = fusion_pack_color(pt.color);
            }
        }
    }
}

// The ray's [tmin, tmax] clipped to a terrain tile's span, widened so that a
// hit exactly on an edge shared by two tiles is found by one of them.
fn fusion_tile_ray(ray: Ray, span: vec2<f32>, tmax: f32) -> Ray {
    let widen = 0.001 * (1.0 + abs(span.x));
    return Ray(ray.origin, max(ray.tmin, span.x - widen), ray.direction, min(tmax, span.y + widen));
}

// The nearest fused surface (splat, point or terrain tile) within the ray.
fn fusion_closest_hit(ray: Ray) -> HybridHitResult {
    var best = fusion_miss(ray.tmax);
    if (fusion.counts.x == 0u) {
        return best;
    }
    let inv = fusion_inv_dir(ray.direction);
    let seed = fusion_ray_seed(ray.origin, ray.direction, uniforms.frame_index, uniforms.seed_hi);
    var stack: array<u32, FUSION_TLAS_STACK>;
    var sp = 1u;
    stack[0] = 0u;
    while (sp > 0u) {
        sp -= 1u;
        let node = fusion_bvh[stack[sp]];
        if ((node.b & FUSION_LEAF_FLAG) == 0u) {
            let left = fusion_bvh[node.a];
            let right = fusion_bvh[node.b];
            let sl = fusion_slab(left.aabb_min, left.aabb_max, ray.origin, inv, ray.tmin, best.t);
            let sr = fusion_slab(right.aabb_min, right.aabb_max, ray.origin, inv, ray.tmin, best.t);
            let hit_left = sl.x <= sl.y;
            let hit_right = sr.x <= sr.y;
            if (hit_left && hit_right && sp + 2u <= FUSION_TLAS_STACK) {
                // The farther first, so the nearer is popped first.
                if (sl.x <= sr.x) {
                    stack[sp] = node.b;
                    stack[sp + 1u] = node.a;
                } else {
                    stack[sp] = node.a;
                    stack[sp + 1u] = node.b;
                }
                sp += 2u;
            } else if (hit_left && sp < FUSION_TLAS_STACK) {
                stack[sp] = node.a;
                sp += 1u;
                hybrid_trace_error = hybrid_trace_error || hit_right;
            } else if (hit_right && sp < FUSION_TLAS_STACK) {
                stack[sp] = node.b;
                sp += 1u;
            } else if (hit_left || hit_right) {
                hybrid_trace_error = true;
            }
            continue;
        }
        let kind = (node.b >> 28u) & 7u;
        if (kind == FUSION_KIND_TERRAIN) {
            let span = fusion_slab(node.aabb_min, node.aabb_max, ray.origin, inv, ray.tmin, best.t);
            if (span.x > span.y) {
                continue;
            }
            let clipped = fusion_tile_ray(ray, span, ray.tmax);
            let terrain_hit = intersect_terrain(clipped, clipped.tmax, false, false);
            if (terrain_hit.hit != 0u && terrain_hit.t < best.t) {
                best = terrain_hit;
            }
            continue;
        }
        let slot = fusion_page_slot(node.a);
        if (slot != FUSION_NOT_RESIDENT) {
            fusion_page_closest(ray, inv, kind, node.a, slot, seed, &best);
        }
    }
    return best;
}

// Multiplies the page's primitives' transmittances into `parts` (x splats,
// y points) over [tmin, pmax]; leaves the page once its factor is below the
// epsilon.
fn fusion_page_transmittance(ray: Ray, inv: vec3<f32>, pmax: f32, kind: u32, page: u32, slot: u32,
                             parts: ptr<function, vec3<f32>>) {
    let base = fusion_page_tree(kind, slot);
    var stack: array<u32, FUSION_BLAS_STACK>;
    var sp = 1u;
    stack[0] = 0u;
    while (sp > 0u) {
        sp -= 1u;
        let node = fusion_bvh[base + stack[sp]];
        let span = fusion_slab(node.aabb_min, node.aabb_max, ray.origin, inv, ray.tmin, pmax);
        if (span.x > span.y) {
            continue;
        }
        if ((node.b & FUSION_LEAF_FLAG) == 0u) {
            fusion_push_blas_children(&stack, &sp, node);
            continue;
        }
        let count = node.b & FUSION_COUNT_MASK;
        for (var k = 0u; k < count; k += 1u) {
            let local = node.a + k;
            if (fusion_is_self(kind, page * fusion.pools.z + local)) {
                continue;
            }
            let record = slot * fusion.pools.z + local;
            if (kind == FUSION_KIND_SPLAT) {
                let s = fusion_splats[record];
                let ic = fusion_splat_icov[record];
                (*parts).x = gaussian_any_hit((*parts).x, ray.origin, ray.direction, ray.tmin, pmax, s.pos_opacity.xyz,
                                              ic.m0, ic.m1, s.pos_opacity.w, fusion.optics.x);
                if ((*parts).x < fusion.optics.z) {
                    return;
                }
            } else {
                let cov = fusion_sphelet(fusion_points[record], ray.origin, ray.direction, ray.tmin, pmax);
                (*parts).y *= 1.0 - clamp(cov.x, 0.0, 1.0);
                if ((*parts).y < fusion.optics.z) {
                    return;
                }
            }
        }
    }
}

// (T_splat, T_lidar, T_terrain) along the ray; splats and points occlude
// only up to min(tmax, pmax).
fn fusion_shadow_parts(ray_in: Ray, pmax: f32, curvature: bool) -> vec3<f32> {
    var parts = vec3<f32>(1.0);
    if (fusion.counts.x == 0u) {
        return parts;
    }
    var ray = ray_in;
    if (fusion_self_kind == FUSION_HIT_SPLAT || fusion_self_kind == FUSION_HIT_LIDAR) {
        // The origin stays; only the start moves, so occluders beyond stay exact.
        ray.tmin += fusion_self_bias / max(dot(fusion_self_normal, ray.direction), FUSION_BIAS_MIN_COSINE);
    }
    let prim_max = min(ray.tmax, pmax);
    let inv = fusion_inv_dir(ray.direction);
    var stack: array<u32, FUSION_TLAS_STACK>;
    var sp = 1u;
    stack[0] = 0u;
    while (sp > 0u) {
        sp -= 1u;
        let node = fusion_bvh[stack[sp]];
        let span = fusion_slab(node.aabb_min, node.aabb_max, ray.origin, inv, ray.tmin, ray.tmax);
        if (span.x > span.y) {
            continue;
        }
        if ((node.b & FUSION_LEAF_FLAG) == 0u) {
            if (sp + 2u <= FUSION_TLAS_STACK) {
                stack[sp] = node.a;
                stack[sp + 1u] = node.b;
                sp += 2u;
            } else {
                hybrid_trace_error = true;
            }
            continue;
        }
        let kind = (node.b >> 28u) & 7u;
        if (kind == FUSION_KIND_TERRAIN) {
            let clipped = fusion_tile_ray(ray, span, ray.tmax);
            if (intersect_terrain(clipped, clipped.tmax, true, curvature).hit != 0u) {
                parts.z = 0.0;
                return parts;
            }
            continue;
        }
        if (span.x > prim_max) {
            continue;
        }
        let slot = fusion_page_slot(node.a);
        if (slot == FUSION_NOT_RESIDENT) {
            continue;
        }
        fusion_page_transmittance(ray, inv, prim_max, kind, node.a, slot, &parts);
        if (parts.x * parts.y < fusion.optics.z) {
            return parts;
        }
    }
    return parts;
}

fn shadow_transmittance(ray: Ray) -> f32 {
    let parts = fusion_shadow_parts(ray, ray.tmax, true);
    return parts.x * parts.y * parts.z;
}

// ---- The fused replacements of the hybrid traversal's entry functions -----

fn intersect_hybrid(ray: Ray) -> HybridHitResult {
    fusion_self_kind = 0u;
    var best = intersect_hybrid_base(ray);
    if (best.hit == 0u) {
        best.t = ray.tmax;
    }
    fusion_hit_bias = 0.0;
    let fused = fusion_closest_hit(Ray(ray.origin, ray.tmin, ray.direction, best.t));
    var bias = 0.0;
    if (fused.hit != 0u && fused.t < best.t) {
        best = fused;
        if (fused.hit_type == FUSION_HIT_SPLAT || fused.hit_type == FUSION_HIT_LIDAR) {
            bias = fusion_hit_bias;
            fusion_last_color = fusion_best_color;
        }
    }
    fusion_self_kind = select(0u, best.hit_type, best.hit != 0u);
    fusion_self_id = best.material_id;
    fusion_self_normal = best.normal;
    fusion_self_bias = bias;
    return best;
}

fn get_surface_properties(hit: HybridHitResult) -> vec3f {
    if (hit.hit_type == FUSION_HIT_SPLAT || hit.hit_type == FUSION_HIT_LIDAR) {
        return fusion_unpack_color(fusion_last_color);
    }
    return get_surface_properties_base(hit);
}

fn intersect_shadow_ray(ray: Ray, max_distance: f32) -> bool {
    if (intersect_shadow_ray_base(ray, max_distance)) {
        return true;
    }
    let clipped = Ray(ray.origin, ray.tmin, ray.direction, min(ray.tmax, max_distance));
    return shadow_transmittance(clipped) < fusion.sampling.z;
}

// A stochastic test against the fused transmittance, which accumulation
// converges; splats and points occlude only within the configured distance.
fn intersect_ibl_occlusion_ray(ray: Ray, max_distance: f32) -> bool {
    if (intersect_ibl_occlusion_ray_base(ray, max_distance)) {
        return true;
    }
    let clipped = Ray(ray.origin, ray.tmin, ray.direction, min(ray.tmax, max_distance));
    let parts = fusion_shadow_parts(clipped, fusion.optics.w, false);
    let seed = fusion_ray_seed(ray.origin, ray.direction, uniforms.frame_index, uniforms.seed_hi);
    return fusion_unit(seed ^ 0x5bd1e995u) >= parts.x * parts.y * parts.z;
}

fn fusion_vertex_normal(ix: u32, iz: u32) -> vec3<f32> {
    let last_x = i32(terrain.dims.x) - 1;
    let last_z = i32(terrain.dims.y) - 1;
    let x0 = u32(clamp(i32(ix) - 1, 0, last_x));
    let x1 = u32(clamp(i32(ix) + 1, 0, last_x));
    let z0 = u32(clamp(i32(iz) - 1, 0, last_z));
    let z1 = u32(clamp(i32(iz) + 1, 0, last_z));
    let dhdx = (terrain_height_sample(x1, iz) - terrain_height_sample(x0, iz)) /
               (max(f32(x1) - f32(x0), 1.0) * terrain.origin_spacing.z);
    let dhdz = (terrain_height_sample(ix, z1) - terrain_height_sample(ix, z0)) /
               (max(f32(z1) - f32(z0), 1.0) * terrain.origin_spacing.w);
    return normalize(vec3<f32>(-dhdx, 1.0, -dhdz));
}

fn terrain_normal_at(p: vec3<f32>, cx: u32, cz: u32) -> vec3<f32> {
    let flat_normal = terrain_normal_at_base(p, cx, cz);
    if ((fusion.pools.w & FUSION_FLAG_SMOOTH_TERRAIN) == 0u) {
        return flat_normal;
    }
    let u = clamp((p.x - terrain.origin_spacing.x) / terrain.origin_spacing.z - f32(cx), 0.0, 1.0);
    let v = clamp((p.z - terrain.origin_spacing.y) / terrain.origin_spacing.w - f32(cz), 0.0, 1.0);
    let n0 = mix(fusion_vertex_normal(cx, cz), fusion_vertex_normal(cx + 1u, cz), u);
    let n1 = mix(fusion_vertex_normal(cx, cz + 1u), fusion_vertex_normal(cx + 1u, cz + 1u), u);
    let smooth_normal = normalize(mix(n0, n1, v));
    return select(flat_normal, smooth_normal, dot(smooth_normal, flat_normal) > 0.0);
}

// ---- Shading ---------------------------------------------------------------

// The light colour is pi-normalised, so a white Lambert surface returns it.
fn fusion_surface_response(normal: vec3<f32>, view: vec3<f32>, light: vec3<f32>, albedo: vec3<f32>) -> vec3<f32> {
    return eval_brdf(normal, view, light, albedo, fusion.shading) * PI;
}

// A uniform direction in the sun's cone around wi.
fn fusion_sample_sun(wi: vec3<f32>, st: ptr<function, u32>) -> vec3<f32> {
    let cos_max = fusion.sampling.x;
    if (cos_max >= 0.9999999) {
        return wi;
    }
    let u1 = xorshift32(st);
    let u2 = xorshift32(st);
    let cos_theta = 1.0 - u1 * (1.0 - cos_max);
    let sin_theta = sqrt(max(1.0 - cos_theta * cos_theta, 0.0));
    let phi = 2.0 * PI * u2;
    let up = select(vec3<f32>(0.0, 1.0, 0.0), vec3<f32>(1.0, 0.0, 0.0), abs(wi.y) > 0.99);
    let tx = normalize(cross(up, wi));
    let ty = cross(wi, tx);
    return normalize(tx * (cos(phi) * sin_theta) + ty * (sin(phi) * sin_theta) + wi * cos_theta);
}

fn fusion_restir_candidate(cand: ptr<function, RestirReservoir>, hit_point: vec3<f32>, n: vec3<f32>,
                           albedo: vec3<f32>, wi: vec3<f32>, st: ptr<function, u32>) {
    let y = fusion_sample_sun(wi, st);
    if (terrain_luminance(albedo * lighting.light_color * max(dot(n, y), 0.0)) <= 0.0) {
        return;
    }
    var visibility = 1.0;
    let misses = fusion_miss_events;
    if (lighting.shadows_enabled != 0u) {
        let sray = Ray(hit_point + n * fusion.sampling.w, fusion.sampling.w, y, 1e30);
        visibility = shadow_transmittance(sray) * fusion_media_transmittance(sray.origin, y, sray.tmin, sray.tmax);
    }
    if (fusion_miss_events != misses) {
        // Unknown visibility: not counted, the temporal pass keeps the history.
        return;
    }
    let target_pdf = fusion.sampling.y + (1.0 - fusion.sampling.y) * visibility;
    (*cand).w_sum += target_pdf;
    (*cand).m += 1u;
    if (xorshift32(st) * (*cand).w_sum <= target_pdf) {
        (*cand).sample = RestirLightSample(hit_point, 0u, y, visibility, 1u, vec3<f32>(0.0));
        (*cand).target_pdf = target_pdf;
    }
}

// The final candidate under the canonical target 1 the reuse passes merge with.
fn fusion_restir_publish(cand: ptr<function, RestirReservoir>) {
    if ((*cand).m > 0u && (*cand).weight > 0.0 && (*cand).target_pdf > 0.0) {
        (*cand).w_sum = (*cand).weight * f32((*cand).m);
        (*cand).target_pdf = 1.0;
    }
}

fn fusion_shading_visibility(sray: Ray, history_valid: bool, history_visibility: f32) -> f32 {
    let misses = fusion_miss_events;
    let visibility = shadow_transmittance(sray) *
                     fusion_media_transmittance(sray.origin, sray.direction, sray.tmin, sray.tmax);
    if (fusion_miss_events != misses && history_valid) {
        return clamp(history_visibility, 0.0, 1.0);
    }
    return visibility;
}

fn fusion_write_aovs(coord: vec2<i32>, hit: HybridHitResult, albedo: vec3<f32>, is_hit: bool) {
    var direct = vec4<f32>(0.0, 0.0, 0.0, 1.0);
    var indirect = vec4<f32>(1.0);
    var emission = vec4<f32>(0.0);
    if (is_hit) {
        let wi = normalize(lighting.light_dir);
        let view = normalize(uniforms.cam_origin - hit.point);
        let sray = Ray(hit.point + hit.normal * fusion.sampling.w, fusion.sampling.w, wi, 1e30);
        let parts = fusion_shadow_parts(sray, 1e30, true);
        let total = parts.x * parts.y * parts.z;
        let media = fusion_media_transmittance(sray.origin, wi, sray.tmin, sray.tmax);
        let ndotl = dot(hit.normal, wi);
        let lit = fusion_surface_response(hit.normal, view, wi, albedo) * lighting.light_color *
                  terrain_sun_transmittance(wi.y) * max(ndotl, 0.0) * total * media;
        direct = vec4<f32>(lit, 1.0);
        indirect = vec4<f32>(total, parts);
        emission = vec4<f32>(f32(hit.hit_type), ndotl, select(0.0, 1.0, fusion_miss_events > 0u), fusion_self_bias);
    }
    if ((uniforms.aov_flags & AOV_DIRECT) != 0u) {
        textureStore(aov_direct, coord, direct);
    }
    if ((uniforms.aov_flags & AOV_INDIRECT) != 0u) {
        textureStore(aov_indirect, coord, indirect);
    }
    if ((uniforms.aov_flags & AOV_EMISSION) != 0u) {
        textureStore(aov_emission, coord, emission);
    }
}
