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
