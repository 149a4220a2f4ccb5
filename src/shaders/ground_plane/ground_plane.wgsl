// B10 ground plane: a flat quad in its albedo with an anti-aliased two-level
// grid, faded with distance and pulled toward the camera by a depth bias.

struct GroundPlaneUniforms {
    view_proj: mat4x4<f32>,
    world_transform: mat4x4<f32>,
    plane_params: vec4<f32>,            // size, height, grid on (1 or 0), z bias
    grid_params: vec4<f32>,             // major spacing, minor spacing, major width, minor width
    color_params: vec4<f32>,            // albedo, alpha
    grid_color_params: vec4<f32>,       // major colour, major alpha
    minor_grid_color_params: vec4<f32>, // minor colour, minor alpha
    fade_params: vec4<f32>,             // fade distance, fade power, grid fade distance, grid fade power
};

@group(0) @binding(0) var<uniform> u: GroundPlaneUniforms;

struct VertexInput {
    @location(0) position: vec3<f32>,
    @location(1) uv: vec2<f32>,
    @location(2) normal: vec3<f32>,
};

struct VertexOutput {
    @builtin(position) clip_position: vec4<f32>,
    @location(0) world_position: vec3<f32>,
    @location(1) normal: vec3<f32>,
};

@vertex
fn vs_main(in: VertexInput) -> VertexOutput {
    var out: VertexOutput;
    let world = u.world_transform * vec4<f32>(in.position, 1.0);
    var clip = u.view_proj * world;
    // Toward the camera by a fraction of w, so the plane wins against
    // geometry lying at the same height.
    clip.z = clip.z - u.plane_params.w * clip.w;
    out.clip_position = clip;
    out.world_position = world.xyz;
    out.normal = normalize((u.world_transform * vec4<f32>(in.normal, 0.0)).xyz);
    return out;
}

// 1 at distance 0 falling to 0 at `fade_distance`, shaped by the power; no
// fade at all for a distance of 0 or less.
fn fade(d: f32, fade_distance: f32, fade_power: f32) -> f32 {
    if (fade_distance <= 0.0) {
        return 1.0;
    }
    return pow(clamp(1.0 - d / fade_distance, 0.0, 1.0), fade_power);
}

// Coverage of the lines every `spacing` units, `width` pixels wide: the
// share of the pixel's footprint, one pixel across along each axis, that the
// line covers. It grows with the width (a line two pixels wide covers both
// pixels it straddles) and stays above zero for a line between two pixel
// centres, which each still cover half of it.
fn grid_mask(g: vec2<f32>, spacing: f32, width: f32) -> f32 {
    let c = g / spacing;
    let d = abs(fract(c - 0.5) - 0.5) / max(fwidth(c), vec2<f32>(1e-6));
    let half_width = vec2<f32>(max(width, 0.0) * 0.5);
    let covered = clamp(min(d + 0.5, half_width) - max(d - 0.5, -half_width), vec2<f32>(0.0), vec2<f32>(1.0));
    return max(covered.x, covered.y);
}

@fragment
fn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {
    var color = u.color_params.rgb;
    var alpha = u.color_params.a;
    // Measured per fragment: the quad's corners all lie about 707 units
    // out, so a distance interpolated between them would fade the whole
    // plane away.
    let view_distance = length(in.world_position);
    let distance_fade = fade(view_distance, u.fade_params.x, u.fade_params.y);

    // Derivatives are taken in uniform control flow, before the grid test.
    let g = in.world_position.xz;
    let major = grid_mask(g, u.grid_params.x, u.grid_params.z);
    let minor = grid_mask(g, u.grid_params.y, u.grid_params.w);
    if (u.plane_params.z > 0.5) {
        let grid_fade = fade(view_distance, u.fade_params.z, u.fade_params.w);
        let major_alpha = u.grid_color_params.a * major * grid_fade;
        color = mix(color, u.grid_color_params.rgb, major_alpha);
        let minor_alpha = u.minor_grid_color_params.a * minor * (1.0 - major) * grid_fade;
        color = mix(color, u.minor_grid_color_params.rgb, minor_alpha);
        alpha = max(alpha, max(major_alpha, minor_alpha));
    }

    alpha = alpha * distance_fade;
    let light = max(dot(in.normal, normalize(vec3<f32>(0.3, 0.8, 0.2))), 0.2);
    return vec4<f32>(color * light, alpha);
}
