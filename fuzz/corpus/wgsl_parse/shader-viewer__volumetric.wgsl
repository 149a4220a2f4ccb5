// Exponential height fog with sun in-scattering. Three entry points share
// the march parameters, the camera and the view depth:
//   cs_volumetric     marches every pixel of the bound output (full or half
//                     resolution), optionally blended with the history;
//   cs_build_froxels  fills the 16 x 8 x 64 volume of scattered light and
//                     extinction over screen x, y and linear distance;
//   cs_apply_froxels  integrates that volume along every pixel's ray.
// Output texels hold (in-scattered light, 1 - transmittance).

struct VolumetricParams {
    density: f32,
    height_falloff: f32,
    phase_g: f32,
    max_steps: u32,
    start_distance: f32,
    max_distance: f32,
    _align0: u32,
    _align1: u32,
    scattering_color: vec3<f32>,
    absorption: f32,
    sun_direction: vec3<f32>,
    sun_intensity: f32,
    ambient_color: vec3<f32>,
    temporal_alpha: f32,
    use_shadows: u32,
    jitter_strength: f32,
    frame_index: u32,
    _pad0: u32,
};

// Anchor-relative, unjittered.
struct CameraUniforms {
    view: mat4x4<f32>,
    proj: mat4x4<f32>,
    inv_view: mat4x4<f32>,
    inv_proj: mat4x4<f32>,
    view_proj: mat4x4<f32>,
    eye_position: vec3<f32>,
    near: f32,
    far: f32,
    _pad: vec3<f32>,
};

struct FogShadowCascade {
    light_projection: mat4x4<f32>,
    far_distance: f32,
    near_distance: f32,
    texel_size: f32,
    _padding: f32,
};

struct FogCsmUniforms {
    light_direction: vec4<f32>,
    light_view: mat4x4<f32>,
    cascades: array<FogShadowCascade, 4>,
    cascade_count: u32,
    pcf_kernel_size: u32,
    depth_bias: f32,
    slope_bias: f32,
    shadow_map_size: f32,
    debug_mode: u32,
    _padding: vec2<f32>,
};

const PI: f32 = 3.14159265359;
const FROXEL_SIZE: vec3<u32> = vec3<u32>(16u, 8u, 64u);

@group(0) @binding(0) var<uniform> params: VolumetricParams;
@group(0) @binding(1) var<uniform> camera: CameraUniforms;
// The G-buffer's linear view depth (R32 float, 0 where nothing was drawn);
// not filterable, so it is loaded.
@group(0) @binding(2) var view_depth: texture_2d<f32>;

@group(1) @binding(0) var shadow_maps: texture_depth_2d_array;
@group(1) @binding(2) var<uniform> csm: FogCsmUniforms;

@group(2) @binding(0) var fog_output: texture_storage_2d<rgba16float, write>;
@group(2) @binding(1) var fog_history: texture_2d<f32>;
@group(2) @binding(2) var history_sampler: sampler;

@group(3) @binding(0) var froxel_out: texture_storage_3d<rgba16float, write>;
@group(3) @binding(1) var froxel_in: texture_3d<f32>;
@group(3) @binding(2) var froxel_sampler: sampler;

fn height_density(p: vec3<f32>) -> f32 {
    return params.density * exp(-max(p.y, 0.0) * params.height_falloff);
}

fn henyey_greenstein(cos_theta: f32, g: f32) -> f32 {
    let g2 = g * g;
    return (1.0 - g2) / (4.0 * PI * pow(1.0 + g2 - 2.0 * g * cos_theta, 1.5));
}

fn in_scattering(v: vec3<f32>, shadow: f32) -> vec3<f32> {
    let phase = henyey_greenstein(dot(v, params.sun_direction), params.phase_g);
    return params.scattering_color * phase * params.sun_intensity * shadow + params.ambient_color * 0.5;
}

// 1 where the sun reaches p; the depth texels of the cascade covering p's
// view depth are compared directly (loaded, not sampled).
fn shadow_factor(p: vec3<f32>) -> f32 {
    if (params.use_shadows == 0u || csm.cascade_count == 0u) {
        return 1.0;
    }
    let view_depth_at = -(camera.view * vec4<f32>(p, 1.0)).z;
    if (view_depth_at <= 0.0) {
        return 1.0;
    }
    let count = min(csm.cascade_count, 4u);
    var cascade = count - 1u;
    for (var i = 0u; i < count; i = i + 1u) {
        if (csm.cascades[i].far_distance >= view_depth_at) {
            cascade = i;
            break;
        }
    }
    // The cascade's whole light view-projection: device depth is already
    // 0 to 1, and texture rows run down while NDC y runs up.
    let clip = csm.cascades[cascade].light_projection * vec4<f32>(p, 1.0);
    let ndc = clip.xyz / clip.w;
    let uv = vec2<f32>(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
    if (any(uv < vec2<f32>(0.0)) || any(uv > vec2<f32>(1.0))) {
        return 1.0;
    }
    let bias = min(csm.depth_bias, 3.0 * csm.cascades[cascade].texel_size);
    let receiver = clamp(ndc.z - bias, 0.0, 1.0);
    let size = vec2<i32>(textureDimensions(shadow_maps, 0));
    let centre = clamp(vec2<i32>(uv * vec2<f32>(size)), vec2<i32>(0), size - 1);
    let kernel = max(csm.pcf_kernel_size, 1u);
    if (kernel <= 1u) {
        return select(0.0, 1.0, receiver <= textureLoad(shadow_maps, centre, i32(cascade), 0));
    }
    let radius = i32(kernel / 2u);
    var lit = 0.0;
    for (var y = -radius; y <= radius; y = y + 1) {
        for (var x = -radius; x <= radius; x = x + 1) {
            let texel = clamp(centre + vec2<i32>(x, y), vec2<i32>(0), size - 1);
            lit = lit + select(0.0, 1.0, receiver <= textureLoad(shadow_maps, texel, i32(cascade), 0));
        }
    }
    let side = f32(2 * radius + 1);
    return lit / (side * side);
}

// Interleaved gradient noise of the pixel and the frame.
fn jitter(pixel: vec2<f32>) -> f32 {
    let q = pixel + f32(params.frame_index % 64u);
    return fract(52.9829189 * fract(0.06711056 * q.x + 0.00583715 * q.y));
}

// The view-space direction through a screen position (uv (0, 0) top left).
fn view_space_ray(uv: vec2<f32>) -> vec3<f32> {
    let p = camera.inv_proj * vec4<f32>(2.0 * uv.x - 1.0, 1.0 - 2.0 * uv.y, 1.0, 1.0);
    return normalize(p.xyz / p.w);
}

fn world_ray(view_ray: vec3<f32>) -> vec3<f32> {
    return normalize((camera.inv_view * vec4<f32>(view_ray, 0.0)).xyz);
}

// How far the pixel's ray runs to the surface drawn there: the view depth
// over the cosine between the ray and the view axis. Where nothing was
// drawn the ray runs to the far plane.
fn scene_distance(uv: vec2<f32>, view_ray: vec3<f32>) -> f32 {
    let size = vec2<i32>(textureDimensions(view_depth, 0));
    let texel = clamp(vec2<i32>(uv * vec2<f32>(size)), vec2<i32>(0), size - 1);
    let depth = textureLoad(view_depth, texel, 0).r;
    let cos_axis = max(-view_ray.z, 1e-6);
    if (depth <= 0.0) {
        return camera.far / cos_axis;
    }
    return depth / cos_axis;
}

@compute @workgroup_size(8, 8, 1)
fn cs_volumetric(@builtin(global_invocation_id) id: vec3<u32>) {
    let size = textureDimensions(fog_output);
    if (id.x >= size.x || id.y >= size.y) {
        return;
    }
    let pixel = vec2<f32>(id.xy);
    let uv = (pixel + 0.5) / vec2<f32>(size);
    let view_ray = view_space_ray(uv);
    let ray = world_ray(view_ray);
    let march = min(scene_distance(uv, view_ray), params.max_distance);
    if (march <= params.start_distance) {
        textureStore(fog_output, vec2<i32>(id.xy), vec4<f32>(0.0));
        return;
    }
    let step = march / f32(params.max_steps);
    var t = params.start_distance + jitter(pixel) * step * params.jitter_strength;
    var transmittance = 1.0;
    var light = vec3<f32>(0.0);
    for (var i = 0u; i < params.max_steps; i = i + 1u) {
        if (t >= march) {
            break;
        }
        let p = camera.eye_position + ray * t;
        let rho = height_density(p);
        if (rho > 0.0001) {
            let extinction = rho * params.absorption;
            let e = exp(-extinction * step);
            light = light + in_scattering(ray, shadow_factor(p)) * (1.0 - e) / max(extinction, 0.0001) *
                transmittance * rho;
            transmittance = transmittance * e;
            if (transmittance < 0.001) {
                break;
            }
        }
        t = t + step;
    }
    var result = vec4<f32>(light, 1.0 - transmittance);
    if (params.temporal_alpha > 0.0) {
        let history = textureSampleLevel(fog_history, history_sampler, uv, 0.0);
        result = mix(result, history, params.temporal_alpha);
    }
    textureStore(fog_output, vec2<i32>(id.xy), result);
}

@compute @workgroup_size(4, 4, 4)
fn cs_build_froxels(@builtin(global_invocation_id) id: vec3<u32>) {
    if (any(id >= FROXEL_SIZE)) {
        return;
    }
    let uv = (vec2<f32>(id.xy) + 0.5) / vec2<f32>(FROXEL_SIZE.xy);
    let ray = world_ray(view_space_ray(uv));
    let z = params.start_distance +
        (f32(id.z) + 0.5) / f32(FROXEL_SIZE.z) * (params.max_distance - params.start_distance);
    let p = camera.eye_position + ray * z;
    let rho = height_density(p);
    textureStore(froxel_out, vec3<i32>(id), vec4<f32>(in_scattering(ray, shadow_factor(p)) * rho,
                                                      rho * params.absorption));
}

@compute @workgroup_size(8, 8, 1)
fn cs_apply_froxels(@builtin(global_invocation_id) id: vec3<u32>) {
    let size = textureDimensions(fog_output);
    if (id.x >= size.x || id.y >= size.y) {
        return;
    }
    let uv = (vec2<f32>(id.xy) + 0.5) / vec2<f32>(size);
    let distance = scene_distance(uv, view_space_ray(uv));
    let step = distance / f32(params.max_steps);
    let range = params.max_distance - params.start_distance;
    var transmittance = 1.0;
    var light = vec3<f32>(0.0);
    for (var i = 0u; i < params.max_steps; i = i + 1u) {
        let w = (f32(i) * step - params.start_distance) / range;
        if (w < 0.0 || w > 1.0) {
            continue;
        }
        let cell = textureSampleLevel(froxel_in, froxel_sampler, vec3<f32>(uv, w), 0.0);
        light = light + cell.rgb * transmittance * step;
        transmittance = transmittance * exp(-cell.a * step);
    }
    textureStore(fog_output, vec2<i32>(id.xy), vec4<f32>(light, 1.0 - transmittance));
}
