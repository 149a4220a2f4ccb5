// Fills what the march missed from the environment cube, along the mirror
// ray (the view ray itself over the background), blurrier for rougher
// surfaces. Hits keep their shaded colour with alpha 1; misses get alpha 0.

@group(0) @binding(0) var spec_tex: texture_2d<f32>;
@group(0) @binding(1) var hit_tex: texture_2d<f32>;
@group(0) @binding(2) var depth_tex: texture_2d<f32>;
@group(0) @binding(3) var normal_tex: texture_2d<f32>;
@group(0) @binding(4) var env_cube: texture_cube<f32>;
@group(0) @binding(5) var env_sampler: sampler;
@group(0) @binding(6) var final_out: texture_storage_2d<rgba16float, write>;
@group(0) @binding(7) var<uniform> settings: SsrSettings;
@group(0) @binding(8) var<uniform> camera: CameraParams;
@group(0) @binding(9) var<storage, read_write> counters: SsrCounters;

// The least a miss shows, so that a black environment still reads as lit.
const MISS_FLOOR: f32 = 2.0 / 255.0;

@compute @workgroup_size(8, 8, 1)
fn cs_fallback(@builtin(global_invocation_id) id: vec3<u32>) {
    let size = textureDimensions(depth_tex);
    let pixel = vec2<i32>(id.xy);
    if (any(id.xy >= size)) {
        return;
    }
    if (textureLoad(hit_tex, pixel, 0).w >= 0.5) {
        textureStore(final_out, pixel, vec4<f32>(textureLoad(spec_tex, pixel, 0).rgb, 1.0));
        return;
    }
    let uv = pixel_uv(id.xy, size);
    let depth = textureLoad(depth_tex, pixel, 0).r;
    let stored = textureLoad(normal_tex, pixel, 0);
    var r: vec3<f32>;
    if (depth <= 0.0) {
        r = normalize(view_position_from(camera.inv_proj_matrix, uv, 1.0));
    } else {
        r = mirror_direction(view_position_from(camera.inv_proj_matrix, uv, depth), decode_normal(stored));
    }
    let world = normalize((camera.inv_view_matrix * vec4<f32>(r, 0.0)).xyz);
    let level = clamp(stored.w, 0.0, 1.0) * max(f32(textureNumLevels(env_cube)) - 1.0, 0.0);
    let colour = max(textureSampleLevel(env_cube, env_sampler, world, level).rgb * settings.intensity,
                     vec3<f32>(MISS_FLOOR));
    textureStore(final_out, pixel, vec4<f32>(colour, 0.0));
    atomicAdd(&counters.miss_ibl_samples, 1u);
}
