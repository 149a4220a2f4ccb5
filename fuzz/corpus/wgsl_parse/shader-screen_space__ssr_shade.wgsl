// Shades a hit: the scene colour where the ray landed, weighted by Fresnel,
// by the surface's smoothness and by fades that hide the march's weak
// spots (the screen edge, lone hits among misses, depth discontinuities).

@group(0) @binding(0) var scene_colour: texture_2d<f32>;
@group(0) @binding(1) var linear_sampler: sampler;
@group(0) @binding(2) var hit_tex: texture_2d<f32>;
@group(0) @binding(3) var normal_tex: texture_2d<f32>;
@group(0) @binding(4) var material_tex: texture_2d<f32>;
@group(0) @binding(5) var depth_tex: texture_2d<f32>;
@group(0) @binding(6) var spec_out: texture_storage_2d<rgba16float, write>;
@group(0) @binding(7) var<uniform> settings: SsrSettings;
@group(0) @binding(8) var<uniform> camera: CameraParams;

@compute @workgroup_size(8, 8, 1)
fn cs_shade(@builtin(global_invocation_id) id: vec3<u32>) {
    let size = textureDimensions(depth_tex);
    let pixel = vec2<i32>(id.xy);
    if (any(id.xy >= size)) {
        return;
    }
    let hit = textureLoad(hit_tex, pixel, 0);
    let depth = textureLoad(depth_tex, pixel, 0).r;
    if (hit.w < 0.5 || depth <= 0.0) {
        textureStore(spec_out, pixel, vec4<f32>(0.0));
        return;
    }
    let seen = textureSampleLevel(scene_colour, linear_sampler, hit.xy, 0.0).rgb;
    let material = textureLoad(material_tex, pixel, 0);
    let metallic = clamp(material.a, 0.0, 1.0);
    let f0 = mix(vec3<f32>(0.04), material.rgb, metallic);
    let uv = pixel_uv(id.xy, size);
    let stored = textureLoad(normal_tex, pixel, 0);
    let n = decode_normal(stored);
    let roughness = clamp(stored.w, 0.0, 1.0);
    let to_camera = normalize(-view_position_from(camera.inv_proj_matrix, uv, depth));
    let fresnel = f0 + (vec3<f32>(1.0) - f0) * pow(clamp(1.0 - max(dot(n, to_camera), 0.0), 0.0, 1.0), 5.0);

    let cone = pow(max(1.0 - roughness, 0.0), 2.0);
    let edge = min(min(uv.x, 1.0 - uv.x), min(uv.y, 1.0 - uv.y));
    let screen_fade = sqrt(smoothstep(0.0, 0.04, edge));

    let last = vec2<i32>(size) - 1;
    let offsets = array<vec2<i32>, 4>(vec2<i32>(1, 0), vec2<i32>(-1, 0), vec2<i32>(0, -1), vec2<i32>(0, 1));
    var neighbour_hits = 0.0;
    var depth_step = 0.0;
    for (var k = 0; k < 4; k = k + 1) {
        let q = clamp(pixel + offsets[k], vec2<i32>(0), last);
        neighbour_hits = neighbour_hits + textureLoad(hit_tex, q, 0).w;
        depth_step = max(depth_step, abs(depth - textureLoad(depth_tex, q, 0).r));
    }
    let miss_share = clamp(1.0 - 0.25 * neighbour_hits, 0.0, 1.0);
    let local_fade = mix(0.35, 1.0, 1.0 - miss_share);
    let depth_weight = mix(0.4, 1.0, 1.0 - smoothstep(0.02, 0.08, depth_step));

    let weight = cone * screen_fade * local_fade * depth_weight;
    textureStore(spec_out, pixel, vec4<f32>(seen * fresnel * weight * settings.intensity, weight));
}
