// src/shaders/terrain/aerial_table_fill.wgsl
// Fills the aerial-perspective table of a frame (axes: aerial_table.wgsl):
// one invocation a direction, which marches the segment of each length as
// the atmosphere core does and stores its transmittance and its two
// phase-free in-scatter sums in the table's three blocks. Every length
// that reaches the top of the atmosphere would march the same segment, up
// to the top, so the direction marches that one once and stores it for all
// of them (about a tenth of the table). Reads the frame's terrain block
// (camera and sun) and fog block (planet and air) as the terrain program
// does, so that the table answers exactly the program's questions.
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

// A workgroup holds directions along the azimuth: they share their
// elevation, so their segments reach the top at the same length, and the
// invocations that run side by side skip the same marches.
@compute @workgroup_size(8, 1, 1)
fn cs_fill_aerial_table(@builtin(global_invocation_id) id: vec3<u32>) {
    _ = det_seed(f32(id.x));
    if (id.x >= AERIAL_AZIMUTH_SIZE || id.y >= AERIAL_ELEVATION_SIZE) {
        return;
    }
    let sun_dir = aerial_sun_direction(u_terrain.sun_exposure.xyz);
    let view_dir = aerial_view_direction(aerial_axis_param(id.x, AERIAL_AZIMUTH_SIZE),
                                         aerial_axis_param(id.y, AERIAL_ELEVATION_SIZE), sun_dir);
    let origin = aerial_origin(aerial_camera_position());
    let medium = atmo_medium(aerial_atmosphere(u_fog));
    let top = atmo_distance_to_top(origin, view_dir, medium.params);
    let block = vec3<i32>(0, 0, i32(AERIAL_DISTANCE_SIZE));
    var through = AtmoScatteringSums(vec3<f32>(0.0), vec3<f32>(0.0), vec3<f32>(0.0));
    var through_marched = false;
    for (var z = 0u; z < AERIAL_DISTANCE_SIZE; z = z + 1u) {
        let reach = aerial_distance(aerial_axis_param(z, AERIAL_DISTANCE_SIZE));
        let reaches_top = reach >= top;
        var sums = through;
        if (!(reaches_top && through_marched)) {
            sums = atmo_scattering_sums(origin, view_dir, sun_dir, min(top, reach), medium);
            if (reaches_top) {
                through = sums;
                through_marched = true;
            }
        }
        let texel = vec3<i32>(i32(id.x), i32(id.y), i32(z));
        textureStore(aerial_out, texel, vec4<f32>(sums.transmittance, 1.0));
        textureStore(aerial_out, texel + block, vec4<f32>(det_barrier3(sums.rayleigh * AERIAL_SCATTER_SCALE), 1.0));
        textureStore(aerial_out, texel + block * 2, vec4<f32>(det_barrier3(sums.mie * AERIAL_SCATTER_SCALE), 1.0));
    }
}
