// Point sprites: one camera-facing quad per point instance (a strip of four
// vertices), a constant size in pixels, round with a soft rim.

struct PointCloudUniforms {
    view_proj: mat4x4<f32>,
    viewport_size: vec2<f32>,
    point_size: f32,
    color_mode: u32,     // 0 elevation, 1 rgb, 2 intensity
    has_rgb: u32,
    has_intensity: u32,
    _pad: vec2<u32>,
};

@group(0) @binding(0) var<uniform> u: PointCloudUniforms;

struct PointInstance {
    @location(0) position: vec3<f32>,   // relative to the render anchor
    @location(1) elevation: f32,
    @location(2) color: vec3<f32>,
    @location(3) intensity: f32,
    @location(4) size: f32,
};

struct VsOut {
    @builtin(position) position: vec4<f32>,
    @location(0) color: vec4<f32>,
    @location(1) sprite: vec2<f32>,
};

// Terrain-like ramp: deep blue-grey, green, ochre, brown, snow.
fn elevation_color(t: f32) -> vec3<f32> {
    let s = clamp(t, 0.0, 1.0) * 4.0;
    let c0 = vec3<f32>(0.2, 0.4, 0.6);
    let c1 = vec3<f32>(0.3, 0.5, 0.2);
    let c2 = vec3<f32>(0.6, 0.6, 0.3);
    let c3 = vec3<f32>(0.5, 0.4, 0.3);
    let c4 = vec3<f32>(0.9, 0.9, 0.9);
    if (s < 1.0) {
        return mix(c0, c1, s);
    }
    if (s < 2.0) {
        return mix(c1, c2, s - 1.0);
    }
    if (s < 3.0) {
        return mix(c2, c3, s - 2.0);
    }
    return mix(c3, c4, s - 3.0);
}

fn corner(index: u32) -> vec2<f32> {
    switch index {
        case 0u: { return vec2<f32>(-1.0, -1.0); }
        case 1u: { return vec2<f32>(1.0, -1.0); }
        case 2u: { return vec2<f32>(-1.0, 1.0); }
        case 3u: { return vec2<f32>(1.0, 1.0); }
        default: { return vec2<f32>(0.0, 0.0); }
    }
}

@vertex
fn vs_main(@builtin(vertex_index) vertex_index: u32, p: PointInstance) -> VsOut {
    let offset = corner(vertex_index);
    let clip = u.view_proj * vec4<f32>(p.position, 1.0);
    let pixels = u.point_size * p.size;
    let half_size = vec2<f32>(pixels / u.viewport_size.x * 2.0, pixels / u.viewport_size.y * 2.0);

    // The colour mode and the channels the file has choose by select, not
    // by branches: a software Vulkan driver specialises and recompiles a
    // shader on each draw whose branches hang on uniform values only, and
    // keeps every copy.
    let elevation = elevation_color(p.elevation);
    let from_rgb = select(elevation * vec3<f32>(1.0, 0.5, 0.5), p.color, u.has_rgb == 1u);
    let from_intensity = select(elevation * vec3<f32>(0.5, 1.0, 0.5), vec3<f32>(p.intensity), u.has_intensity == 1u);
    let rgb = select(select(elevation, from_intensity, u.color_mode == 2u), from_rgb, u.color_mode == 1u);

    var out: VsOut;
    out.position = clip + vec4<f32>(offset * half_size * clip.w, 0.0, 0.0);
    out.color = vec4<f32>(rgb, 1.0);
    out.sprite = offset * 0.5 + 0.5;
    return out;
}

@fragment
fn fs_main(in: VsOut) -> @location(0) vec4<f32> {
    let q = in.sprite * 2.0 - 1.0;
    let r = length(q);
    if (r > 1.0) {
        discard;
    }
    let alpha = 1.0 - smoothstep(0.7, 1.0, r);
    return vec4<f32>(in.color.rgb, in.color.a * alpha);
}
