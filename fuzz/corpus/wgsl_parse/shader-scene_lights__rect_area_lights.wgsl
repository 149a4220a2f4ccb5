// Rectangular area lights over a G-buffer, added as a full-screen pass. The
// diffuse term is the rectangle's exact form factor: the polygon is clipped
// to the surface's horizon and integrated edge by edge (a linearly
// transformed cosine with the identity transform). With the approximation
// switched off each light acts as a point at its centre with its area's
// power. The two look-up tables are bound with the lights; the diffuse
// term reads neither. The full-screen triangle and
// frame_reconstruction.wgsl are assembled in front of this text.

struct RectAreaLight {
    position: vec3<f32>,
    intensity: f32,
    right: vec3<f32>,
    width: f32,
    up: vec3<f32>,
    height: f32,
    color: vec3<f32>,
    power: f32,
    normal: vec3<f32>,
    two_sided: f32,
}

struct LtcUniforms {
    light_count: u32,
    table_size: u32,
    global_intensity: f32,
    approximation_enabled: f32,
    reserved: u32,
    _pad0: u32,
    _pad1: u32,
    _pad2: u32,
}

const PI: f32 = 3.14159265;

@group(0) @binding(0) var<storage, read> area_lights: array<RectAreaLight>;
@group(0) @binding(1) var<uniform> ltc: LtcUniforms;
@group(0) @binding(2) var ltc_matrix: texture_2d<f32>;
@group(0) @binding(3) var ltc_scale: texture_2d<f32>;
@group(0) @binding(4) var ltc_sampler: sampler;
@group(1) @binding(0) var albedo_texture: texture_2d<f32>;
@group(1) @binding(1) var normal_texture: texture_2d<f32>;
@group(1) @binding(2) var depth_texture: texture_2d<f32>;
@group(1) @binding(3) var<uniform> frame: FrameReconstruction;

// The form factor of the polygon (corners relative to the shaded point)
// towards a surface of normal n: the rectangle clipped to the half space
// dot(n, p) >= 0, then the sum over its edges.
fn clipped_form_factor(corners: array<vec3<f32>, 4>, n: vec3<f32>) -> f32 {
    var poly: array<vec3<f32>, 5>;
    var count = 0u;
    for (var i = 0u; i < 4u; i++) {
        let a = corners[i];
        let b = corners[(i + 1u) % 4u];
        let ha = dot(a, n);
        let hb = dot(b, n);
        if (ha >= 0.0) {
            poly[count] = a;
            count += 1u;
        }
        if ((ha >= 0.0) != (hb >= 0.0)) {
            poly[count] = a + (b - a) * (ha / (ha - hb));
            count += 1u;
        }
    }
    if (count < 3u) {
        return 0.0;
    }
    var sum = vec3<f32>(0.0);
    for (var i = 0u; i < count; i++) {
        let a = normalize(poly[i]);
        let b = normalize(poly[(i + 1u) % count]);
        let c = cross(a, b);
        let len = length(c);
        if (len > 1e-7) {
            sum += c / len * acos(clamp(dot(a, b), -1.0, 1.0));
        }
    }
    return abs(dot(sum, n)) / (2.0 * PI);
}

fn area_light_term(light: RectAreaLight, world: vec3<f32>, n: vec3<f32>) -> f32 {
    let from_light = world - light.position;
    if (light.two_sided < 0.5 && dot(from_light, light.normal) <= 0.0) {
        return 0.0;
    }
    if (ltc.approximation_enabled < 0.5) {
        let d2 = max(dot(from_light, from_light), 1e-6);
        let dir = from_light * inverseSqrt(d2);
        let cos_light = abs(dot(dir, light.normal));
        let cos_surface = max(0.0, dot(-dir, n));
        return light.width * light.height * cos_light * cos_surface / (PI * d2);
    }
    let hr = light.right * (light.width * 0.5);
    let hu = light.up * (light.height * 0.5);
    let c = light.position - world;
    let corners = array<vec3<f32>, 4>(c - hr - hu, c + hr - hu, c + hr + hu, c - hr + hu);
    return clipped_form_factor(corners, n);
}

@fragment
fn fs_main(in: FullscreenVertex) -> @location(0) vec4<f32> {
    let pixel = vec2<i32>(in.position.xy);
    let albedo = textureLoad(albedo_texture, pixel, 0);
    let n = normalize(textureLoad(normal_texture, pixel, 0).xyz * 2.0 - 1.0);
    let depth = textureLoad(depth_texture, pixel, 0).r;
    let world = world_from_depth(frame.inv_view_proj, in.uv, depth);
    var color = vec3<f32>(0.0);
    let count = min(ltc.light_count, arrayLength(&area_lights));
    for (var i = 0u; i < count; i++) {
        let light = area_lights[i];
        color += light.color * light.intensity * area_light_term(light, world, n);
    }
    return vec4<f32>(color * albedo.rgb * ltc.global_intensity, 0.0);
}
