// The viewer terrain's PBR pipeline, assembled after the determinism and
// moment-shadow libraries, the cascaded-shadow block, the Poisson disk
// (outdoor_lighting/poisson_disk.wgsl) and the grid vertex stage the basic
// pipeline draws with (terrain_grid_vertex.wgsl) and the view-mode part
// (terrain_view_modes.wgsl), and followed by the backend's forms of the PCSS blocker search and the four-moment filter
// (terrain_pbr_backend*.wgsl). The fragment
// stage shades a height-and-slope palette with a wrapped sun term, GGX
// specular, fill, bounce and rim light, cascaded sun shadows, environment
// or hemisphere light, a fitted filmic curve, distance haze, the viewer's
// fog and vignette; or, by the viewer's view mode, the terrain's normal or
// depth picture under the viewer's fog.

#include "terrain_view_modes.wgsl"

struct Uniforms {
    view_proj: mat4x4<f32>,
    sun_dir: vec4<f32>,
    // min_h, h_range, span x, z_scale
    terrain_params: vec4<f32>,
    // sun_intensity, ambient, shadow_intensity, water_level
    lighting: vec4<f32>,
    background: vec4<f32>,
    water_color: vec4<f32>,
    // exposure, normal_strength, ibl_intensity, preserve overlay colours
    pbr_params: vec4<f32>,
    // environment present, specular mips - 1, sin and cos of the rotation
    ibl_params: vec4<f32>,
    camera_pos: vec4<f32>,
    // vignette strength, radius, softness
    lens_params: vec4<f32>,
    screen_dims: vec4<f32>,
    // enabled, opacity, blend mode, solid
    overlay_params: vec4<f32>,
    render_origin_xz: vec2<f32>,
    render_span_xz: vec2<f32>,
    view_block: TerrainView,
};

@group(0) @binding(0) var<uniform> u: Uniforms;
@group(0) @binding(3) var height_ao_map: texture_2d<f32>;
@group(0) @binding(4) var sun_visibility_map: texture_2d<f32>;
@group(0) @binding(5) var overlay_map: texture_2d<f32>;
@group(0) @binding(6) var overlay_sampler: sampler;
@group(0) @binding(7) var shadow_maps: texture_depth_2d_array;
@group(0) @binding(8) var shadow_compare_sampler: sampler_comparison;
@group(0) @binding(9) var moment_maps: texture_2d_array<f32>;
@group(0) @binding(10) var moment_sampler: sampler;
@group(0) @binding(11) var<storage, read> csm: CsmUniforms;
@group(0) @binding(12) var specular_cube: texture_cube<f32>;
@group(0) @binding(13) var irradiance_cube: texture_cube<f32>;
@group(0) @binding(14) var ibl_sampler: sampler;
@group(0) @binding(15) var brdf_lut: texture_2d<f32>;

fn terrain_normal(uv: vec2<f32>) -> vec3<f32> {
    let size = vec2<i32>(textureDimensions(heightmap));
    let last = max(size - vec2<i32>(1, 1), vec2<i32>(0, 0));
    let centre = clamp(vec2<i32>(uv * vec2<f32>(last)), vec2<i32>(0, 0), last);
    let h_l = world_height(height_at(centre - vec2<i32>(1, 0)));
    let h_r = world_height(height_at(centre + vec2<i32>(1, 0)));
    let h_d = world_height(height_at(centre - vec2<i32>(0, 1)));
    let h_u = world_height(height_at(centre + vec2<i32>(0, 1)));
    let step = u.render_span_xz / vec2<f32>(max(last, vec2<i32>(1, 1)));
    var n = normalize(cross(vec3<f32>(0.0, h_u - h_d, 2.0 * step.y), vec3<f32>(2.0 * step.x, h_r - h_l, 0.0)));
    n = normalize(vec3<f32>(n.x * u.pbr_params.y, n.y, n.z * u.pbr_params.y));
    return n;
}

// One texel of a heightfield map at the fragment's uv.
fn map_texel(map: texture_2d<f32>, uv: vec2<f32>) -> f32 {
    let size = vec2<i32>(textureDimensions(map));
    let texel = clamp(vec2<i32>(uv * vec2<f32>(size)), vec2<i32>(0, 0), size - vec2<i32>(1, 1));
    return textureLoad(map, texel, 0).r;
}

// Where a world point falls in its cascade: (u, v, receiver depth, cascade).
fn cascade_coords(world: vec3<f32>, view_depth: f32) -> vec4<f32> {
    let count = min(csm.cascade_count, 4u);
    var index = count - 1u;
    for (var i = 0u; i < count; i = i + 1u) {
        if (view_depth <= csm.cascades[i].far_distance) {
            index = i;
            break;
        }
    }
    let p = csm.cascades[index].light_view_proj * vec4<f32>(world, 1.0);
    let ndc = p.xyz / p.w;
    return vec4<f32>(0.5 * ndc.x + 0.5, -0.5 * ndc.y + 0.5, ndc.z, f32(index));
}

fn compare_at(uv: vec2<f32>, layer: i32, depth: f32) -> f32 {
    return textureSampleCompareLevel(shadow_maps, shadow_compare_sampler, uv, layer, depth);
}

fn pcf_3x3(uv: vec2<f32>, layer: i32, depth: f32, texel: f32) -> f32 {
    var sum = 0.0;
    for (var i = 0u; i < 9u; i = i + 1u) {
        let offset = vec2<f32>(f32(i % 3u) - 1.0, f32(i / 3u) - 1.0);
        sum = sum + compare_at(uv + offset * texel, layer, depth);
    }
    return sum / 9.0;
}

fn pcss(uv: vec2<f32>, layer: i32, depth: f32, texel: f32) -> f32 {
    let found = pcss_blockers(uv, layer, depth, min(csm.technique_params.x, 50.0) * texel);
    if (found.y == 0.0) {
        return 1.0;
    }
    let blocker = found.x;
    let penumbra = clamp((depth - blocker) * csm.technique_params.w / max(blocker, 0.001), 0.0, 100.0);
    let widest = min(csm.technique_params.y, 100.0);
    let radius = min(max(penumbra, min(widest, 1.0)), widest) * texel;
    let receiver = clamp(depth, 0.0, 1.0);
    var sum = 0.0;
    for (var i = 0u; i < 16u; i = i + 1u) {
        let p = uv + poisson_point(i) * radius;
        if (inside_unit_square(p)) {
            sum = sum + compare_at(p, layer, receiver);
        } else {
            sum = sum + 1.0;
        }
    }
    return sum / 16.0;
}

fn moments_at(uv: vec2<f32>, layer: i32) -> vec4<f32> {
    return textureSampleLevel(moment_maps, moment_sampler, uv, layer, 0.0);
}

// 1 lit, 0 in shadow; lit outside the cascade's box.
fn cascade_shadow(world: vec3<f32>, n: vec3<f32>, view_depth: f32) -> f32 {
    let c = cascade_coords(world, view_depth);
    if (!inside_unit_square(c.xy) || c.z < 0.0 || c.z > 1.0) {
        return 1.0;
    }
    let layer = i32(c.w);
    // light_direction is the way the light travels; the slope term wants the
    // way to the sun.
    let to_sun = normalize(-csm.light_direction.xyz);
    let bias = csm.depth_bias + csm.slope_bias * clamp(1.0 - max(dot(n, to_sun), 0.0), 0.0, 1.0) +
               csm.peter_panning_offset;
    let depth = c.z - bias;
    let texel = 1.0 / max(csm.shadow_map_size, 1.0);
    switch (csm.technique) {
        case 0u: {
            return compare_at(c.xy, layer, depth);
        }
        case 2u: {
            return pcss(c.xy, layer, depth, texel);
        }
        case 3u: {
            let m = moments_at(c.xy, layer);
            if (depth <= m.x) {
                return 1.0;
            }
            let v = max(m.y - m.x * m.x, csm.technique_params.z);
            let d = depth - m.x;
            return clamp(v / (v + d * d), 0.0, 1.0);
        }
        case 4u: {
            let exponents = vec2<f32>(csm.evsm_positive_exp, csm.evsm_negative_exp);
            let warped = evsm_warp_depth(depth, exponents);
            let floor_variance = max(evsm_minimum_variance(warped, exponents), vec2<f32>(csm.technique_params.z));
            return evsm_visibility_from_moments(moments_at(c.xy, layer), warped.x, warped.y, floor_variance);
        }
        case 5u: {
            return msm_shadow(moments_at(c.xy, layer), depth, csm.technique_params.z);
        }
        default: {
            return pcf_3x3(c.xy, layer, depth, texel);
        }
    }
}

fn shadow_value(world: vec3<f32>, n: vec3<f32>, l: vec3<f32>, view_depth: f32) -> f32 {
    if (csm.cascade_count > 0u) {
        return cascade_shadow(world, n, view_depth);
    }
    return smoothstep(-0.1, 0.3, dot(n, l));
}

fn debug_view(mode: u32, world: vec3<f32>, n: vec3<f32>, l: vec3<f32>, view_depth: f32) -> vec4<f32> {
    switch (mode) {
        case 33u: {
            switch (csm.technique) {
                case 0u: { return vec4<f32>(1.0, 0.0, 0.0, 1.0); }
                case 1u: { return vec4<f32>(0.0, 1.0, 0.0, 1.0); }
                case 2u: { return vec4<f32>(0.0, 0.0, 1.0, 1.0); }
                case 3u: { return vec4<f32>(0.0, 1.0, 1.0, 1.0); }
                case 4u: { return vec4<f32>(1.0, 1.0, 0.0, 1.0); }
                default: { return vec4<f32>(1.0, 0.0, 1.0, 1.0); }
            }
        }
        case 34u: {
            if (csm.cascade_count > 0u) {
                return vec4<f32>(0.0, 1.0, 0.0, 1.0);
            }
            return vec4<f32>(1.0, 0.0, 0.0, 1.0);
        }
        case 35u: {
            return vec4<f32>(vec3<f32>(shadow_value(world, n, l, view_depth)), 1.0);
        }
        case 36u: {
            if (csm.technique_reserved.x > 0.5) {
                return vec4<f32>(0.0, 1.0, 0.0, 1.0);
            }
            return vec4<f32>(1.0, 0.0, 0.0, 1.0);
        }
        case 37u: {
            return vec4<f32>(cascade_coords(world, view_depth).xyz, 1.0);
        }
        default: {
            let c = cascade_coords(world, view_depth);
            let plain = compare_at(c.xy, i32(c.w), c.z);
            return vec4<f32>(plain, c.z, c.w / 4.0, 1.0);
        }
    }
}

fn ggx(n: vec3<f32>, l: vec3<f32>, v: vec3<f32>, roughness: f32) -> f32 {
    let h = normalize(l + v);
    let a = roughness * roughness;
    let a2 = a * a;
    let n_h = max(dot(n, h), 0.0);
    let n_v = max(dot(n, v), 0.0);
    let n_l = max(dot(n, l), 0.0);
    let q = n_h * n_h * (a2 - 1.0) + 1.0;
    let d = a2 / (3.14159 * q * q + 0.0001);
    let k = (roughness + 1.0) * (roughness + 1.0) / 8.0;
    let g_v = n_v / (n_v * (1.0 - k) + k + 0.0001);
    let g_l = n_l / (n_l * (1.0 - k) + k + 0.0001);
    return d * g_v * g_l;
}

fn aces(x: vec3<f32>) -> vec3<f32> {
    return clamp(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), vec3<f32>(0.0), vec3<f32>(1.0));
}

fn sky_light(n: vec3<f32>) -> vec3<f32> {
    let zenith = mix(vec3<f32>(0.55, 0.68, 0.85), vec3<f32>(0.36, 0.55, 0.88), clamp(n.y, 0.0, 1.0));
    return mix(vec3<f32>(0.22, 0.18, 0.12), zenith, 0.5 * n.y + 0.5);
}

fn rotate_y(v: vec3<f32>) -> vec3<f32> {
    let s = u.ibl_params.z;
    let c = u.ibl_params.w;
    return vec3<f32>(v.x * c + v.z * s, v.y, -v.x * s + v.z * c);
}

fn environment_light(n: vec3<f32>, v: vec3<f32>, albedo: vec3<f32>, roughness: f32, f0: f32) -> vec3<f32> {
    let nr = rotate_y(n);
    let vr = rotate_y(v);
    let r = clamp(roughness, 0.0, 1.0);
    let reflected = reflect(-vr, nr);
    let n_v = max(dot(n, v), 0.0);
    let fresnel = vec3<f32>(f0 + (max(1.0 - r, f0) - f0) * pow(1.0 - n_v, 5.0));
    let diffuse = (vec3<f32>(1.0) - fresnel) * albedo * textureSampleLevel(irradiance_cube, ibl_sampler, nr, 0.0).rgb;
    let prefiltered = textureSampleLevel(specular_cube, ibl_sampler, reflected, r * r * max(u.ibl_params.y, 0.0)).rgb;
    let brdf = textureSampleLevel(brdf_lut, ibl_sampler, vec2<f32>(n_v, r), 0.0).rg;
    return diffuse + prefiltered * (fresnel * brdf.x + brdf.y);
}

fn overlay_blend(b: vec3<f32>, o: vec3<f32>) -> vec3<f32> {
    let low = 2.0 * b * o;
    let high = vec3<f32>(1.0) - 2.0 * (vec3<f32>(1.0) - b) * (vec3<f32>(1.0) - o);
    return select(high, low, b < vec3<f32>(0.5));
}

@fragment
fn fs_main(in: VertexOut) -> @location(0) vec4<f32> {
    _ = det_seed(u.screen_dims.z);
    let n = terrain_normal(in.uv);
    // Derivatives first, while every fragment of the quad still runs.
    let n_variation = length(dpdx(n)) + length(dpdy(n));
    let l = normalize(u.sun_dir.xyz);
    let view_depth = max(length(u.camera_pos.xyz - in.world), 0.1);

    // 1. Shadow debug views.
    if (csm.debug_mode >= 33u && csm.debug_mode <= 38u) {
        return debug_view(csm.debug_mode, in.world, n, l, view_depth);
    }

    // 2-3. Palette by height and slope; water.
    let min_h = u.terrain_params.x;
    let h_range = u.terrain_params.y;
    let water = in.height < u.lighting.w;
    let h_norm = clamp((in.height - min_h) / max(h_range, 1.0), 0.0, 1.0);
    let slope = 1.0 - abs(n.y);
    var albedo: vec3<f32>;
    var roughness: f32;
    if (h_norm < 0.3) {
        albedo = mix(vec3<f32>(0.16, 0.42, 0.14), vec3<f32>(0.32, 0.56, 0.21), h_norm / 0.3);
        roughness = 0.8;
    } else if (h_norm < 0.7) {
        albedo = mix(vec3<f32>(0.32, 0.56, 0.21), vec3<f32>(0.50, 0.39, 0.24), (h_norm - 0.3) / 0.4);
        roughness = 0.7;
    } else {
        albedo = mix(vec3<f32>(0.50, 0.39, 0.24), vec3<f32>(0.88, 0.88, 0.84), (h_norm - 0.7) / 0.3);
        roughness = 0.4;
    }
    if (slope > 0.5 && h_norm < 0.8) {
        let r = smoothstep(0.5, 0.75, slope);
        albedo = mix(albedo, vec3<f32>(0.35, 0.32, 0.28), 0.4 * r);
        roughness = mix(roughness, 0.65, r);
    }
    if (water) {
        albedo = u.water_color.rgb;
    }

    // 4. Raster overlay.
    let overlay_on = u.overlay_params.x > 0.5;
    let opacity = u.overlay_params.y;
    let mode = u.overlay_params.z;
    let solid = u.overlay_params.w > 0.5;
    let preserve = u.pbr_params.w > 0.5;
    let overlay = textureSampleLevel(overlay_map, overlay_sampler, in.uv, 0.0);
    var a = overlay.a * opacity;
    // Not solid: the terrain shows only under the overlay. Solid: the
    // terrain shows everywhere, the overlay where it covers it.
    if (overlay_on && !solid && overlay.a < 0.5) {
        discard;
    }
    let preserve_active = overlay_on && preserve && a > 0.01;
    // The normal and depth views show the surface the overlay leaves.
    let view_mode = terrain_view_mode(u.view_block);
    if (view_mode != TERRAIN_VIEW_SHADED) {
        return vec4<f32>(terrain_fog(u.view_block, terrain_data_view(u.view_block, view_mode, n, in.world), in.world),
                         1.0);
    }
    if (overlay_on && opacity > 0.001 && a > 0.01) {
        if (mode < 0.5) {
            if (preserve) {
                a = clamp(1.1 * a, 0.0, 1.0);
            }
            albedo = mix(albedo, overlay.rgb, a);
        } else if (mode < 1.5) {
            albedo = mix(albedo, albedo * overlay.rgb, a);
        } else {
            albedo = mix(albedo, overlay_blend(albedo, overlay.rgb), a);
        }
    }

    // 5-7. Sun, heightfield maps, shadow.
    let n_l = dot(n, l);
    let ndotl = max(n_l, 0.0);
    let wrapped = 0.7 * ndotl + 0.3 * max(0.5 * n_l + 0.5, 0.0);
    let height_ao = map_texel(height_ao_map, in.uv);
    let sun_visibility = map_texel(sun_visibility_map, in.uv);
    let shadow = shadow_value(in.world, n, l, view_depth);
    let shadow_term = mix(1.0, shadow * sun_visibility, u.lighting.z);
    var tint = mix(vec3<f32>(0.42, 0.47, 0.56), vec3<f32>(1.0), shadow_term);
    if (preserve_active) {
        tint = vec3<f32>(1.0);
    }

    // 8-12. Direct, fill, bounce, rim and indirect light.
    let v = normalize(u.camera_pos.xyz - in.world);
    let sun_colour = vec3<f32>(1.0, 0.93, 0.78);
    let sun_intensity = u.lighting.x;
    let ambient = u.lighting.y;
    let diffuse = albedo * sun_colour * wrapped * sun_intensity * shadow_term;
    let specular = sun_colour * ggx(n, l, v, roughness) * sun_intensity * shadow_term * 0.15;
    var water_specular = vec3<f32>(0.0);
    if (water) {
        water_specular = sun_colour * ggx(vec3<f32>(0.0, 1.0, 0.0), l, v, 0.05) * sun_intensity * 0.6;
    }
    let fill = albedo * vec3<f32>(0.22, 0.26, 0.34) * max(dot(n, normalize(vec3<f32>(-l.x, 0.35, -l.z))), 0.0) * 0.08 *
               sun_intensity;
    let bounce = albedo * vec3<f32>(0.18, 0.14, 0.10) * max(-n.y, 0.0) * 0.05;
    let rim = pow(1.0 - max(dot(n, v), 0.0), 4.0) * sun_colour * 0.06 * shadow_term * sun_intensity;
    var indirect: vec3<f32>;
    if (u.ibl_params.x > 0.5) {
        var env_roughness = roughness;
        var f0 = 0.04;
        if (water) {
            env_roughness = 0.05;
            f0 = 0.02;
        }
        indirect = environment_light(n, v, albedo, env_roughness, f0) * ambient * u.pbr_params.z * height_ao;
    } else {
        indirect = sky_light(n) * albedo * ambient * u.pbr_params.z * height_ao * 0.75;
    }
    let lit = diffuse * tint + specular + water_specular + fill * height_ao + bounce + indirect + rim;

    // 13. Tone.
    let exposure = u.pbr_params.x;
    var colour: vec3<f32>;
    if (preserve_active) {
        let base = max(dot(lit, vec3<f32>(0.2126, 0.7152, 0.0722)), 0.0);
        let m = smoothstep(0.05, 0.42, clamp(1.0 - abs(n.y), 0.0, 1.0));
        let g = 1.0 + 0.18 * smoothstep(1.0, 3.8, u.pbr_params.y);
        let facing = clamp(n_l, 0.0, 1.0);
        let macro_light = mix(1.0, 0.55 + 0.94 * mix(wrapped, facing, 0.68), m) * (1.0 + 0.16 * m * g);
        let e = clamp(0.24 * m + n_variation * (8.5 + 1.2 * g), 0.0, 1.0);
        let local = 1.0 + clamp(0.20 * e * (facing + 0.22), 0.0, 0.16) - clamp(0.20 * e * (1.0 - facing), 0.0, 0.10);
        let occlusion = mix(0.965, 1.0, height_ao * shadow_term);
        let rim_light = pow(1.0 - max(dot(n, v), 0.0), 3.0) * m * 0.055;
        let intensity = max(base * macro_light * local * occlusion + base * rim_light, 0.0);
        let p = pow(aces(vec3<f32>(intensity * exposure)), vec3<f32>(1.0 / 2.2)).x;
        colour = pow(clamp(pow(max(overlay.rgb, vec3<f32>(0.0)), vec3<f32>(1.0 / 2.2)) * p, vec3<f32>(0.0),
                           vec3<f32>(1.0)), vec3<f32>(2.2));
    } else {
        colour = pow(aces(lit * exposure), vec3<f32>(1.0 / 2.2));
    }

    // 14. Haze.
    if (!preserve_active) {
        let scale = 0.045 / max(max(abs(u.render_span_xz.x), abs(u.render_span_xz.y)), 1.0);
        let distance = length(u.camera_pos.xyz - in.world);
        let f = pow(clamp(1.0 - exp(-distance * scale), 0.0, 1.0), 1.35);
        let haze = mix(vec3<f32>(0.55, 0.62, 0.72), vec3<f32>(0.64, 0.70, 0.79), f);
        colour = mix(colour, haze, clamp(0.055 * f, 0.0, 0.08));
    }

    // The viewer's fog, over the finished surface as over the viewer's
    // other scenes, before the lens.
    colour = terrain_fog(u.view_block, colour, in.world);

    // 15. Vignette.
    if (u.lens_params.x > 0.001) {
        let d = 2.0 * length(in.clip.xy / u.screen_dims.xy - vec2<f32>(0.5));
        let vignette = 1.0 - smoothstep(u.lens_params.y - u.lens_params.z, u.lens_params.y + u.lens_params.z, d);
        colour = colour * mix(1.0, vignette, u.lens_params.x);
    }

    return vec4<f32>(colour, 1.0);
}
