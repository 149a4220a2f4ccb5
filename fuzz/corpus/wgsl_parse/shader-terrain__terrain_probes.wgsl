// src/shaders/terrain/terrain_probes.wgsl
// Irradiance probes (second-order spherical harmonics on a horizontal grid)
// and reflection probes (one cubemap per probe, stored as six layers of a
// 2D array) of the terrain. The grid records and the blend rule are shared
// by both kinds; the bindings themselves belong to the terrain program's
// material-layer group, which declares `u_probe_grid`, `probe_data`,
// `u_reflection_grid`, `reflection_probes` and `reflection_probe_sampler`,
// and reads the two grid records through its steered copies.

struct ProbeGridUniforms {
    grid_origin: vec4<f32>,   // origin x, origin y, height offset, enabled
    grid_params: vec4<f32>,   // spacing x, spacing y, count x, count y
    blend_params: vec4<f32>,  // edge blend x, edge blend y, strength, probe count
}

struct GpuProbeData {
    sh_r_01: vec4<f32>,
    sh_r_23: vec4<f32>,
    sh_r_4: vec4<f32>,
    sh_g_01: vec4<f32>,
    sh_g_23: vec4<f32>,
    sh_g_4: vec4<f32>,
    sh_b_01: vec4<f32>,
    sh_b_23: vec4<f32>,
    sh_b_4: vec4<f32>,
}

struct ReflectionProbeGridUniforms {
    grid_origin: vec4<f32>,
    grid_params: vec4<f32>,
    blend_params: vec4<f32>,
    scene_bounds_min: vec4<f32>,  // xyz, face resolution
    scene_bounds_max: vec4<f32>,  // xyz, mip count
}

// The four probes around a point and their bilinear weights, with the
// grid's edge fade in `weight`.
struct ProbeBlend {
    indices: vec4<u32>,
    weights: vec4<f32>,
    weight: f32,
}

struct ProbeAxis {
    i0: u32,
    i1: u32,
    fraction: f32,
    weight: f32,
}

fn probe_axis(g: f32, n: u32, spacing: f32, blend_distance: f32) -> ProbeAxis {
    if (n <= 1u) {
        return ProbeAxis(0u, 0u, 0.0, 1.0);
    }
    let last = f32(n - 1u);
    let c = clamp(g, 0.0, last);
    let i0 = min(u32(floor(c)), n - 1u);
    var fraction = 0.0;
    if (i0 < n - 1u) {
        fraction = fract(c);
    }
    let edge = clamp(det_div(det_barrier(min(g, last - g) * spacing), max(blend_distance, 1e-6)), 0.0, 1.0);
    return ProbeAxis(i0, min(i0 + 1u, n - 1u), fraction, edge);
}

// Nothing (weight 0) when the grid is off or has no probes.
fn probe_blend(grid: ProbeGridUniforms, p: vec2<f32>) -> ProbeBlend {
    let nx = u32(max(grid.grid_params.z, 0.0));
    let ny = u32(max(grid.grid_params.w, 0.0));
    if (grid.grid_origin.w < 0.5 || nx == 0u || ny == 0u) {
        return ProbeBlend(vec4<u32>(0u), vec4<f32>(0.0), 0.0);
    }
    let spacing = max(grid.grid_params.xy, vec2<f32>(1e-6));
    let g = det_div2(p - grid.grid_origin.xy, spacing);
    let ax = probe_axis(g.x, nx, spacing.x, grid.blend_params.x);
    let ay = probe_axis(g.y, ny, spacing.y, grid.blend_params.y);
    let indices = vec4<u32>(ay.i0 * nx + ax.i0, ay.i0 * nx + ax.i1, ay.i1 * nx + ax.i0, ay.i1 * nx + ax.i1);
    let wx = vec2<f32>(1.0 - ax.fraction, ax.fraction);
    let wy = vec2<f32>(1.0 - ay.fraction, ay.fraction);
    let weights = vec4<f32>(wx.x * wy.x, wx.y * wy.x, wx.x * wy.y, wx.y * wy.y);
    return ProbeBlend(indices, weights, min(ax.weight, ay.weight));
}

// The nine real SH basis functions of a unit direction.
fn probe_sh_basis(n: vec3<f32>) -> array<f32, 9> {
    return array<f32, 9>(
        0.282095,
        0.488603 * n.y,
        0.488603 * n.z,
        0.488603 * n.x,
        1.092548 * n.x * n.y,
        1.092548 * n.y * n.z,
        0.315392 * (3.0 * n.z * n.z - 1.0),
        1.092548 * n.x * n.z,
        0.546274 * (n.x * n.x - n.y * n.y));
}

fn probe_channel(c01: vec4<f32>, c23: vec4<f32>, c4: vec4<f32>, b: array<f32, 9>) -> f32 {
    return c01.x * b[0] + c01.y * b[1] + c01.z * b[2] + c01.w * b[3] + c23.x * b[4] + c23.y * b[5] +
        c23.z * b[6] + c23.w * b[7] + c4.x * b[8];
}

fn probe_irradiance_of(probe: GpuProbeData, n: vec3<f32>) -> vec3<f32> {
    let b = probe_sh_basis(n);
    return max(vec3<f32>(
        probe_channel(probe.sh_r_01, probe.sh_r_23, probe.sh_r_4, b),
        probe_channel(probe.sh_g_01, probe.sh_g_23, probe.sh_g_4, b),
        probe_channel(probe.sh_b_01, probe.sh_b_23, probe.sh_b_4, b)), vec3<f32>(0.0));
}

// Irradiance of the probe grid at a world point and normal: rgb, and in w
// the weight with which it replaces the environment's (0: no probes).
fn terrain_probe_irradiance(world: vec3<f32>, n: vec3<f32>) -> vec4<f32> {
    let grid = steered_probe_grid();
    let blend = probe_blend(grid, world.xy);
    if (blend.weight <= 0.0) {
        return vec4<f32>(0.0);
    }
    let count = arrayLength(&probe_data);
    var sum = vec3<f32>(0.0);
    for (var i = 0u; i < 4u; i = i + 1u) {
        let index = blend.indices[i];
        if (index < count) {
            sum = sum + probe_irradiance_of(probe_data[index], n) * blend.weights[i];
        }
    }
    return vec4<f32>(sum, clamp(blend.weight * grid.blend_params.z, 0.0, 1.0));
}

// The cube face and face coordinates of a direction (WebGPU face order).
fn probe_cube_face(d: vec3<f32>) -> vec3<f32> {
    let a = abs(d);
    if (a.x >= a.y && a.x >= a.z) {
        if (d.x > 0.0) {
            return vec3<f32>(0.0, -d.z / a.x, -d.y / a.x);
        }
        return vec3<f32>(1.0, d.z / a.x, -d.y / a.x);
    }
    if (a.y >= a.z) {
        if (d.y > 0.0) {
            return vec3<f32>(2.0, d.x / a.y, d.z / a.y);
        }
        return vec3<f32>(3.0, d.x / a.y, -d.z / a.y);
    }
    if (d.z > 0.0) {
        return vec3<f32>(4.0, d.x / a.z, -d.y / a.z);
    }
    return vec3<f32>(5.0, -d.x / a.z, -d.y / a.z);
}

// Specular radiance of the nearest reflection probes along direction r at
// mip `level`: rgb and the replacement weight in w.
fn terrain_reflection_probe(world: vec3<f32>, r: vec3<f32>, level: f32) -> vec4<f32> {
    let grid = steered_reflection_grid();
    let base = ProbeGridUniforms(grid.grid_origin, grid.grid_params, grid.blend_params);
    let blend = probe_blend(base, world.xy);
    if (blend.weight <= 0.0) {
        return vec4<f32>(0.0);
    }
    let face = probe_cube_face(r);
    let uv = face.yz * 0.5 + vec2<f32>(0.5);
    let layers = i32(textureNumLayers(reflection_probes));
    var sum = vec3<f32>(0.0);
    for (var i = 0u; i < 4u; i = i + 1u) {
        let layer = i32(blend.indices[i]) * 6 + i32(face.x);
        if (layer < layers) {
            sum = sum + textureSampleLevel(reflection_probes, reflection_probe_sampler, uv, layer, level).rgb *
                blend.weights[i];
        }
    }
    return vec4<f32>(sum, clamp(blend.weight * grid.blend_params.z, 0.0, 1.0));
}
