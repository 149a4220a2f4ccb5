// src/shaders/terrain/aerial_table_fill.wgsl
// Fills the aerial-perspective table of a frame (axes: aerial_table.wgsl):
// one invocation a direction and length, marching the segment as the
// atmosphere core does and storing its transmittance and its two phase-free
// in-scatter sums in the table's three blocks. Reads the frame's terrain
// block (camera and sun) and fog block (planet and air) as the terrain
// program does, so that the table answers exactly the program's questions.
// Assembled behind the determinism include, the atmosphere core, the fog
// block and the table's axes.

// The leading members of the terrain program's group-0 block.
struct AerialTerrainBlock {
    view: mat4x4<f32>,
    proj: mat4x4<f32>,
    sun_exposure: vec4<f32>,  // direction towards the sun, intensity
}

@group(0) @binding(0) var<uniform> u_terrain: AerialTerrainBlock;
@group(0) @binding(1) var<uniform> u_fog: FogUniforms;
@group(0) @binding(2) var aerial_out: texture_storage_3d<rgba16float, write>;

// The eye in world space, from the view matrix as the terrain program finds it.
fn aerial_camera_position() -> vec3<f32> {
    let v = u_terrain.view;
    let r = mat3x3<f32>(v[0].xyz, v[1].xyz, v[2].xyz);
    return -(transpose(r) * v[3].xyz);
}

fn aerial_axis_param(index: u32, size: u32) -> f32 {
    return det_div(f32(index), f32(size - 1u));
}

@compute @workgroup_size(4, 4, 4)
fn cs_fill_aerial_table(@builtin(global_invocation_id) id: vec3<u32>) {
    _ = det_seed(f32(id.x));
    if (id.x >= AERIAL_AZIMUTH_SIZE || id.y >= AERIAL_ELEVATION_SIZE || id.z >= AERIAL_DISTANCE_SIZE) {
        return;
    }
    let sun_dir = aerial_sun_direction(u_terrain.sun_exposure.xyz);
    let view_dir = aerial_view_direction(aerial_axis_param(id.x, AERIAL_AZIMUTH_SIZE),
                                         aerial_axis_param(id.y, AERIAL_ELEVATION_SIZE), sun_dir);
    let distance = aerial_distance(aerial_axis_param(id.z, AERIAL_DISTANCE_SIZE));
    let sums = atmo_scattering_sums(aerial_origin(aerial_camera_position()), view_dir, sun_dir, distance,
                                    aerial_atmosphere(u_fog));
    let block = vec3<i32>(0, 0, i32(AERIAL_DISTANCE_SIZE));
    let texel = vec3<i32>(id);
    textureStore(aerial_out, texel, vec4<f32>(sums.transmittance, 1.0));
    textureStore(aerial_out, texel + block, vec4<f32>(det_barrier3(sums.rayleigh * AERIAL_SCATTER_SCALE), 1.0));
    textureStore(aerial_out, texel + block * 2, vec4<f32>(det_barrier3(sums.mie * AERIAL_SCATTER_SCALE), 1.0));
}
