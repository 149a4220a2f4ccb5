// src/shaders/ibl/equirect.wgsl
// Equirectangular HDR image to the six faces of the environment cube.
// Assembled after the determinism include, whose det_ operations keep the
// result identical on every device, and the shared IBL include.


@group(0) @binding(1) var equirect_image: texture_2d<f32>;
@group(0) @binding(2) var equirect_sampler: sampler;
@group(0) @binding(3) var environment_faces: texture_storage_2d_array<rgba16float, write>;

@compute @workgroup_size(8, 8, 1)
fn cs_equirect_to_cubemap(@builtin(global_invocation_id) id: vec3<u32>) {
    det_seed(f32(id.x));
    if (id.z >= params.face_count || id.x >= params.env_size || id.y >= params.env_size) {
        return;
    }
    let d = cube_texel_direction(id.z, id.x, id.y, params.env_size);
    // Longitude wraps at u = 0 and 1 (the sampler repeats in u); v = 0 is
    // straight up, the image's top row.
    let u = fract(det_div(det_atan2(d.z, d.x), IBL_TWO_PI) + 0.5);
    let v = clamp(det_div(det_acos(clamp(d.y, -1.0, 1.0)), IBL_PI), 0.0, 1.0);
    let color = textureSampleLevel(equirect_image, equirect_sampler, vec2<f32>(u, v), 0.0);
    textureStore(environment_faces, vec2<u32>(id.x, id.y), id.z, color);
}
