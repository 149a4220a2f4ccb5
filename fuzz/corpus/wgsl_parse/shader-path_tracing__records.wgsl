// The records the wavefront path tracer's stages share with the host
// (trace/wavefront/records.hpp, trace/restir/types.hpp,
// trace/mesh_atlas/records.hpp hold the same bytes).

struct QueueHeader {
    in_count: atomic<u32>,
    out_count: atomic<u32>,
    capacity: u32,
    _pad: u32,
}

// Also the layout of scatter rays and of the miss queue's items.
struct Ray {
    o: vec3<f32>,
    tmin: f32,
    d: vec3<f32>,
    tmax: f32,
    throughput: vec3<f32>,
    pdf: f32,
    pixel: u32,
    depth: u32,
    rng_hi: u32,
    rng_lo: u32,
}

struct Hit {
    p: vec3<f32>,
    t: f32,
    n: vec3<f32>,
    wo: vec3<f32>,
    _pad_wo: f32,
    mat: u32,
    throughput: vec3<f32>,
    pdf: f32,
    pixel: u32,
    depth: u32,
    rng_hi: u32,
    rng_lo: u32,
    tangent: vec3<f32>,
    flags: u32,
}

struct ShadowRay {
    o: vec3<f32>,
    tmin: f32,
    d: vec3<f32>,
    tmax: f32,
    contrib: vec3<f32>,
    _pad0: f32,
    pixel: u32,
    _pad1: vec3<u32>,
}

struct Sphere {
    center: vec3<f32>,
    radius: f32,
    albedo: vec3<f32>,
    metallic: f32,
    roughness: f32,
    ior: f32,
    emissive: vec3<f32>,
    ax: f32,
    ay: f32,
}

struct AreaLight {
    position: vec3<f32>,
    radius: f32,
    normal: vec3<f32>,
    intensity: f32,
    color: vec3<f32>,
    importance: f32,
}

struct DirectionalLight {
    direction: vec3<f32>,
    intensity: f32,
    color: vec3<f32>,
    importance: f32,
}

struct Instance {
    object_to_world: mat4x4<f32>,
    world_to_object: mat4x4<f32>,
    blas_index: u32,
    material_id: u32,
    _pad: vec2<u32>,
}

struct HairSegment {
    p0: vec3<f32>,
    r0: f32,
    p1: vec3<f32>,
    r1: f32,
    material_id: u32,
    _pad0: u32,
    _pad1: u32,
    _pad2: u32,
}

struct MediumParams {
    g: f32,
    sigma_t: f32,
    density: f32,
    enabled: f32,
}

struct ReferenceEnvironment {
    env_ground: vec4<f32>,
    env_sky: vec4<f32>,
    miss_ground: vec4<f32>,
    miss_sky: vec4<f32>,
}

struct RestirSettings {
    debug_aov_mode: u32,
    qmc_mode: u32,
    adaptive_threshold_u32: u32,
    enabled: u32,
}

struct LightSample {
    position: vec3<f32>,
    light_index: u32,
    direction: vec3<f32>,
    intensity: f32,
    light_type: u32,
    params: vec3<f32>,
}

struct Reservoir {
    sample: LightSample,
    w_sum: f32,
    m: u32,
    weight: f32,
    target_pdf: f32,
}

struct AliasEntry {
    prob: f32,
    alias_idx: u32,
}

struct Vertex {
    position: vec3<f32>,
    _pad: f32,
}

struct BvhNode {
    aabb_min: vec3<f32>,
    left: u32,
    aabb_max: vec3<f32>,
    right: u32,
    flags: u32,
    _pad: u32,
}

struct BlasDesc {
    node_offset: u32,
    node_count: u32,
    tri_offset: u32,
    tri_count: u32,
    vtx_offset: u32,
    vtx_count: u32,
    _pad0: u32,
    _pad1: u32,
}

const LIGHT_DIRECTIONAL: u32 = 1u;
const LIGHT_AREA: u32 = 2u;
const NO_HIT: f32 = 1e20;
const T_FAR: f32 = 1e30;
