// B12 soft light radius: one light at full strength up to an inner radius,
// falling off to an outer radius with a soft band around both, added over
// the frame as a full-screen pass. Each pixel's world position is rebuilt
// from the depth texture through the camera's inverse. The full-screen
// triangle and frame_reconstruction.wgsl are assembled in front of this text.

struct SoftLight {
    light_position: vec3<f32>,
    light_intensity: f32,
    inner_radius: f32,
    outer_radius: f32,
    falloff_exponent: f32,
    edge_softness: f32,
    light_color: vec3<f32>,
    enabled: f32,
    falloff_mode: u32,
    shadow_softness: f32,
    _pad0: f32,
    _pad1: f32,
}

@group(0) @binding(0) var<uniform> light: SoftLight;
@group(0) @binding(1) var depth_texture: texture_2d<f32>;
@group(0) @binding(2) var depth_sampler: sampler;
@group(0) @binding(3) var<uniform> frame: FrameReconstruction;

fn falloff_at(d: f32) -> f32 {
    if (d <= light.inner_radius) {
        return 1.0;
    }
    let t = (d - light.inner_radius) / (light.outer_radius - light.inner_radius);
    switch light.falloff_mode {
        case 1u: { return pow(1.0 - t, light.falloff_exponent); }
        case 2u: { return 1.0 - t * t * t; }
        case 3u: { return exp(-light.falloff_exponent * t); }
        default: { return 1.0 - t; }
    }
}

@fragment
fn fs_main(in: FullscreenVertex) -> @location(0) vec4<f32> {
    let depth = textureLoad(depth_texture, vec2<i32>(in.position.xy), 0).r;
    let world = world_from_depth(frame.inv_view_proj, in.uv, depth);
    let d = distance(world, light.light_position);
    if (light.enabled < 0.5 || d >= light.outer_radius) {
        return vec4<f32>(0.0, 0.0, 0.0, 1.0);
    }
    var strength = falloff_at(d);
    if (light.edge_softness > 0.0) {
        let from_edge = light.outer_radius + light.edge_softness;
        let to_edge = light.inner_radius - light.edge_softness;
        let t = clamp((d - from_edge) / (to_edge - from_edge), 0.0, 1.0);
        strength *= t * t * (3.0 - 2.0 * t);
    }
    return vec4<f32>(light.light_color * strength * light.light_intensity, 1.0);
}
