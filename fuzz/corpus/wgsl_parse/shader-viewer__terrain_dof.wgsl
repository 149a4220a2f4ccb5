// src/shaders/viewer/terrain_dof.wgsl
//
// One direction of the terrain frame's separable depth-of-field blur,
// assembled after the full-screen triangle. Each pixel's blur radius is
// the thin-lens circle of confusion of its linearised depth or, with a
// tilt set, a screen-space band that mimics a tilt-shift lens; the pixel
// then takes a Gaussian-weighted mean of taps spread over that radius
// along the pass's direction. Pixels blurred by less than half a pixel
// keep their own colour exactly.

struct DofParams {
    screen_dims: vec4<f32>,    // width, height, 1 / width, 1 / height
    dof_params: vec4<f32>,     // focus distance, f-stop, focal length (mm), largest blur (px)
    dof_params2: vec4<f32>,    // near, far, direction (0 across, 1 down), taps a side
    camera_params: vec4<f32>,  // sensor height (mm), blur strength, tilt pitch, tilt yaw
}

@group(0) @binding(0) var color_input: texture_2d<f32>;
// Depth32Float, read texel by texel as an unfilterable float texture.
@group(0) @binding(1) var depth_input: texture_2d<f32>;
@group(0) @binding(2) var color_sampler: sampler;
@group(0) @binding(3) var<uniform> params: DofParams;

fn linear_depth(uv: vec2<f32>) -> f32 {
    let size = params.screen_dims.xy;
    let texel = vec2<i32>(clamp(uv * size, vec2<f32>(0.0), size - vec2<f32>(1.0)));
    let d = textureLoad(depth_input, texel, 0).r;
    let near = params.dof_params2.x;
    let far = params.dof_params2.y;
    return near * far / (far - d * (far - near));
}

fn circle_of_confusion(uv: vec2<f32>, depth: f32) -> f32 {
    let focus = params.dof_params.x;
    let f = params.dof_params.z / 1000.0;
    let sensor = params.camera_params.x / 1000.0;
    let aperture = f / max(params.dof_params.y, 1.4);
    var coc = abs(aperture * f * (depth - focus) / (depth * max(focus - f, 0.001))) * params.screen_dims.y / sensor;
    coc = coc * params.camera_params.y;
    let pitch = params.camera_params.z;
    let yaw = params.camera_params.w;
    if (abs(pitch) > 0.001 || abs(yaw) > 0.001) {
        let c = (uv - vec2<f32>(0.5)) * 2.0;
        coc = smoothstep(0.0, 1.0, abs(c.y * sin(pitch) + c.x * sin(yaw))) * params.dof_params.w;
    }
    return clamp(coc, 0.0, params.dof_params.w);
}

@fragment
fn fs_main(in: FullscreenVertex) -> @location(0) vec4<f32> {
    let uv = in.uv;
    let own = textureSampleLevel(color_input, color_sampler, uv, 0.0).rgb;
    let coc = circle_of_confusion(uv, linear_depth(uv));
    if (coc < 0.5) {
        return vec4<f32>(own, 1.0);
    }
    let n = max(i32(params.dof_params2.w), 1);
    var direction = vec2<f32>(0.0, params.screen_dims.w);
    if (params.dof_params2.z < 0.5) {
        direction = vec2<f32>(params.screen_dims.z, 0.0);
    }
    let sigma = max(coc / 2.5, 1.0);
    let spacing = coc / f32(n);
    var sum = vec3<f32>(0.0);
    var weight_sum = 0.0;
    for (var i = -n; i <= n; i = i + 1) {
        let t = f32(i);
        let at = clamp(uv + direction * t * spacing, vec2<f32>(0.0), vec2<f32>(1.0));
        let w = exp(-0.5 * t * t / (sigma * sigma));
        sum = sum + textureSampleLevel(color_input, color_sampler, at, 0.0).rgb * w;
        weight_sum = weight_sum + w;
    }
    let blurred = sum / max(weight_sum, 0.001);
    return vec4<f32>(mix(own, blurred, smoothstep(0.5, 3.0, coc)), 1.0);
}
