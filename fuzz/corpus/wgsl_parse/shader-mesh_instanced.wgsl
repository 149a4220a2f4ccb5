// Instanced 3D mesh shader (per-instance transform matrix)
//
// src/shaders/mesh_instanced.wgsl: scattered vegetation and props on a
// height field. One directional light over an ambient floor, cascaded
// shadow lookup, wind sway, alpha fading into the terrain and contact
// darkening near it. Every wind and terrain input switches off through its
// parameters; with the renderer's defaults this is a lit, unshadowed,
// opaque mesh.
//
// Meshes are modelled y-up. The world they are drawn into is y-up too,
// unless the terrain context says heights run along z (a Z-up terrain):
// then the terrain lookup reads world (x, y) and height z, the contact
// darkening takes z as vertical, and the wind heading is a direction on the
// terrain rather than in each instance's own frame.

struct ScatterBatchUniforms {
    view: mat4x4<f32>,
    proj: mat4x4<f32>,
    color: vec4<f32>,
    // xyz: the direction the light travels; w: intensity.
    light_dir_ws: vec4<f32>,
    // Sway phase, gust phase, gust amplitude, sway damping.
    wind_phase: vec4<f32>,
    // Wind vector in the mesh's own frame, or on a Z-up terrain its heading
    // there (x, z span the terrain); its length is the sway amplitude. w: the
    // mesh's height bound.
    wind_vec_bounds: vec4<f32>,
    // Bend start, bend range (normalised height), fade start, fade end.
    wind_bend_fade: vec4<f32>,
    // On above 0.5, bury depth, fade distance.
    terrain_blend: vec4<f32>,
    // On above 0.5, distance, strength, vertical weight.
    terrain_contact: vec4<f32>,
}

struct TerrainContextUniforms {
    world_to_uv_scale_bias: vec4<f32>,
    height_to_world: vec4<f32>,
    // x above 0.5: world heights run along z (the terrain's frame).
    up_axis: vec4<f32>,
}

// ShadowCascade and CsmUniforms: includes/csm_uniforms.wgsl, assembled in front.

@group(0) @binding(0) var<uniform> U: ScatterBatchUniforms;

@group(1) @binding(0) var<uniform> T: TerrainContextUniforms;
@group(1) @binding(1) var height_tex: texture_2d<f32>;

@group(2) @binding(0) var<storage, read> csm_uniforms: CsmUniforms;
@group(2) @binding(1) var shadow_maps: texture_depth_2d_array;
@group(2) @binding(2) var shadow_sampler: sampler_comparison;
// Declared so the group matches the shared shadow layout; not read.
@group(2) @binding(3) var moment_maps: texture_2d_array<f32>;
@group(2) @binding(4) var moment_sampler: sampler;

struct VsIn {
    @location(0) position: vec3<f32>,
    @location(1) normal: vec3<f32>,
    @location(2) i_m0: vec4<f32>,
    @location(3) i_m1: vec4<f32>,
    @location(4) i_m2: vec4<f32>,
    @location(5) i_m3: vec4<f32>,
}

struct VsOut {
    @builtin(position) clip_position: vec4<f32>,
    @location(0) n_ws: vec3<f32>,
    @location(1) world_pos: vec3<f32>,
}

// The inverse transpose of the matrix's upper 3 x 3: normals stay
// perpendicular to their surfaces under non-uniform scales. Its overall
// scale is irrelevant, since the result is normalised.
fn normal_matrix(m: mat4x4<f32>) -> mat3x3<f32> {
    let a = m[0].xyz;
    let b = m[1].xyz;
    let c = m[2].xyz;
    let bc = cross(b, c);
    let det = dot(a, bc);
    let s = select(0.0, 1.0 / det, abs(det) > 1e-30);
    return mat3x3<f32>(bc * s, cross(c, a) * s, cross(a, b) * s);
}

// A setting as a branch reads it: the value itself, through a texture query
// the driver cannot fold. lavapipe recompiles a program at every draw, and
// keeps every copy, when the uniform values its branches depend on, put in
// as constants, cut away half of it, as wind, terrain blending or contact
// darkening switched off would.
fn setting(value: f32) -> f32 {
    return select(value, 0.0, textureNumLevels(height_tex) == 0u);
}

fn world_is_z_up() -> bool {
    return setting(T.up_axis.x) > 0.5;
}

@vertex
fn vs_main(in: VsIn) -> VsOut {
    let m = mat4x4<f32>(in.i_m0, in.i_m1, in.i_m2, in.i_m3);
    var pos_ws = m * vec4<f32>(in.position, 1.0);
    var n_ws = normalize(normal_matrix(m) * in.normal);

    let w = U.wind_vec_bounds.xyz;
    let amp = setting(length(w));
    if (amp > 1e-6) {
        let norm_h = clamp(in.position.y / max(U.wind_vec_bounds.w, 1e-4), 0.0, 1.0);
        let bend_weight = smoothstep(U.wind_bend_fade.x, U.wind_bend_fade.x + U.wind_bend_fade.y, norm_h);
        // The mesh-frame wind turned into the world by the instance; on a
        // Z-up terrain the heading is the terrain's own (batch x, z span
        // world x, y), so that every instance bends the same way.
        let mesh_wind_ws = (m * vec4<f32>(w / amp, 0.0)).xyz;
        var wind_dir_ws = normalize(mesh_wind_ws);
        if (world_is_z_up()) {
            wind_dir_ws = normalize(vec3<f32>(w.x, w.z, 0.0));
        }
        // A phase offset along the wind, so neighbours do not sway in step.
        let spatial = dot(pos_ws.xyz, wind_dir_ws) * 0.1;
        let sway = sin(U.wind_phase.x + spatial) * (1.0 - U.wind_phase.w) * amp;
        // 0.37 decorrelates gusts from the sway.
        let gust = sin(U.wind_phase.y + spatial * 0.37) * U.wind_phase.z;
        let displacement = (w / amp) * (sway + gust) * bend_weight;
        var disp_ws = (m * vec4<f32>(displacement, 0.0)).xyz;
        if (world_is_z_up()) {
            // Same length as in the mesh's frame, along the terrain heading.
            disp_ws = wind_dir_ws * ((sway + gust) * bend_weight * length(mesh_wind_ws));
        }
        if (setting(U.wind_bend_fade.w) > U.wind_bend_fade.z) {
            let d = length((U.view * pos_ws).xyz);
            disp_ws = disp_ws * (1.0 - smoothstep(U.wind_bend_fade.z, U.wind_bend_fade.w, d));
        }
        pos_ws = vec4<f32>(pos_ws.xyz + disp_ws, 1.0);
        // Bent faces lean with the wind; faces looking down do not.
        let tilt = length(disp_ws) * 0.3;
        let up_ws = normalize(in.i_m1.xyz);
        n_ws = normalize(n_ws + wind_dir_ws * tilt * max(dot(n_ws, up_ws), 0.0));
    }

    var out: VsOut;
    out.clip_position = U.proj * U.view * pos_ws;
    out.n_ws = n_ws;
    out.world_pos = pos_ws.xyz;
    return out;
}

// Shadows of swaying meshes stay still: no wind here. The renderer puts the
// light's matrices into view and proj for shadow draws.
@vertex
fn vs_shadow(in: VsIn) -> @builtin(position) vec4<f32> {
    let m = mat4x4<f32>(in.i_m0, in.i_m1, in.i_m2, in.i_m3);
    return U.proj * U.view * (m * vec4<f32>(in.position, 1.0));
}

fn load_height(coord: vec2<i32>, dims: vec2<i32>) -> f32 {
    let c = clamp(coord, vec2<i32>(0), dims - vec2<i32>(1));
    return textureLoad(height_tex, c, 0).r;
}

// World height above (positive) or below the terrain under the point: the
// horizontal plane is x, z (y up) or x, y (z up).
fn terrain_height_delta(world: vec3<f32>) -> f32 {
    let sb = T.world_to_uv_scale_bias;
    let z_up = world_is_z_up();
    let ground = select(world.xz, world.xy, z_up);
    let up = select(world.y, world.z, z_up);
    let uv = vec2<f32>(ground.x * sb.x + sb.z, ground.y * sb.y + sb.w);
    let dims = vec2<i32>(textureDimensions(height_tex, 0));
    let max_index = vec2<f32>(max(dims - vec2<i32>(1), vec2<i32>(1)));
    let coord = clamp(uv, vec2<f32>(0.0), vec2<f32>(1.0)) * max_index;
    let base = floor(coord);
    let f = fract(coord);
    let b = vec2<i32>(base);
    let h00 = load_height(b, dims);
    let h10 = load_height(b + vec2<i32>(1, 0), dims);
    let h01 = load_height(b + vec2<i32>(0, 1), dims);
    let h11 = load_height(b + vec2<i32>(1, 1), dims);
    let height = mix(mix(h00, h10, f.x), mix(h01, h11, f.x), f.y);
    let terrain_height = height * T.height_to_world.x + T.height_to_world.y;
    return up - terrain_height;
}

// 1 for fully lit.
fn shadow_visibility(world: vec3<f32>) -> f32 {
    let count = min(csm_uniforms.cascade_count, 4u);
    if (count == 0u) {
        return 1.0;
    }
    let depth = abs((U.view * vec4<f32>(world, 1.0)).z);
    var cascade = count - 1u;
    for (var c = 0u; c < count; c = c + 1u) {
        if (depth <= csm_uniforms.cascades[c].far_distance) {
            cascade = c;
            break;
        }
    }
    let p = csm_uniforms.cascades[cascade].light_view_proj * vec4<f32>(world, 1.0);
    if (abs(p.w) <= 1e-6) {
        return 1.0;
    }
    let ndc = p.xyz / p.w;
    let shadow_uv = vec2<f32>(ndc.x * 0.5 + 0.5, ndc.y * -0.5 + 0.5);
    if (any(shadow_uv < vec2<f32>(0.0)) || any(shadow_uv > vec2<f32>(1.0))) {
        return 1.0;
    }
    let reference = clamp(ndc.z - max(csm_uniforms.depth_bias, 0.0), 0.0, 1.0);
    if (csm_uniforms.pcf_kernel_size <= 1u) {
        return textureSampleCompareLevel(shadow_maps, shadow_sampler, shadow_uv, i32(cascade), reference);
    }
    // 3 x 3 whatever the configured kernel: scatter is small on screen.
    let texel = 1.0 / max(csm_uniforms.shadow_map_size, 1.0);
    var sum = 0.0;
    var taps = 0.0;
    for (var oy = -1; oy <= 1; oy = oy + 1) {
        for (var ox = -1; ox <= 1; ox = ox + 1) {
            let uv = shadow_uv + vec2<f32>(f32(ox), f32(oy)) * texel;
            if (all(uv >= vec2<f32>(0.0)) && all(uv <= vec2<f32>(1.0))) {
                sum = sum + textureSampleCompareLevel(shadow_maps, shadow_sampler, uv, i32(cascade), reference);
                taps = taps + 1.0;
            }
        }
    }
    return sum / max(taps, 1.0);
}

@fragment
fn fs_main(in: VsOut) -> @location(0) vec4<f32> {
    let n = normalize(in.n_ws);
    let l = normalize(U.light_dir_ws.xyz);
    let ndotl = max(dot(n, -l), 0.0);
    let intensity = max(U.light_dir_ws.w, 0.0);
    let base = U.color.rgb;

    let height_delta = terrain_height_delta(in.world_pos);
    var alpha = setting(U.color.a);
    if (setting(U.terrain_blend.x) > 0.5) {
        // Buried parts vanish; the fade completes at the fade distance.
        alpha = alpha * smoothstep(-max(U.terrain_blend.y, 1e-4), max(U.terrain_blend.z, 1e-4), height_delta);
    }
    if (alpha <= 1e-3) {
        discard;
    }

    // Full shadow keeps 20 % of the direct term; the ambient floor of 0.2
    // is never darkened.
    let visibility = shadow_visibility(in.world_pos);
    let direct = mix(0.20, 1.0, visibility);
    let lit = base * (0.2 + 0.7 * ndotl * intensity * direct);

    var contact = 0.0;
    if (setting(U.terrain_contact.x) > 0.5) {
        let proximity = 1.0 - smoothstep(0.0, max(U.terrain_contact.y, 1e-4), abs(height_delta));
        let vertical = select(n.y, n.z, world_is_z_up());
        let side = mix(1.0, saturate(1.0 - abs(vertical)), saturate(U.terrain_contact.w));
        contact = proximity * side * saturate(U.terrain_contact.z);
    }
    return vec4<f32>(lit * (1.0 - contact), alpha);
}
