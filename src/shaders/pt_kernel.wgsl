// The megakernel sphere path tracer: one primary ray per pixel centre
// against a list of spheres over the infinite ground plane y = 0 under a
// gradient sky, shaded with one fixed light, tone-mapped into the output
// texture. No random numbers, bounces or accumulation: the image depends on
// the spheres and the camera alone. Of the frame block it reads the image
// size, the camera and the AOV flags.
#include "path_tracing/frame_uniforms.wgsl"

struct SphereMat {
    center: vec3<f32>,
    radius: f32,
    albedo: vec3<f32>,
    metallic: f32,
    emissive: vec3<f32>,
    roughness: f32,
    ior: f32,
    ax: f32,
    ay: f32,
    _pad: f32,
}

@group(0) @binding(0) var<uniform> u: Uniforms;
// Group 1 bindings 1-3 and group 2 are reserved for mesh data and an
// accumulation buffer; this kernel reads none of them.
@group(1) @binding(0) var<storage, read> spheres: array<SphereMat>;
@group(3) @binding(0) var out_tex: texture_storage_2d<rgba16float, write>;
@group(4) @binding(0) var aov_albedo: texture_storage_2d<rgba16float, write>;
@group(4) @binding(1) var aov_normal: texture_storage_2d<rgba16float, write>;
@group(4) @binding(2) var aov_depth: texture_storage_2d<r32float, write>;
@group(4) @binding(3) var aov_direct: texture_storage_2d<rgba16float, write>;
@group(4) @binding(4) var aov_indirect: texture_storage_2d<rgba16float, write>;
@group(4) @binding(5) var aov_emission: texture_storage_2d<rgba16float, write>;
@group(4) @binding(6) var aov_visibility: texture_storage_2d<rgba8unorm, write>;

const PI: f32 = 3.14159265359;
const AOV_ALBEDO: u32 = 1u;
const AOV_NORMAL: u32 = 2u;
const AOV_DEPTH: u32 = 4u;
const AOV_DIRECT: u32 = 8u;
const AOV_INDIRECT: u32 = 16u;
const AOV_EMISSION: u32 = 32u;
const AOV_VISIBILITY: u32 = 64u;

struct Ray {
    origin: vec3<f32>,
    dir: vec3<f32>,
}

struct Shaded {
    color: vec3<f32>,
    direct: vec3<f32>,
    indirect: vec3<f32>,
}

fn env_color(d: vec3<f32>) -> vec3<f32> {
    let t = clamp(0.5 * (d.y + 1.0), 0.0, 1.0);
    let sky = mix(vec3<f32>(0.9, 0.95, 1.0), vec3<f32>(0.2, 0.4, 0.8), t);
    return mix(vec3<f32>(0.08, 0.08, 0.08), sky, t);
}

fn generate_primary_ray(x: u32, y: u32) -> Ray {
    let sx = (f32(x) + 0.5) / max(1.0, f32(u.width));
    let sy = (f32(y) + 0.5) / max(1.0, f32(u.height));
    let ndc_x = 2.0 * sx - 1.0;
    let ndc_y = 1.0 - 2.0 * sy;
    let t = tan(0.5 * u.cam_fov_y);
    let dir = normalize(u.cam_forward + ndc_x * u.cam_aspect * t * u.cam_right + ndc_y * t * u.cam_up);
    return Ray(u.cam_origin, dir);
}

// Read from the bits: a NaN or an infinity must not pass for a value (the
// host binds one record with a NaN radius when the scene has no sphere).
fn is_finite(v: f32) -> bool {
    return (bitcast<u32>(v) & 0x7f800000u) != 0x7f800000u;
}

// The nearest distance beyond 1e-4, or -1 for a miss.
fn intersect_sphere(ray: Ray, s: SphereMat) -> f32 {
    let oc = ray.origin - s.center;
    let b = dot(oc, ray.dir);
    let c = dot(oc, oc) - s.radius * s.radius;
    let disc = b * b - c;
    if (!is_finite(disc) || disc < 0.0) {
        return -1.0;
    }
    let root = sqrt(disc);
    var t = -b - root;
    if (t <= 1e-4) {
        t = -b + root;
    }
    if (t <= 1e-4) {
        return -1.0;
    }
    return t;
}

// The distance to y = 0, or -1 for a miss.
fn intersect_ground_plane(ray: Ray) -> f32 {
    if (ray.dir.y >= -1e-5) {
        return -1.0;
    }
    let t = -ray.origin.y / ray.dir.y;
    if (t > 0.0) {
        return t;
    }
    return -1.0;
}

fn make_tangent_basis(n: vec3<f32>) -> mat2x3<f32> {
    var sign = 1.0;
    if (n.z < 0.0) {
        sign = -1.0;
    }
    let a = -1.0 / (sign + n.z);
    let b = n.x * n.y * a;
    let tangent = vec3<f32>(1.0 + sign * n.x * n.x * a, sign * b, -sign * n.x);
    let bitangent = vec3<f32>(b, sign + n.y * n.y * a, -n.y);
    return mat2x3<f32>(tangent, bitangent);
}

fn light_dir() -> vec3<f32> {
    return normalize(vec3<f32>(0.4, 1.0, 0.2));
}

fn light_radiance() -> vec3<f32> {
    return vec3<f32>(1.0, 0.95, 0.90) * 2.5;
}

fn ggx_isotropic_d(n_dot_h: f32, alpha: f32) -> f32 {
    let a2 = alpha * alpha;
    let denom = n_dot_h * n_dot_h * (a2 - 1.0) + 1.0;
    return a2 / max(PI * denom * denom, 1e-6);
}

fn smith_g1(x: f32, k: f32) -> f32 {
    return x / (x * (1.0 - k) + k);
}

fn aniso_lambda(w: vec3<f32>, n: vec3<f32>, tb: mat2x3<f32>, ax: f32, ay: f32) -> f32 {
    let wt = dot(w, tb[0]);
    let wb = dot(w, tb[1]);
    let q = sqrt(wt * wt * ax * ax + wb * wb * ay * ay) / max(max(dot(w, n), 0.0), 1e-6);
    return 2.0 / (1.0 + sqrt(1.0 + q * q));
}

fn shade_pbr(ray: Ray, n: vec3<f32>, s: SphereMat) -> Shaded {
    let v = normalize(-ray.dir);
    let albedo = max(s.albedo, vec3<f32>(0.0));
    let metallic = clamp(s.metallic, 0.0, 1.0);
    let roughness = clamp(s.roughness, 0.0, 1.0);
    let ax = max(s.ax, 0.002);
    let ay = max(s.ay, 0.002);
    let l = light_dir();
    let h = normalize(l + v);
    let n_dot_l = max(dot(n, l), 0.0);
    let n_dot_v = max(dot(n, v), 0.0);
    let n_dot_h = max(dot(n, h), 0.0);
    let v_dot_h = max(dot(v, h), 0.0);

    var d: f32;
    var g: f32;
    if (abs(ax - ay) < 1e-4) {
        let alpha = max(0.02, roughness * roughness);
        d = ggx_isotropic_d(n_dot_h, alpha);
        let k = (alpha + 1.0) * (alpha + 1.0) / 8.0;
        g = smith_g1(n_dot_l, k) * smith_g1(n_dot_v, k);
    } else {
        let tb = make_tangent_basis(n);
        let ht = dot(h, tb[0]);
        let hb = dot(h, tb[1]);
        let hn = max(dot(h, n), 0.0);
        let s2 = ht * ht / max(ax * ax, 1e-8) + hb * hb / max(ay * ay, 1e-8) + hn * hn;
        d = 1.0 / max(PI * ax * ay * s2 * s2, 1e-6);
        g = aniso_lambda(l, n, tb, ax, ay) * aniso_lambda(v, n, tb, ax, ay);
    }
    let f0 = mix(vec3<f32>(0.04), albedo, metallic);
    let f = f0 + (vec3<f32>(1.0) - f0) * pow(1.0 - clamp(v_dot_h, 0.0, 1.0), 5.0);
    let specular = d * g / max(4.0 * n_dot_l * n_dot_v, 1e-6) * f;
    let kd = (vec3<f32>(1.0) - f) * (1.0 - metallic);
    let direct = (kd * albedo / PI + specular) * light_radiance() * n_dot_l;

    let r = reflect(-v, n);
    let f_ibl = f0 + (max(vec3<f32>(1.0 - roughness), f0) - f0) * pow(1.0 - n_dot_v, 5.0);
    let indirect = env_color(r) * (0.5 * f_ibl + 0.5 * kd * albedo);
    return Shaded(direct + indirect + max(s.emissive, vec3<f32>(0.0)), direct, indirect);
}

fn shade_ground(ray: Ray, t: f32) -> Shaded {
    let n = vec3<f32>(0.0, 1.0, 0.0);
    let albedo = vec3<f32>(0.6, 0.6, 0.6);
    let roughness = 0.2;
    let v = normalize(-ray.dir);
    let l = light_dir();
    let h = normalize(l + v);
    let n_dot_l = max(dot(n, l), 0.0);
    let n_dot_v = max(dot(n, v), 0.0);
    let n_dot_h = max(dot(n, h), 0.0);
    let v_dot_h = max(dot(v, h), 0.0);
    let alpha = roughness * roughness;
    let d = ggx_isotropic_d(n_dot_h, alpha);
    // The ground's k comes from its roughness, not from alpha.
    let k = (roughness + 1.0) * (roughness + 1.0) / 8.0;
    let g = smith_g1(n_dot_l, k) * smith_g1(n_dot_v, k);
    let f0 = vec3<f32>(0.04);
    let f = f0 + (vec3<f32>(1.0) - f0) * pow(1.0 - v_dot_h, 5.0);
    let specular = d * g / max(4.0 * n_dot_l * n_dot_v, 1e-6) * f;
    let kd = vec3<f32>(1.0) - f;
    let direct = (kd * albedo / PI + specular) * light_radiance() * n_dot_l;
    let r = reflect(-v, n);
    let f_ibl = f0 + (max(vec3<f32>(1.0 - roughness), f0) - f0) * pow(1.0 - n_dot_v, 5.0);
    let indirect = env_color(r) * (0.5 * f_ibl + 0.5 * kd * albedo);
    let hit = ray.origin + ray.dir * t;
    let fog = clamp(length(hit - ray.origin) / 50.0, 0.0, 1.0);
    return Shaded(mix(direct + indirect, env_color(vec3<f32>(0.0, 1.0, 0.0)), fog), direct, indirect);
}

fn tonemap_reinhard(c: vec3<f32>) -> vec3<f32> {
    return c / (c + vec3<f32>(1.0));
}

@compute @workgroup_size(8, 8, 1)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x >= u.width || gid.y >= u.height) {
        return;
    }
    let pixel = vec2<i32>(i32(gid.x), i32(gid.y));
    let ray = generate_primary_ray(gid.x, gid.y);

    var best_t = 3.4e38;
    var best = -1;
    let count = arrayLength(&spheres);
    for (var i = 0u; i < count; i = i + 1u) {
        let t = intersect_sphere(ray, spheres[i]);
        if (t > 0.0 && t < best_t) {
            best_t = t;
            best = i32(i);
        }
    }

    var shaded: Shaded;
    var albedo = vec3<f32>(0.0);
    var normal = vec3<f32>(0.0, 1.0, 0.0);
    var depth = 1.0;
    var visibility = 0.0;
    if (best >= 0) {
        let s = spheres[u32(best)];
        let hit = ray.origin + ray.dir * best_t;
        normal = normalize(hit - s.center);
        shaded = shade_pbr(ray, normal, s);
        albedo = s.albedo;
        depth = best_t;
        visibility = 1.0;
    } else {
        let t = intersect_ground_plane(ray);
        if (t > 0.0) {
            shaded = shade_ground(ray, t);
            albedo = vec3<f32>(0.6, 0.6, 0.6);
            depth = t;
            visibility = 1.0;
        } else {
            let sky = env_color(ray.dir);
            shaded = Shaded(sky, vec3<f32>(0.0), sky);
        }
    }

    let exposed = shaded.color * max(u.cam_exposure, 0.0001);
    textureStore(out_tex, pixel, vec4<f32>(tonemap_reinhard(exposed), 1.0));

    let flags = u.aov_flags;
    if ((flags & AOV_ALBEDO) != 0u) {
        textureStore(aov_albedo, pixel, vec4<f32>(albedo, 1.0));
    }
    if ((flags & AOV_NORMAL) != 0u) {
        textureStore(aov_normal, pixel, vec4<f32>(normalize(normal), 1.0));
    }
    if ((flags & AOV_DEPTH) != 0u) {
        textureStore(aov_depth, pixel, vec4<f32>(depth, 0.0, 0.0, 0.0));
    }
    if ((flags & AOV_DIRECT) != 0u) {
        textureStore(aov_direct, pixel, vec4<f32>(shaded.direct, 1.0));
    }
    if ((flags & AOV_INDIRECT) != 0u) {
        textureStore(aov_indirect, pixel, vec4<f32>(shaded.indirect, 1.0));
    }
    if ((flags & AOV_EMISSION) != 0u) {
        textureStore(aov_emission, pixel, vec4<f32>(0.0, 0.0, 0.0, 1.0));
    }
    if ((flags & AOV_VISIBILITY) != 0u) {
        textureStore(aov_visibility, pixel, vec4<f32>(visibility, 0.0, 0.0, 1.0));
    }
}
