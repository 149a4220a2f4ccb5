// One cosine-distributed ray per working cell, marched in view space from
// the surface of its pixel; where it passes behind the depth the pyramid
// holds, it has hit what the previous frame showed there. The pyramid holds
// linear view depth, the same convention as the G-buffer depth the ray
// starts from; without a pyramid the G-buffer depth itself is bound.

@group(0) @binding(0) var depth_tex: texture_2d<f32>;
@group(0) @binding(1) var normal_tex: texture_2d<f32>;
@group(0) @binding(2) var depth_pyramid: texture_2d<f32>;
@group(0) @binding(3) var hit_out: texture_storage_2d<rgba16float, write>;
@group(0) @binding(4) var<uniform> settings: SsgiSettings;
@group(0) @binding(5) var<uniform> camera: CameraParams;

const TAU: f32 = 6.28318530718;
// How far behind the stored depth a ray point must lie to count as a hit,
// in pixel widths at the point's depth. The pyramid holds one depth a texel,
// taken at its centre; a ray point just above a receding surface can lie
// behind that centre's depth by what the surface recedes over part of a
// texel, which grows with the depth (a texel spans more of the surface
// there). A fixed bias, and above all one that counts points in front of
// the stored depth as hits, lets rays leaving a surface hit the surface
// they left.
const HIT_BIAS_TEXELS: f32 = 1.0;

// The view-space width of one pixel at depth 1.
fn pixel_footprint(size: vec2<u32>) -> f32 {
    let across = 2.0 / (f32(size.x) * abs(camera.proj_matrix[0][0]));
    let up = 2.0 / (f32(size.y) * abs(camera.proj_matrix[1][1]));
    return max(across, up);
}

// A number in [0, 1) that repeats for a pixel, seed and salt.
fn random(p: vec2<u32>, frame: u32, salt: u32) -> f32 {
    let n = (p.x * 1973u) ^ (p.y * 9277u) ^ ((frame + 1u) * 26699u) ^ (salt * 374761393u);
    return f32(hash_u32(n) & 0xFFFFFFu) / 16777216.0;
}

fn hemisphere_direction(h: vec3<f32>, u1: f32, u2: f32) -> vec3<f32> {
    let r = sqrt(u1);
    let phi = TAU * u2;
    let local = vec3<f32>(r * cos(phi), r * sin(phi), sqrt(1.0 - u1));
    var tangent = cross(vec3<f32>(0.0, 1.0, 0.0), h);
    if (all(abs(tangent) < vec3<f32>(0.001))) {
        tangent = cross(vec3<f32>(1.0, 0.0, 0.0), h);
    }
    tangent = normalize(tangent);
    let bitangent = cross(h, tangent);
    return normalize(local.x * tangent + local.y * bitangent + local.z * h);
}

// The texel of a level under a screen position.
fn texel_at(uv: vec2<f32>, level: u32) -> vec2<i32> {
    return texel_under(uv, textureDimensions(depth_pyramid, level));
}

// Whether a ray point at `ray_depth` seen at `uv` lies behind the surface
// by more than `bias`. A coarse level keeps the nearest depth of its
// footprint, so a point not that far behind it is not that far behind any
// pixel below and needs no closer look; otherwise the finest level decides. A depth of 0 is
// background: nothing to hit there, and at a coarse level it only says that
// the footprint reaches the background.
fn behind_surface(uv: vec2<f32>, ray_depth: f32, level: u32, bias: f32) -> bool {
    let coarse = textureLoad(depth_pyramid, texel_at(uv, level), i32(level)).r;
    if (coarse > 0.0 && ray_depth < coarse + bias) {
        return false;
    }
    let fine = textureLoad(depth_pyramid, texel_at(uv, 0u), 0).r;
    return fine > 0.0 && ray_depth >= fine + bias;
}

@compute @workgroup_size(8, 8, 1)
fn cs_trace(@builtin(global_invocation_id) id: vec3<u32>) {
    let cell = id.xy;
    if (any(cell >= textureDimensions(hit_out))) {
        return;
    }
    let p = cell_pixel(cell, settings.use_half_res);
    let size = textureDimensions(depth_tex);
    if (any(p >= size)) {
        return;
    }
    let depth = textureLoad(depth_tex, vec2<i32>(p), 0).r;
    if (depth <= 0.0) {
        textureStore(hit_out, vec2<i32>(cell), vec4<f32>(0.0));
        return;
    }
    let uv = pixel_uv(p, size);
    let origin = view_position_from(camera.inv_proj_matrix, uv, depth);
    let n = decode_normal(textureLoad(normal_tex, vec2<i32>(p), 0));
    let to_camera = normalize(-origin);
    // Rays leave on the side of the surface the camera sees.
    let h = select(n, -n, dot(n, to_camera) < 0.0);
    let direction = hemisphere_direction(h, random(p, settings.frame_index, 0u), random(p, settings.frame_index, 1u));

    if (settings.num_steps == 0u || settings.radius <= 0.0) {
        textureStore(hit_out, vec2<i32>(cell), vec4<f32>(0.0));
        return;
    }
    let step_length = max(settings.step_size, settings.radius / f32(max(settings.num_steps, 1u)));
    let levels = textureNumLevels(depth_pyramid);
    let longest_side = f32(max(size.x, size.y));
    let footprint = pixel_footprint(size);
    var hit_uv = uv;
    var travelled = 0.0;
    var mask = 0.0;
    for (var i = 1u; i <= settings.num_steps; i = i + 1u) {
        let t = f32(i) * step_length;
        if (t > settings.radius) {
            break;
        }
        let sample_point = origin + direction * t;
        let point_uv = project_to_screen(camera.proj_matrix, sample_point);
        if (!on_screen(point_uv)) {
            break;
        }
        travelled = t;
        let reach = max((t / settings.radius) * longest_side, 1.0);
        let level = u32(clamp(floor(log2(reach)), 0.0, f32(levels - 1u)));
        let ray_depth = -sample_point.z;
        let bias = HIT_BIAS_TEXELS * footprint * ray_depth;
        if (behind_surface(point_uv, ray_depth, level, bias)) {
            hit_uv = point_uv;
            mask = 1.0;
            break;
        }
    }
    textureStore(hit_out, vec2<i32>(cell), vec4<f32>(hit_uv, travelled, mask));
}
