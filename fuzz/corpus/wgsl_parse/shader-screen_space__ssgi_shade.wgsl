// The radiance a working cell's ray brings back: what the previous frame
// showed where it hit, else the environment's colour in the direction of
// the surface normal, both times the surface's albedo for the fallback.

@group(0) @binding(0) var previous_colour: texture_2d<f32>;
@group(0) @binding(1) var linear_sampler: sampler;
@group(0) @binding(2) var env_cube: texture_cube<f32>;
@group(0) @binding(3) var env_sampler: sampler;
@group(0) @binding(4) var hit_tex: texture_2d<f32>;
@group(0) @binding(5) var radiance_out: texture_storage_2d<rgba16float, write>;
@group(0) @binding(6) var<uniform> settings: SsgiSettings;
@group(0) @binding(7) var<uniform> camera: CameraParams;
@group(0) @binding(8) var normal_tex: texture_2d<f32>;
@group(0) @binding(9) var albedo_tex: texture_2d<f32>;

@compute @workgroup_size(8, 8, 1)
fn cs_shade(@builtin(global_invocation_id) id: vec3<u32>) {
    let cell = id.xy;
    if (any(cell >= textureDimensions(radiance_out))) {
        return;
    }
    let p = cell_pixel(cell, settings.use_half_res);
    if (any(p >= textureDimensions(normal_tex))) {
        return;
    }
    let n = decode_normal(textureLoad(normal_tex, vec2<i32>(p), 0));
    let world_normal = normalize((camera.inv_view_matrix * vec4<f32>(n, 0.0)).xyz);
    let albedo = textureLoad(albedo_tex, vec2<i32>(p), 0).rgb;
    let fallback = textureSampleLevel(env_cube, env_sampler, world_normal, 0.0).rgb * albedo;
    // Tracing off: the environment alone, at its own strength.
    if (settings.num_steps == 0u) {
        textureStore(radiance_out, vec2<i32>(cell), vec4<f32>(fallback, 1.0));
        return;
    }
    let hit = textureLoad(hit_tex, vec2<i32>(cell), 0);
    let seen = textureSampleLevel(previous_colour, linear_sampler, clamp(hit.xy, vec2<f32>(0.0), vec2<f32>(1.0)), 0.0).rgb;
    let indirect = mix(fallback, seen, select(0.0, 1.0, hit.w >= 0.5));
    textureStore(radiance_out, vec2<i32>(cell), vec4<f32>(indirect * settings.intensity, 1.0));
}
