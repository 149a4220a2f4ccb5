// The viewer's point cloud: one screen-aligned disc per instance, sized in
// pixels, coloured by elevation, by its own colour or by its intensity.
struct Uniforms {
    view_proj: mat4x4<f32>,
    viewport_size: vec2<f32>,
    point_size: f32,
    color_mode: u32,
    has_rgb: u32,
    has_intensity: u32,
    _pad: vec2<u32>,
};

@group(0) @binding(0) var<uniform> U: Uniforms;

struct Instance {
    @location(0) position: vec3<f32>,
    @location(1) elevation_norm: f32,
    @location(2) rgb: vec3<f32>,
    @location(3) intensity: f32,
    @location(4) size: f32,
};

struct VSOut {
    @builtin(position) clip: vec4<f32>,
    @location(0) uv: vec2<f32>,
    @location(1) colour: vec3<f32>,
};

// clamp(t, 0, 1) x 4 through five stops.
fn elevation_colour(t: f32) -> vec3<f32> {
    let stops = array<vec3<f32>, 5>(vec3<f32>(0.2, 0.4, 0.6), vec3<f32>(0.3, 0.5, 0.2), vec3<f32>(0.6, 0.6, 0.3),
                                    vec3<f32>(0.5, 0.4, 0.3), vec3<f32>(0.9, 0.9, 0.9));
    let s = clamp(t, 0.0, 1.0) * 4.0;
    let i = min(u32(floor(s)), 3u);
    return mix(stops[i], stops[i + 1u], s - f32(i));
}

@vertex
fn vs_main(@builtin(vertex_index) vi: u32, inst: Instance) -> VSOut {
    var corners = array<vec2<f32>, 4>(vec2<f32>(-1.0, -1.0), vec2<f32>(1.0, -1.0), vec2<f32>(-1.0, 1.0),
                                      vec2<f32>(1.0, 1.0));
    let corner = corners[vi & 3u];
    var clip = U.view_proj * vec4<f32>(inst.position, 1.0);
    let extent = vec2<f32>(U.point_size * inst.size / U.viewport_size.x * 2.0,
                           U.point_size * inst.size / U.viewport_size.y * 2.0);
    clip = vec4<f32>(clip.xy + corner * extent * clip.w, clip.zw);
    let elevation = elevation_colour(inst.elevation_norm);
    var colour = elevation;
    if (U.color_mode == 1u) {
        colour = select(elevation * vec3<f32>(1.0, 0.5, 0.5), inst.rgb, U.has_rgb == 1u);
    } else if (U.color_mode == 2u) {
        colour = select(elevation * vec3<f32>(0.5, 1.0, 0.5), vec3<f32>(inst.intensity), U.has_intensity == 1u);
    }
    var out: VSOut;
    out.clip = clip;
    out.uv = corner * 0.5 + vec2<f32>(0.5);
    out.colour = colour;
    return out;
}

@fragment
fn fs_main(in: VSOut) -> @location(0) vec4<f32> {
    let d = length(in.uv * 2.0 - vec2<f32>(1.0));
    if (d > 1.0) {
        discard;
    }
    return vec4<f32>(in.colour, 1.0 - smoothstep(0.7, 1.0, d));
}
