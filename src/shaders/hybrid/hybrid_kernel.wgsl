// The hybrid kernel's interface (uniform blocks, records and bindings, as
// the host writes them) and its `main` entry point: one jittered camera
// sample per pixel, the closest of the legacy spheres and the hybrid scene,
// a sun shadow ray, one of four lighting models, Reinhard tone mapping and
// the auxiliary outputs the flags ask for. Nothing accumulates.
#include "hybrid_terrain_traversal.wgsl"
#include "../path_tracing/frame_uniforms.wgsl"

struct LightingUniforms {
    // From the surface toward the light.
    light_dir: vec3<f32>,
    // 0 flat, 1 Lambertian, 2 Phong, 3 Blinn-Phong.
    lighting_type: u32,
    light_color: vec3<f32>,
    shadows_enabled: u32,
    ambient_color: vec3<f32>,
    shadow_intensity: f32,
    hdri_intensity: f32,
    hdri_rotation: f32,
    specular_power: f32,
    _pad: vec3<u32>,
}

struct HybridUniforms {
    sdf_primitive_count: u32,
    sdf_node_count: u32,
    mesh_vertex_count: u32,
    mesh_index_count: u32,
    mesh_bvh_node_count: u32,
    // 0 hybrid, 1 SDF only, 2 mesh only, 3 terrain only.
    traversal_mode: u32,
    _pad: vec2<u32>,
}

struct Sphere {
    center: vec3<f32>,
    radius: f32,
    albedo: vec3<f32>,
    _pad0: f32,
}

struct MeshVertex {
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

struct HybridHitResult {
    t: f32,
    point: vec3<f32>,
    normal: vec3<f32>,
    material_id: u32,
    // 0 mesh, 1 SDF, 3 terrain.
    hit_type: u32,
    hit: u32,
}

struct Ray {
    origin: vec3<f32>,
    tmin: f32,
    direction: vec3<f32>,
    tmax: f32,
}

@group(0) @binding(0) var<uniform> uniforms: Uniforms;
@group(0) @binding(1) var<uniform> lighting: LightingUniforms;

@group(1) @binding(0) var<storage, read> scene_spheres: array<Sphere>;
@group(1) @binding(1) var<uniform> hybrid_uniforms: HybridUniforms;
@group(1) @binding(2) var<storage, read> mesh_vertices: array<MeshVertex>;
@group(1) @binding(3) var<storage, read> mesh_indices: array<u32>;
@group(1) @binding(4) var<storage, read> mesh_bvh_nodes: array<BvhNode>;

@group(2) @binding(0) var<storage, read_write> accum_hdr: array<vec4<f32>>;

@group(3) @binding(0) var out_tex: texture_storage_2d<rgba16float, write>;
@group(3) @binding(1) var aov_albedo: texture_storage_2d<rgba16float, write>;
@group(3) @binding(2) var aov_normal: texture_storage_2d<rgba16float, write>;
@group(3) @binding(3) var aov_depth: texture_storage_2d<r32float, write>;
@group(3) @binding(4) var aov_direct: texture_storage_2d<rgba16float, write>;
@group(3) @binding(5) var aov_indirect: texture_storage_2d<rgba16float, write>;
@group(3) @binding(6) var aov_emission: texture_storage_2d<rgba16float, write>;
@group(3) @binding(7) var aov_visibility: texture_storage_2d<rgba8unorm, write>;

const AOV_ALBEDO: u32 = 1u;
const AOV_NORMAL: u32 = 2u;
const AOV_DEPTH: u32 = 4u;
const AOV_DIRECT: u32 = 8u;
const AOV_INDIRECT: u32 = 16u;
const AOV_EMISSION: u32 = 32u;
const AOV_VISIBILITY: u32 = 64u;

const LIGHTING_FLAT: u32 = 0u;
const LIGHTING_PHONG: u32 = 2u;
const LIGHTING_BLINN_PHONG: u32 = 3u;

const NO_HIT_T: f32 = 1e30;
const SHADOW_RAY_LENGTH: f32 = 1000.0;

fn xorshift32(state: ptr<function, u32>) -> f32 {
    var s = *state;
    s ^= s << 13u;
    s ^= s >> 17u;
    s ^= s << 5u;
    *state = s;
    return f32(s) / 4294967296.0;
}

// A tent-shaped draw from one uniform number: a value in [0.5, 1].
fn tent_jitter(u: f32) -> f32 {
    let t = 2.0 * u - 1.0;
    if (t < 0.0) {
        return 0.5 * (1.0 - t);
    }
    return 0.5 * (1.0 + t);
}

fn camera_ray(x: u32, y: u32, jx: f32, jy: f32) -> Ray {
    let w = f32(uniforms.width);
    let h = f32(uniforms.height);
    let ndc_x = ((f32(x) + 0.5 + jx) / w) * 2.0 - 1.0;
    let ndc_y = (1.0 - (f32(y) + 0.5 + jy) / h) * 2.0 - 1.0;
    let half_h = tan(0.5 * uniforms.cam_fov_y);
    let half_w = uniforms.cam_aspect * half_h;
    let d = normalize(vec3<f32>(ndc_x * half_w, ndc_y * half_h, -1.0));
    let direction = normalize(d.x * uniforms.cam_right + d.y * uniforms.cam_up - d.z * uniforms.cam_forward);
    return Ray(uniforms.cam_origin, 0.001, direction, 1e30);
}

// The nearer root of a sphere, or NO_HIT_T. A sphere without a positive
// radius is a placeholder record and never hit.
fn intersect_sphere(ray: Ray, sphere: Sphere) -> f32 {
    if (!(sphere.radius > 0.0)) {
        return NO_HIT_T;
    }
    let oc = ray.origin - sphere.center;
    let b = dot(oc, ray.direction);
    let disc = b * b - (dot(oc, oc) - sphere.radius * sphere.radius);
    if (disc <= 0.0) {
        return NO_HIT_T;
    }
    let root = sqrt(disc);
    let t0 = -b - root;
    if (t0 > 0.001) {
        return t0;
    }
    let t1 = -b + root;
    if (t1 > 0.001) {
        return t1;
    }
    return NO_HIT_T;
}

@compute @workgroup_size(8, 8, 1)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x >= uniforms.width || gid.y >= uniforms.height) {
        return;
    }
    let coord = vec2<i32>(i32(gid.x), i32(gid.y));
    var rng = uniforms.seed_hi ^ (gid.x * 1664525u) ^ (gid.y * 1013904223u) ^ uniforms.frame_index;
    let jx = tent_jitter(xorshift32(&rng));
    let jy = tent_jitter(xorshift32(&rng));
    let ray = camera_ray(gid.x, gid.y, jx, jy);

    var t_best = NO_HIT_T;
    var albedo = vec3<f32>(0.7, 0.7, 0.8);
    var normal = vec3<f32>(0.0, 0.0, 1.0);
    let sphere_count = arrayLength(&scene_spheres);
    for (var i = 0u; i < sphere_count; i++) {
        let sphere = scene_spheres[i];
        let t = intersect_sphere(ray, sphere);
        if (t < t_best) {
            t_best = t;
            albedo = sphere.albedo;
            normal = normalize(ray.origin + ray.direction * t - sphere.center);
        }
    }
    let hybrid_hit = intersect_hybrid(Ray(ray.origin, ray.tmin, ray.direction, t_best));
    if (hybrid_hit.hit != 0u && hybrid_hit.t < t_best) {
        t_best = hybrid_hit.t;
        albedo = get_surface_properties(hybrid_hit);
        normal = hybrid_hit.normal;
    }

    let flags = uniforms.aov_flags;
    let is_hit = t_best < 1e20;
    if (!is_hit) {
        textureStore(out_tex, coord, vec4<f32>(1.0, 0.0, 1.0, 1.0));
        let cleared = vec4<f32>(0.0, 0.0, 0.0, 1.0);
        if ((flags & AOV_ALBEDO) != 0u) {
            textureStore(aov_albedo, coord, cleared);
        }
        if ((flags & AOV_NORMAL) != 0u) {
            textureStore(aov_normal, coord, cleared);
        }
        if ((flags & AOV_DEPTH) != 0u) {
            // A quiet NaN made at run time: constant expressions may not hold one.
            var nan_bits = 0x7fc00000u;
            textureStore(aov_depth, coord, vec4<f32>(bitcast<f32>(nan_bits), 0.0, 0.0, 1.0));
        }
        if ((flags & AOV_DIRECT) != 0u) {
            textureStore(aov_direct, coord, cleared);
        }
        if ((flags & AOV_INDIRECT) != 0u) {
            textureStore(aov_indirect, coord, cleared);
        }
        if ((flags & AOV_EMISSION) != 0u) {
            textureStore(aov_emission, coord, cleared);
        }
        if ((flags & AOV_VISIBILITY) != 0u) {
            textureStore(aov_visibility, coord, cleared);
        }
        return;
    }

    let point = ray.origin + ray.direction * t_best;
    let l = lighting.light_dir;
    var shadow = 1.0;
    if (lighting.shadows_enabled != 0u) {
        let shadow_ray = Ray(point + normal * 0.001, 0.001, l, SHADOW_RAY_LENGTH);
        let visible = select(1.0, 0.0, intersect_shadow_ray(shadow_ray, SHADOW_RAY_LENGTH));
        shadow = mix(visible, 1.0, 1.0 - lighting.shadow_intensity);
    }
    let v = -ray.direction;
    var diffuse = lighting.light_color * shadow;
    var specular = vec3<f32>(0.0);
    if (lighting.lighting_type != LIGHTING_FLAT) {
        diffuse = lighting.light_color * max(0.0, dot(normal, l)) * shadow;
    }
    if (lighting.lighting_type == LIGHTING_PHONG) {
        specular = lighting.light_color * pow(max(0.0, dot(v, reflect(-l, normal))), lighting.specular_power) * 0.2;
    } else if (lighting.lighting_type == LIGHTING_BLINN_PHONG) {
        specular = lighting.light_color *
            pow(max(0.0, dot(normal, normalize(l + v))), 6.0 * lighting.specular_power) * 0.03;
    }
    let indirect = lighting.ambient_color;
    let colour = albedo * (diffuse + indirect) + specular;
    let exposed = colour * uniforms.cam_exposure;
    textureStore(out_tex, coord, vec4<f32>(exposed / (vec3<f32>(1.0) + exposed), 1.0));

    if ((flags & AOV_ALBEDO) != 0u) {
        textureStore(aov_albedo, coord, vec4<f32>(albedo, 1.0));
    }
    if ((flags & AOV_NORMAL) != 0u) {
        textureStore(aov_normal, coord, vec4<f32>(normal, 1.0));
    }
    if ((flags & AOV_DEPTH) != 0u) {
        textureStore(aov_depth, coord, vec4<f32>(t_best, 0.0, 0.0, 1.0));
    }
    if ((flags & AOV_DIRECT) != 0u) {
        textureStore(aov_direct, coord, vec4<f32>(diffuse + specular, 1.0));
    }
    if ((flags & AOV_INDIRECT) != 0u) {
        textureStore(aov_indirect, coord, vec4<f32>(indirect, 1.0));
    }
    if ((flags & AOV_EMISSION) != 0u) {
        textureStore(aov_emission, coord, vec4<f32>(0.0, 0.0, 0.0, 1.0));
    }
    if ((flags & AOV_VISIBILITY) != 0u) {
        textureStore(aov_visibility, coord, vec4<f32>(1.0, 0.0, 0.0, 1.0));
    }
}
