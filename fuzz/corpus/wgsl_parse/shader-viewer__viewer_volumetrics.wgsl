// Fog, light shafts and density volumes over a rendered terrain frame: one
// full-screen triangle reads the frame's colour and depth, rebuilds each
// pixel's world position and either evaluates an analytic fog along the view
// ray or, with light shafts or density volumes, marches the ray through the
// fog and the density atlas with the sun's visibility at every step.
// Assembled after the full-screen triangle.

struct Uniforms {
    inv_view_proj: mat4x4<f32>,
    camera_pos: vec4<f32>,
    near_far: vec4<f32>,            // 1, far, density, height falloff
    scatter_absorb: vec4<f32>,      // scattering, absorption, 0, 0
    sun_direction: vec4<f32>,       // xyz, w = sun intensity
    shaft_params: vec4<f32>,        // shaft intensity, shafts on, steps, mode (0 uniform, 1 height)
    screen_dims: vec4<f32>,
    terrain_params: vec4<f32>,      // width in world units, min height, height scale, height range
    render_origin_span: vec4<f32>,  // origin x, origin z, span x, span z
    density_volume_count: vec4<f32>,
    density_volume_min: array<vec4<f32>, 4>,
    density_volume_inv_size: array<vec4<f32>, 4>,
    density_volume_atlas_offset: array<vec4<f32>, 4>,
    density_volume_atlas_scale: array<vec4<f32>, 4>,
};

@group(0) @binding(0) var<uniform> u: Uniforms;
@group(0) @binding(1) var color_tex: texture_2d<f32>;
@group(0) @binding(2) var color_sampler: sampler;
@group(0) @binding(3) var depth_tex: texture_depth_2d;
@group(0) @binding(4) var depth_sampler: sampler;
@group(0) @binding(5) var height_tex: texture_2d<f32>;
@group(0) @binding(6) var volume_tex: texture_3d<f32>;
@group(0) @binding(7) var volume_sampler: sampler;

// The configuration stores at most this many steps; a larger count must not
// stall the device.
const MAX_STEPS: f32 = 128.0;
const NO_TERRAIN: f32 = -99999.0;

fn terrain_width() -> f32 { return u.terrain_params.x; }
fn max_height() -> f32 { return u.terrain_params.w * u.terrain_params.z; }

// The phase function of the fog (Cornette-Shanks, scaled as the fog's
// colour balance expects, without the 1 / (4 pi)).
fn phase(cos_theta: f32, g: f32) -> f32 {
    let g2 = g * g;
    return 1.5 * (1.0 - g2) * (1.0 + cos_theta * cos_theta) / ((2.0 + g2) * pow(1.0 + g2 - 2.0 * g * cos_theta, 1.5));
}

// The terrain's world height under (x, z), or NO_TERRAIN off the footprint.
fn terrain_height(x: f32, z: f32) -> f32 {
    let uv = (vec2<f32>(x, z) - u.render_origin_span.xy) / u.render_origin_span.zw;
    if (any(uv < vec2<f32>(0.0)) || any(uv > vec2<f32>(1.0))) {
        return NO_TERRAIN;
    }
    let size = vec2<i32>(textureDimensions(height_tex));
    let texel = clamp(vec2<i32>(floor(uv * vec2<f32>(size))), vec2<i32>(0), size - vec2<i32>(1));
    let h = textureLoad(height_tex, texel, 0).r;
    return (h - u.terrain_params.y) * u.terrain_params.z;
}

fn density_at(p: vec3<f32>) -> f32 {
    let density = u.near_far.z;
    var d = density;
    if (u.shaft_params.w > 0.5) {
        d = density * exp(-clamp(p.y / max(max_height(), 1.0), 0.0, 2.0) * u.near_far.w * 5.0);
    }
    let count = i32(u.density_volume_count.x);
    for (var i = 0; i < 4; i = i + 1) {
        if (i >= count) {
            break;
        }
        let local = (p - u.density_volume_min[i].xyz) * u.density_volume_inv_size[i].xyz;
        if (all(local >= vec3<f32>(0.0)) && all(local <= vec3<f32>(1.0))) {
            let coord = local * u.density_volume_atlas_scale[i].xyz + u.density_volume_atlas_offset[i].xyz;
            d = d + textureSampleLevel(volume_tex, volume_sampler, coord, 0.0).r;
        }
    }
    return d;
}

// How much sunlight reaches p: the terrain between p and the sun blocks it
// (softly where a sample grazes the ground), the fog on the way dims it.
fn shaft_visibility(p: vec3<f32>, sun: vec3<f32>) -> f32 {
    let tw = terrain_width();
    let hmax = max_height();
    let distance = max(0.6 * tw, 2.5 * hmax);
    let start = 0.003 * tw;
    let step = distance / 24.0;
    var occlusion = 0.0;
    var penumbra = 0.0;
    for (var j = 0; j < 24; j = j + 1) {
        let s = p + sun * (start + (f32(j) + 0.5) * step);
        let ground = terrain_height(s.x, s.z);
        if (ground > -90000.0) {
            if (s.y < ground) {
                return 0.0;
            }
            let margin = s.y - ground;
            if (margin < 0.05 * hmax) {
                penumbra = max(penumbra, 1.0 - margin / (0.05 * hmax));
            }
        }
        occlusion = occlusion + density_at(s) * step * 0.008 / max(0.1 * tw, 100.0);
        if (occlusion > 2.5) {
            break;
        }
    }
    return exp(-occlusion * u.scatter_absorb.y * 4.0) * (1.0 - 0.6 * penumbra);
}

fn ray_march(scene: vec3<f32>, ray: vec3<f32>, scene_distance: f32) -> vec3<f32> {
    let steps = min(u.shaft_params.z, MAX_STEPS);
    let step = scene_distance / steps;
    let sun = normalize(u.sun_direction.xyz);
    let sun_intensity = u.sun_direction.w;
    let reference = 0.5 * terrain_width();
    let cos_theta = dot(ray, sun);
    let core = smoothstep(0.6, 0.999, cos_theta);
    let halo = smoothstep(0.2, 0.8, cos_theta);
    let boost = 5.0 * core + 2.0 * halo + 1.0;
    let ph = phase(cos_theta, clamp(u.scatter_absorb.x + 0.35, 0.0, 0.96));
    let jitter = fract(sin(dot(ray.xy, vec2<f32>(12.9898, 78.233))) * 43758.5453) * 0.5;
    let absorption = u.scatter_absorb.y;

    var accumulated = 0.0;
    var shaft = 0.0;
    var lit = 0.0;
    var shadowed = 0.0;
    for (var i = 0.0; i < steps; i = i + 1.0) {
        let t = (i + 0.5 + jitter) * step;
        if (t >= scene_distance) {
            break;
        }
        let q = u.camera_pos.xyz + ray * t;
        let local_density = density_at(q) * 100.0 / max(reference, 100.0);
        if (local_density < 0.00001) {
            continue;
        }
        let shadow = shaft_visibility(q, sun);
        let transmittance = 1.0 - accumulated;
        let weight = local_density * step * transmittance;
        shaft = shaft + (shadow * ph * sun_intensity * u.shaft_params.x * boost +
                         shadow * 0.15 * sun_intensity * (1.0 + 0.5 * halo)) *
                        weight * (1.0 - 0.3 * smoothstep(0.0, 1.0, t / max(scene_distance, 1.0))) * 2.5;
        lit = lit + shadow * weight;
        shadowed = shadowed + (1.0 - shadow) * weight;
        accumulated = accumulated + local_density * step * (1.0 + absorption) * (1.0 - accumulated);
        if (accumulated > 0.88) {
            accumulated = 0.88;
            break;
        }
    }
    let lit_ratio = lit / (lit + shadowed + 0.001);
    let shadow_ratio = shadowed / (lit + shadowed + 0.001);
    var colour = mix(vec3<f32>(0.65, 0.72, 0.85), vec3<f32>(1.0, 0.88, 0.65), lit_ratio) +
                 vec3<f32>(0.5, 0.6, 0.8) * shadow_ratio * 0.15;
    let l = clamp(shaft, 0.0, 2.0);
    colour = colour + vec3<f32>(1.0, 0.95, 0.75) * l * 0.5;
    if (l > 1.0) {
        let b = (l - 1.0) * 0.2;
        colour = colour + vec3<f32>(b, 0.9 * b, 0.7 * b);
    }
    colour = clamp(colour, vec3<f32>(0.0), vec3<f32>(2.0));
    return mix(scene, colour, accumulated);
}

fn analytic_fog(scene: vec3<f32>, p: vec3<f32>, ray: vec3<f32>, scene_distance: f32) -> vec3<f32> {
    let density = u.near_far.z;
    let falloff = u.near_far.w;
    let scattering = u.scatter_absorb.x;
    let sun_intensity = u.sun_direction.w;
    let tw = terrain_width();
    let dn = scene_distance / max(0.3 * tw, 100.0);
    let hn = clamp(p.y / max(max_height(), 1.0), -0.5, 2.5);
    let horizon = 1.0 - abs(ray.y);
    let k = 0.001 * p.x + 0.0013 * p.z + 0.0007 * p.y;
    let variation = 1.0 + 0.15 * sin(17.3 * k) + 0.1 * sin(31.7 * k);
    let height_mode = u.shaft_params.w > 0.5;

    var amount = 0.0;
    if (!height_mode) {
        amount = (1.0 - exp(-density * dn * variation)) * (1.0 + 0.25 * horizon * horizon) +
                 0.05 * (1.0 - exp(-0.02 * dn));
    } else {
        let ground = exp(-max(hn, 0.0) / 0.25 * falloff * 2.0);
        let mid = exp(-max(hn, 0.0) * falloff * 0.8);
        let base = 1.0 - exp(-density * dn * variation * (0.7 + 0.3 * ground));
        amount = base * (0.12 + 0.88 * (0.85 * ground + 0.15 * mid));
        if (ray.y < -0.1 && hn < 0.5) {
            amount = amount + (0.5 - hn) * 0.3 * base;
        }
    }
    amount = clamp(amount, 0.0, 0.6);

    let db = clamp(dn, 0.0, 1.0);
    var colour = mix(vec3<f32>(0.82, 0.82, 0.80), vec3<f32>(0.72, 0.78, 0.86), 0.6 * db);
    colour = mix(colour, vec3<f32>(0.55, 0.68, 0.88), 0.05 * db * db);
    if (height_mode) {
        let hc = clamp(hn, 0.0, 1.0);
        colour = mix(colour, colour * vec3<f32>(1.02, 0.98, 0.94), 1.0 - hc) + vec3<f32>(0.4, 0.55, 0.75) * hc * 0.08;
    }
    let sun = normalize(u.sun_direction.xyz);
    let ph = phase(dot(ray, sun), clamp(scattering + 0.1, 0.0, 0.9));
    colour = mix(colour, vec3<f32>(1.0, 0.92, 0.78), clamp(ph * sun_intensity * scattering * 1.2, 0.0, 0.5));
    colour = colour + vec3<f32>(0.08, 0.05, 0.02) * 0.12 * horizon * horizon * sun_intensity;
    colour = colour * (1.0 - 0.15 * u.scatter_absorb.y);
    colour = clamp(colour, vec3<f32>(0.0), vec3<f32>(1.2));
    return mix(scene, colour, amount);
}

@fragment
fn fs_main(in: FullscreenVertex) -> @location(0) vec4<f32> {
    let scene = textureSampleLevel(color_tex, color_sampler, in.uv, 0.0).rgb;
    let has_volumes = u.density_volume_count.y > 0.5;
    if (u.near_far.z < 0.0001 && !has_volumes) {
        return vec4<f32>(scene, 1.0);
    }
    let d = textureSampleLevel(depth_tex, depth_sampler, in.uv, 0);
    // Sky is where nothing was drawn: the depth the frame was cleared to.
    // (A cut below 1 would take the far terrain for sky: with the orbit
    // camera's near plane at a thousandth of its radius, depth passes 0.999
    // about one radius from the eye.)
    if (d >= 1.0) {
        return vec4<f32>(scene, 1.0);
    }
    // uv runs down the image while clip-space y runs up.
    let ndc = vec4<f32>(in.uv.x * 2.0 - 1.0, 1.0 - in.uv.y * 2.0, d, 1.0);
    let h = u.inv_view_proj * ndc;
    let p = h.xyz / h.w;
    let to_point = p - u.camera_pos.xyz;
    let scene_distance = length(to_point);
    let ray = to_point / max(scene_distance, 1e-6);
    if (u.shaft_params.y > 0.5 || has_volumes) {
        return vec4<f32>(ray_march(scene, ray, scene_distance), 1.0);
    }
    return vec4<f32>(analytic_fog(scene, p, ray, scene_distance), 1.0);
}
