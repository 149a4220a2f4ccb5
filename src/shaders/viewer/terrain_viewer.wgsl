// The viewer terrain's basic pipeline: a fixed grid over the unit square
// lifted by the heightmap in the vertex stage, coloured by a height ramp,
// water below the water level, the raster overlays over that, lit by the sun
// with an ambient floor; or, by the viewer's view mode, the terrain's
// normal or depth picture; the viewer's fog over either (the view-mode
// part, terrain_view_modes.wgsl, is joined in front of this one).
// Heights are drawn at (h - min_h) x z_scale: the world height every other
// stage of the terrain (orbit target, overlays, scatter) uses. Assembled
// after the grid vertex stage (terrain_grid_vertex.wgsl).

#include "terrain_view_modes.wgsl"

struct Uniforms {
    view_proj: mat4x4<f32>,
    sun_dir: vec4<f32>,
    // min_h, h_range, terrain extent, z_scale
    terrain_params: vec4<f32>,
    // sun_intensity, ambient, shadow_intensity, water_level
    lighting: vec4<f32>,
    background: vec4<f32>,
    water_color: vec4<f32>,
    render_origin_xz: vec2<f32>,
    render_span_xz: vec2<f32>,
    view_block: TerrainView,
};

@group(0) @binding(0) var<uniform> u: Uniforms;

// The raster overlays' composite over the terrain's grid, and how it is
// blended: enabled, global opacity, unused, solid (the terrain shows where
// no overlay covers it; otherwise only under the overlay).
@group(1) @binding(0) var overlay_map: texture_2d<f32>;
@group(1) @binding(1) var overlay_sampler: sampler;
@group(1) @binding(2) var<uniform> overlay_params: vec4<f32>;

fn ramp(t: f32) -> vec3<f32> {
    let c0 = vec3<f32>(0.2, 0.5, 0.2);
    let c1 = vec3<f32>(0.4, 0.6, 0.3);
    let c2 = vec3<f32>(0.5, 0.4, 0.3);
    let c3 = vec3<f32>(0.95, 0.95, 0.95);
    if (t < 0.3) {
        return mix(c0, c1, t / 0.3);
    }
    if (t < 0.7) {
        return mix(c1, c2, (t - 0.3) / 0.4);
    }
    return mix(c2, c3, (t - 0.7) / 0.3);
}

fn surface_normal(uv: vec2<f32>) -> vec3<f32> {
    let size = vec2<f32>(textureDimensions(heightmap));
    let texel = vec2<i32>(uv * max(size - vec2<f32>(1.0, 1.0), vec2<f32>(0.0, 0.0)));
    let left = world_height(height_at(texel - vec2<i32>(1, 0)));
    let right = world_height(height_at(texel + vec2<i32>(1, 0)));
    let north = world_height(height_at(texel - vec2<i32>(0, 1)));
    let south = world_height(height_at(texel + vec2<i32>(0, 1)));
    let step = u.render_span_xz / max(size - vec2<f32>(1.0, 1.0), vec2<f32>(1.0, 1.0));
    let tangent_x = vec3<f32>(2.0 * step.x, right - left, 0.0);
    let tangent_z = vec3<f32>(0.0, south - north, 2.0 * step.y);
    return normalize(cross(tangent_z, tangent_x));
}

@fragment
fn fs_main(in: VertexOut) -> @location(0) vec4<f32> {
    let min_h = u.terrain_params.x;
    let h_range = u.terrain_params.y;
    let sun_intensity = u.lighting.x;
    let ambient = u.lighting.y;
    let shadow_intensity = u.lighting.z;
    let water_level = u.lighting.w;
    let sun = normalize(u.sun_dir.xyz);

    let under_water = in.height < water_level;
    var base: vec3<f32>;
    if (under_water) {
        base = u.water_color.rgb;
    } else {
        base = ramp(clamp((in.height - min_h) / max(h_range, 1.0), 0.0, 1.0));
    }
    // The raster overlay over the ground's colour, before the light.
    let overlay = textureSampleLevel(overlay_map, overlay_sampler, in.uv, 0.0);
    let overlay_on = overlay_params.x > 0.5;
    let overlay_alpha = overlay.a * overlay_params.y;
    if (overlay_on && overlay_params.w < 0.5 && overlay.a < 0.5) {
        discard;
    }
    if (overlay_on && overlay_params.y > 0.001 && overlay_alpha > 0.01) {
        base = mix(base, overlay.rgb, overlay_alpha);
    }
    let n = surface_normal(in.uv);
    let mode = terrain_view_mode(u.view_block);
    if (mode != TERRAIN_VIEW_SHADED) {
        return vec4<f32>(terrain_fog(u.view_block, terrain_data_view(u.view_block, mode, n, in.world), in.world), 1.0);
    }
    let ndotl = max(dot(n, sun), 0.0);
    let shadow = mix(1.0, 1.0 - shadow_intensity, 1.0 - ndotl);
    let lit = ambient + (1.0 - ambient) * ndotl * sun_intensity * shadow;
    var color = base * lit;
    if (under_water) {
        let spec = pow(max(dot(normalize(-in.world), reflect(-sun, vec3<f32>(0.0, 1.0, 0.0))), 0.0), 32.0);
        color = color + vec3<f32>(spec * sun_intensity * 0.5);
    }
    return vec4<f32>(terrain_fog(u.view_block, color, in.world), 1.0);
}
