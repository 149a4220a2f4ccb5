// One mirror ray a pixel, marched through the linear depth in view space;
// a crossing between two samples is refined by bisection. Writes the hit's
// screen position, the share of the march used and the hit mask, and counts
// rays, hits, steps and misses.

@group(0) @binding(0) var depth_tex: texture_2d<f32>;
@group(0) @binding(1) var normal_tex: texture_2d<f32>;
@group(0) @binding(2) var hit_out: texture_storage_2d<rgba16float, write>;
@group(0) @binding(3) var<uniform> settings: SsrSettings;
@group(0) @binding(4) var<uniform> camera: CameraParams;
@group(0) @binding(5) var<storage, read_write> counters: SsrCounters;

const BISECTIONS: u32 = 5u;

struct DepthSample {
    valid: bool,  // on screen, in front of the camera and over geometry
    uv: vec2<f32>,
    diff: f32,    // scene depth minus ray depth: > 0 while the ray is in front
    ray_depth: f32,
};

fn sample_along(origin: vec3<f32>, r: vec3<f32>, t: f32, size: vec2<u32>) -> DepthSample {
    let s = origin + r * t;
    let uv = project_to_screen(camera.proj_matrix, s);
    var out = DepthSample(false, uv, 0.0, -s.z);
    if (s.z >= -0.001 || !on_screen(uv)) {
        return out;
    }
    let scene_depth = textureLoad(depth_tex, texel_under(uv, size), 0).r;
    if (scene_depth <= 0.0) {
        return out;
    }
    out.valid = true;
    out.diff = scene_depth - out.ray_depth;
    return out;
}

@compute @workgroup_size(8, 8, 1)
fn cs_trace(@builtin(global_invocation_id) id: vec3<u32>) {
    let size = textureDimensions(depth_tex);
    let pixel = id.xy;
    if (any(pixel >= size)) {
        return;
    }
    let depth = textureLoad(depth_tex, vec2<i32>(pixel), 0).r;
    if (depth <= 0.0) {
        textureStore(hit_out, vec2<i32>(pixel), vec4<f32>(0.0));
        return;
    }
    atomicAdd(&counters.rays, 1u);
    let uv = pixel_uv(pixel, size);
    let stored = textureLoad(normal_tex, vec2<i32>(pixel), 0);
    let n = decode_normal(stored);
    let roughness = clamp(stored.w, 0.0, 1.0);
    let surface = view_position_from(camera.inv_proj_matrix, uv, depth);
    let lift = (settings.thickness * 0.35 + 0.0015) + 0.25 * (settings.inv_resolution.x + settings.inv_resolution.y);
    let origin = surface + n * lift;
    let r = mirror_direction(origin, n);
    // Towards the camera: nothing in the depth buffer can be hit.
    if (r.z >= -0.05) {
        textureStore(hit_out, vec2<i32>(pixel), vec4<f32>(0.0));
        atomicAdd(&counters.misses, 1u);
        atomicAdd(&counters.total_steps, 1u);
        return;
    }

    let steps = max(settings.max_steps, 1u);
    let c = clamp(abs(dot(n, r)), 0.0, 1.0);
    let reach = settings.max_distance * mix(1.4, 1.0, c);
    let base_step = reach / f32(steps);
    let step = max(base_step * mix(0.35, 1.15, c), 0.01);
    let thickness = (settings.thickness + 0.0025) * mix(1.0, 2.25, 1.0 - c) * mix(0.9, 1.6, roughness);

    var t = min(reach, max(0.35 * thickness, 0.35 * base_step) + 0.001);
    var hit_uv = uv;
    var mask = 0.0;
    var steps_used = 0u;
    var has_previous = false;
    var previous_t = 0.0;
    var previous_diff = 0.0;
    for (var i = 0u; i < steps; i = i + 1u) {
        let s = origin + r * t;
        let s_uv = project_to_screen(camera.proj_matrix, s);
        if (s.z >= -0.001 || !on_screen(s_uv)) {
            steps_used = i + 1u;
            break;
        }
        let here = sample_along(origin, r, t, size);
        if (!here.valid) {
            // Background: nothing to hit, the last sample stays.
            t = t + step;
            continue;
        }
        let tolerance = thickness + 0.015 * here.ray_depth + 0.001 * reach;
        var found = abs(here.diff) <= tolerance;
        var found_uv = here.uv;
        if (!found && has_previous && (here.diff > 0.0) != (previous_diff > 0.0)) {
            var near_t = select(t, previous_t, previous_diff > 0.0);
            var far_t = select(previous_t, t, previous_diff > 0.0);
            for (var k = 0u; k < BISECTIONS; k = k + 1u) {
                let mid_t = 0.5 * (near_t + far_t);
                let mid = sample_along(origin, r, mid_t, size);
                if (!mid.valid) {
                    far_t = mid_t;
                    continue;
                }
                if (abs(mid.diff) <= thickness + 0.015 * mid.ray_depth + 0.001 * reach) {
                    found = true;
                    found_uv = mid.uv;
                    break;
                }
                if (mid.diff > 0.0) {
                    near_t = mid_t;
                } else {
                    far_t = mid_t;
                }
            }
        }
        if (found) {
            hit_uv = found_uv;
            mask = 1.0;
            steps_used = i + 1u;
            atomicAdd(&counters.hits, 1u);
            atomicAdd(&counters.total_steps, steps_used);
            break;
        }
        has_previous = true;
        previous_t = t;
        previous_diff = here.diff;
        t = t + step * mix(0.85, 1.15, clamp(here.ray_depth / max(reach, 0.001), 0.0, 1.0));
        if (t > reach) {
            steps_used = i + 1u;
            break;
        }
    }

    // A grazing ray that found nothing takes what lies a little above the
    // surface along it, so glancing reflections do not drop out.
    if (mask == 0.0 && 1.0 - c > 0.75) {
        let rescue = origin + normalize(r + 0.35 * n) * (0.3 * reach);
        let rescue_uv = project_to_screen(camera.proj_matrix, rescue);
        if (rescue.z < -0.001 && on_screen(rescue_uv)) {
            hit_uv = rescue_uv;
            mask = 1.0;
            if (steps_used == 0u) {
                steps_used = steps;
            }
            atomicAdd(&counters.hits, 1u);
            atomicAdd(&counters.total_steps, steps_used);
        }
    }
    if (mask == 0.0) {
        atomicAdd(&counters.misses, 1u);
        if (steps_used == 0u) {
            steps_used = steps;
        }
        atomicAdd(&counters.total_steps, steps_used);
    }
    let used = select(0.0, f32(steps_used) / f32(steps), mask > 0.0);
    textureStore(hit_out, vec2<i32>(pixel), vec4<f32>(hit_uv, used, mask));
}
