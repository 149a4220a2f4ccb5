// B6 depth of field: each pixel is blurred by its thin-lens circle of
// confusion (CoC), in one gather pass or in two separable passes. The tap
// tables DOF_POISSON_16, DOF_POISSON_32 and DOF_HEXAGON are prepended by the
// host from its own copy.

struct DofUniforms {
    aperture: f32,
    focus_distance: f32,
    focal_length: f32,
    sensor_size: f32,
    blur_radius_scale: f32,
    max_blur_radius: f32,
    sample_count: u32,
    quality_level: u32,
    near_transition_range: f32,
    far_transition_range: f32,
    coc_bias: f32,
    bokeh_rotation: f32,
    screen_size: vec2<f32>,
    inv_screen_size: vec2<f32>,
    debug_mode: u32,
    show_coc: u32,
    tilt_pitch: f32,
    tilt_yaw: f32,
};

@group(0) @binding(0) var<uniform> dof: DofUniforms;
@group(0) @binding(1) var color_input: texture_2d<f32>;
// Depth holds the distance from the camera. A depth view binds here as an
// unfilterable float texture: it takes no filtering sampler, so it is read
// texel by texel, and every backend can load from it that way.
@group(0) @binding(2) var depth_input: texture_2d<f32>;
@group(0) @binding(3) var dof_sampler: sampler;
@group(0) @binding(4) var dof_output: texture_storage_2d<rgba16float, write>;

fn color_at(uv: vec2<f32>) -> vec4<f32> {
    return textureSampleLevel(color_input, dof_sampler, uv, 0.0);
}

fn depth_at(uv: vec2<f32>) -> f32 {
    let size = vec2<i32>(textureDimensions(depth_input));
    let texel = clamp(vec2<i32>(floor(uv * vec2<f32>(size))), vec2<i32>(0, 0), size - vec2<i32>(1, 1));
    return textureLoad(depth_input, texel, 0).r;
}

fn circle_of_confusion(depth: f32, focus: f32) -> f32 {
    let denominator = depth * (focus + dof.focal_length);
    if (denominator < 0.001) {
        return 0.0;
    }
    let coc = dof.aperture * dof.focal_length * abs(depth - focus) / denominator * dof.sensor_size
        * dof.blur_radius_scale + dof.coc_bias;
    return clamp(coc, 0.0, dof.max_blur_radius);
}

// The focus distance at uv: a tilted lens moves it across the frame.
fn focus_at(uv: vec2<f32>) -> f32 {
    if (abs(dof.tilt_pitch) <= 0.001 && abs(dof.tilt_yaw) <= 0.001) {
        return dof.focus_distance;
    }
    let c = (uv - vec2<f32>(0.5, 0.5)) * 2.0;
    let shift = c.y * tan(dof.tilt_pitch) + c.x * tan(dof.tilt_yaw);
    return max(dof.focus_distance + dof.focus_distance * shift * 0.5, 0.1);
}

fn rotated(offset: vec2<f32>) -> vec2<f32> {
    let c = cos(dof.bokeh_rotation);
    let s = sin(dof.bokeh_rotation);
    return vec2<f32>(offset.x * c - offset.y * s, offset.x * s + offset.y * c);
}

fn outside_unit(uv: vec2<f32>) -> bool {
    return uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0;
}

// Colour times weight in rgb, the weight in w. Taps across a depth step
// weigh little, so a sharp foreground does not bleed into the background.
fn gather_tap(uv: vec2<f32>, offset: vec2<f32>, radius: f32, centre_depth: f32) -> vec4<f32> {
    let tap = uv + rotated(offset) * radius * dof.inv_screen_size;
    if (outside_unit(tap)) {
        return vec4<f32>(0.0);
    }
    let weight = exp(-10.0 * abs(depth_at(tap) - centre_depth));
    return vec4<f32>(color_at(tap).rgb * weight, weight);
}

fn poisson_gather(uv: vec2<f32>, radius: f32, centre_depth: f32) -> vec4<f32> {
    let n = min(dof.sample_count, 32u);
    var sum = vec4<f32>(0.0);
    for (var i = 0u; i < n; i = i + 1u) {
        var offset: vec2<f32>;
        if (n <= 16u) {
            offset = DOF_POISSON_16[i];
        } else {
            offset = DOF_POISSON_32[i];
        }
        sum = sum + gather_tap(uv, offset, radius, centre_depth);
    }
    return sum;
}

fn hexagon_gather(uv: vec2<f32>, radius: f32, centre_depth: f32) -> vec4<f32> {
    let rings = max(1u, dof.quality_level + 1u);
    var sum = vec4<f32>(0.0);
    for (var r = 0u; r < rings; r = r + 1u) {
        let ring_radius = f32(r + 1u) / f32(rings);
        var first = 1u;
        if (r == 0u) {
            first = 0u;
        }
        for (var k = first; k < 7u; k = k + 1u) {
            sum = sum + gather_tap(uv, DOF_HEXAGON[k] * ring_radius, radius, centre_depth);
        }
    }
    return sum;
}

fn weighted_mean(sum: vec4<f32>) -> vec4<f32> {
    if (sum.w <= 0.0) {
        return vec4<f32>(0.0, 0.0, 0.0, 1.0);
    }
    return vec4<f32>(sum.rgb / sum.w, 1.0);
}

fn uv_of(pixel: vec2<u32>) -> vec2<f32> {
    return (vec2<f32>(pixel) + 0.5) / dof.screen_size;
}

fn inside_screen(pixel: vec2<u32>) -> bool {
    return f32(pixel.x) < dof.screen_size.x && f32(pixel.y) < dof.screen_size.y;
}

@compute @workgroup_size(8, 8, 1)
fn cs_dof(@builtin(global_invocation_id) id: vec3<u32>) {
    let pixel = id.xy;
    if (!inside_screen(pixel)) {
        return;
    }
    let uv = uv_of(pixel);
    let depth = depth_at(uv);
    let coc = circle_of_confusion(depth, focus_at(uv));
    let coc_share = coc / max(dof.max_blur_radius, 1e-6);

    if (dof.debug_mode == 1u) {
        textureStore(dof_output, pixel, vec4<f32>(vec3<f32>(coc_share), 1.0));
        return;
    }
    if (dof.debug_mode == 2u) {
        var field = vec3<f32>(0.0, 1.0, 0.0);
        if (depth < dof.focus_distance - dof.near_transition_range) {
            field = vec3<f32>(1.0, 0.0, 0.0);
        } else if (depth > dof.focus_distance + dof.far_transition_range) {
            field = vec3<f32>(0.0, 0.0, 1.0);
        }
        textureStore(dof_output, pixel, vec4<f32>(field, 1.0));
        return;
    }

    let base = color_at(uv);
    var result = base;
    if (coc >= 0.5) {
        var sum: vec4<f32>;
        if (dof.quality_level <= 1u) {
            sum = poisson_gather(uv, coc, depth);
        } else {
            sum = hexagon_gather(uv, coc, depth);
        }
        result = mix(base, weighted_mean(sum), clamp((coc - 0.5) / 2.0, 0.0, 1.0));
    }
    if (dof.show_coc == 1u && dof.debug_mode == 0u) {
        result = vec4<f32>(mix(result.rgb, vec3<f32>(1.0, 1.0, 0.0), coc_share * 0.3), result.a);
    }
    textureStore(dof_output, pixel, result);
}

// Nine taps along `axis`, spread over the CoC, Gaussian-weighted.
fn separable_blur(pixel: vec2<u32>, axis: vec2<f32>) {
    if (!inside_screen(pixel)) {
        return;
    }
    let uv = uv_of(pixel);
    let coc = circle_of_confusion(depth_at(uv), dof.focus_distance);
    if (coc < 0.5) {
        textureStore(dof_output, pixel, color_at(uv));
        return;
    }
    let spacing = min(coc, dof.max_blur_radius) / 4.0;
    var sum = vec4<f32>(0.0);
    for (var i = -4; i <= 4; i = i + 1) {
        let tap = uv + axis * f32(i) * spacing * dof.inv_screen_size;
        let along = dot(tap, axis);
        if (along < 0.0 || along > 1.0) {
            continue;
        }
        let weight = exp(-0.25 * f32(i * i));
        sum = sum + vec4<f32>(color_at(tap).rgb * weight, weight);
    }
    textureStore(dof_output, pixel, weighted_mean(sum));
}

@compute @workgroup_size(8, 8, 1)
fn cs_dof_separable_h(@builtin(global_invocation_id) id: vec3<u32>) {
    separable_blur(id.xy, vec2<f32>(1.0, 0.0));
}

@compute @workgroup_size(8, 8, 1)
fn cs_dof_separable_v(@builtin(global_invocation_id) id: vec3<u32>) {
    separable_blur(id.xy, vec2<f32>(0.0, 1.0));
}
