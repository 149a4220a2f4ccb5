// Screen-space ambient occlusion of the raster scene, in three passes over
// the resolved targets: cs_ssao estimates how much of the hemisphere above
// each pixel nearby geometry blocks, cs_ssao_blur smooths that estimate
// between pixels of similar depth, and cs_ssao_composite darkens the colour
// by it. Depth is the linear view depth the terrain writes into the w
// channel of the normal target (0 where nothing was drawn); normals are
// world-space and are turned into view space with the camera's view matrix.
// The camera block comes from screen_camera.wgsl and the settings block from
// ssao_settings.wgsl, both joined before this file.

const PI: f32 = 3.14159265359;
const TWO_PI: f32 = 6.28318530718;

// cs_ssao
@group(0) @binding(0) var normal_depth: texture_2d<f32>;
@group(0) @binding(1) var noise_texture: texture_2d<f32>;  // bound for the layout; the rotation is hashed
@group(0) @binding(2) var output_ao: texture_storage_2d<r32float, write>;
@group(0) @binding(3) var<uniform> settings: SsaoSettings;
@group(0) @binding(4) var<uniform> camera: CameraParams;

fn view_position(uv: vec2<f32>, depth: f32) -> vec3<f32> {
    let ndc = vec2<f32>(2.0 * uv.x - 1.0, 2.0 * (1.0 - uv.y) - 1.0);
    return vec3<f32>(ndc.x / camera.proj_matrix[0][0] * depth, ndc.y / camera.proj_matrix[1][1] * depth, -depth);
}

fn gradient_noise(q: vec2<u32>) -> f32 {
    return fract(52.9829189 * fract(0.06711056 * f32(q.x) + 0.00583715 * f32(q.y)));
}

@compute @workgroup_size(8, 8, 1)
fn cs_ssao(@builtin(global_invocation_id) id: vec3<u32>) {
    let dims = textureDimensions(normal_depth);
    if (id.x >= dims.x || id.y >= dims.y) {
        return;
    }
    let pixel = vec2<i32>(id.xy);
    let texel = textureLoad(normal_depth, pixel, 0);
    let depth = texel.w;
    if (depth <= 1e-6) {
        textureStore(output_ao, pixel, vec4<f32>(1.0, 0.0, 0.0, 0.0));
        return;
    }
    let uv = (vec2<f32>(id.xy) + 0.5) / vec2<f32>(dims);
    let position = view_position(uv, depth);
    let world_normal = normalize(texel.xyz * 2.0 - 1.0);
    let n = normalize((camera.view_matrix * vec4<f32>(world_normal, 0.0)).xyz);

    let frame = settings.frame_index;
    let jittered = id.xy + vec2<u32>(frame, frame * 1664525u);
    let rotation = gradient_noise(jittered) * TWO_PI;
    var up = vec3<f32>(0.0, 1.0, 0.0);
    if (abs(n.y) >= 0.99) {
        up = vec3<f32>(0.0, 0.0, 1.0);
    }
    let t = normalize(cross(up, n));
    let b = cross(n, t);

    let count = max(settings.num_samples, 1u);
    var occlusion = 0.0;
    for (var i = 0u; i < count; i = i + 1u) {
        let a = (f32(i) + 0.5) / f32(count);
        let angle = a * 4.0 * TWO_PI + rotation;
        let local = vec3<f32>(cos(angle) * sqrt(a), sin(angle) * sqrt(a), sqrt(1.0 - a));
        let sample_point = position + (t * local.x + b * local.y + n * local.z) * settings.radius;
        let clip = camera.proj_matrix * vec4<f32>(sample_point, 1.0);
        if (clip.w <= 0.0) {
            continue;
        }
        let sample_uv = vec2<f32>(clip.x / clip.w * 0.5 + 0.5, 1.0 - (clip.y / clip.w * 0.5 + 0.5));
        if (any(sample_uv < vec2<f32>(0.0)) || any(sample_uv > vec2<f32>(1.0))) {
            continue;
        }
        let at = min(vec2<i32>(sample_uv * vec2<f32>(dims)), vec2<i32>(dims) - 1);
        let scene_depth = textureLoad(normal_depth, at, 0).w;
        if (scene_depth <= 1e-6) {
            continue;
        }
        let scene_point = view_position(sample_uv, scene_depth);
        let range = smoothstep(0.0, 1.0, settings.radius / max(distance(scene_point, position), 1e-4));
        let sample_depth = -sample_point.z;
        let bias = settings.bias + 0.5 * sample_depth / max(settings.proj_scale, 1e-4);
        // Blocked when the visible surface there lies in front of the sample.
        if (scene_depth + bias < sample_depth) {
            occlusion = occlusion + range;
        }
    }
    let ao = clamp(1.0 - clamp(occlusion / f32(count) * settings.intensity, 0.0, 1.0), settings.ao_min, 1.0);
    textureStore(output_ao, pixel, vec4<f32>(ao, 0.0, 0.0, 0.0));
}

// cs_ssao_blur: a 7 x 7 bilateral filter; only pixels of nearly the same
// depth are averaged, so occlusion does not bleed across silhouettes.
@group(0) @binding(0) var blur_input: texture_2d<f32>;
@group(0) @binding(1) var blur_depth: texture_2d<f32>;
@group(0) @binding(2) var blur_output: texture_storage_2d<r32float, write>;
@group(0) @binding(3) var<uniform> blur_settings: SsaoSettings;

@compute @workgroup_size(8, 8, 1)
fn cs_ssao_blur(@builtin(global_invocation_id) id: vec3<u32>) {
    let dims = vec2<i32>(textureDimensions(blur_input));
    let centre = vec2<i32>(id.xy);
    if (centre.x >= dims.x || centre.y >= dims.y) {
        return;
    }
    let centre_depth = textureLoad(blur_depth, centre, 0).w;
    var sum = textureLoad(blur_input, centre, 0).r;
    var total = 1.0;
    for (var dy = -3; dy <= 3; dy = dy + 1) {
        for (var dx = -3; dx <= 3; dx = dx + 1) {
            let p = centre + vec2<i32>(dx, dy);
            if ((dx == 0 && dy == 0) || p.x < 0 || p.y < 0 || p.x >= dims.x || p.y >= dims.y) {
                continue;
            }
            let delta = textureLoad(blur_depth, p, 0).w - centre_depth;
            let w = exp(-(delta * delta) / (2.0 * 0.01 * 0.01));
            sum = sum + textureLoad(blur_input, p, 0).r * w;
            total = total + w;
        }
    }
    textureStore(blur_output, centre, vec4<f32>(sum / total, 0.0, 0.0, 0.0));
}

// cs_ssao_composite: the colour darkened by the occlusion, read from a copy
// of the colour target and written back into it. The occlusion already
// carries the intensity, so it scales the colour as it is.
@group(0) @binding(0) var color_input: texture_2d<f32>;
@group(0) @binding(1) var composite_output: texture_storage_2d<rgba8unorm, write>;
@group(0) @binding(2) var ao_input: texture_2d<f32>;

@compute @workgroup_size(8, 8, 1)
fn cs_ssao_composite(@builtin(global_invocation_id) id: vec3<u32>) {
    let dims = textureDimensions(color_input);
    if (id.x >= dims.x || id.y >= dims.y) {
        return;
    }
    let pixel = vec2<i32>(id.xy);
    let colour = textureLoad(color_input, pixel, 0);
    let ao = textureLoad(ao_input, pixel, 0).r;
    textureStore(composite_output, pixel, vec4<f32>(colour.rgb * clamp(ao, 0.0, 1.0), colour.a));
}
