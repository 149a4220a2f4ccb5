// The hybrid kernel's terrain lane and terrain entry points: the terrain
// bindings of group 2 with their records, and the terrain queries the
// traversal calls. The heightfield march and the terrain passes are not
// written yet: the terrain lane never hits, and the terrain entry points
// return after their bounds check.
#include "hybrid_traversal.wgsl"

// Six rows of four values, as the host writes them.
struct TerrainPtUniforms {
    origin_spacing: vec4<f32>,
    h_params: vec4<f32>,
    albedo_pad: vec4<f32>,
    dims: vec4<u32>,
    // x pyramid levels, y flags (bit 0: terrain present), z/w environment size.
    mips: vec4<u32>,
    extra: vec4<u32>,
}

struct EarthCurvatureUniforms {
    inv_two_r_prime: f32,
    _pad0: f32,
    ray_origin_geodetic: vec2<f32>,
    enabled: u32,
    _pad1: u32,
}

// One pixel's running statistics (48 bytes).
struct TerrainStatistics {
    x: f32,
    y: f32,
    overflow: u32,
    trace_error: u32,
    primary: vec4<u32>,
    shadow: vec4<u32>,
}

struct RestirLightSample {
    position: vec3<f32>,
    light_index: u32,
    direction: vec3<f32>,
    intensity: f32,
    light_type: u32,
    params: vec3<f32>,
}

// One pixel's light reservoir (80 bytes), as the reuse passes keep it.
struct RestirReservoir {
    sample: RestirLightSample,
    w_sum: f32,
    m: u32,
    weight: f32,
    target_pdf: f32,
}

@group(2) @binding(1) var terrain_height_tex: texture_2d<f32>;
@group(2) @binding(2) var terrain_minmax_tex: texture_2d<f32>;
@group(2) @binding(3) var<uniform> terrain: TerrainPtUniforms;
@group(2) @binding(4) var<storage, read_write> terrain_welford: array<TerrainStatistics>;
@group(2) @binding(5) var<storage, read_write> terrain_reservoirs_curr: array<RestirReservoir>;
@group(2) @binding(6) var terrain_env_tex: texture_2d<f32>;
@group(2) @binding(7) var<storage, read_write> terrain_reservoirs_prev: array<RestirReservoir>;
@group(2) @binding(8) var<storage, read_write> terrain_gbuffer_nr: array<vec4<f32>>;
@group(2) @binding(9) var<storage, read_write> terrain_gbuffer_pos: array<vec4<f32>>;
@group(2) @binding(10) var<uniform> earth_curvature: EarthCurvatureUniforms;
@group(2) @binding(16) var terrain_albedo_tex: texture_2d<f32>;

// The terrain hit below tmax; `any_hit` asks only whether there is one,
// `curvature` bends the ray with the earth's curvature.
fn intersect_terrain(ray: Ray, tmax: f32, any_hit: bool, curvature: bool) -> HybridHitResult {
    return hybrid_no_hit(tmax);
}

// The terrain's surface colour at a hit point.
fn terrain_albedo_at(point: vec3<f32>) -> vec3<f32> {
    return terrain.albedo_pad.xyz;
}

@compute @workgroup_size(8, 8, 1)
fn main_terrain(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x >= uniforms.width || gid.y >= uniforms.height) {
        return;
    }
}

@compute @workgroup_size(8, 8, 1)
fn main_terrain_gbuffer(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x >= uniforms.width || gid.y >= uniforms.height) {
        return;
    }
}

@compute @workgroup_size(8, 8, 1)
fn main_terrain_publish(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x >= uniforms.width || gid.y >= uniforms.height) {
        return;
    }
}
