// RADAZO night-sky overlay: one 64-byte NightInstance record per star, planet or Moon, drawn as a camera-facing quad.
// Directions are in the sky frame (x east, y up, z south); the caller's camera maps them to the screen.

struct NightInstance {
    direction_radius: vec4<f32>, // unit direction; star: radius in pixels, planet/Moon: angular radius (rad)
    right_kind: vec4<f32>,       // quad right; kind 0 star, 1 planet, 2 Moon
    up_phase: vec4<f32>,         // quad up; twilight factor, or the Moon's phase angle (rad)
    color_intensity: vec4<f32>,  // linear colour; intensity
};

struct CameraUniforms {
    view: mat4x4<f32>,
    proj: mat4x4<f32>,
    inv_view: mat4x4<f32>,
    inv_proj: mat4x4<f32>,
    eye_position: vec3<f32>,
    _pad0: f32,
    viewport: vec4<f32>, // width, height, 1/width, 1/height
};

@group(0) @binding(0) var<storage, read> instances: array<NightInstance>;
@group(0) @binding(1) var moon_albedo: texture_2d<f32>;
@group(0) @binding(2) var moon_sampler: sampler;
@group(1) @binding(0) var<uniform> camera: CameraUniforms;

struct NightVarying {
    @builtin(position) position: vec4<f32>,
    @location(0) uv: vec2<f32>,
    @location(1) @interpolate(flat) kind: f32,
    @location(2) @interpolate(flat) phase: f32,
    @location(3) @interpolate(flat) color_intensity: vec4<f32>,
    @location(4) @interpolate(flat) centre_px: vec2<f32>,
};

fn quad_corner(vertex_index: u32) -> vec2<f32> {
    switch vertex_index {
        case 0u: { return vec2<f32>(-1.0, -1.0); }
        case 1u: { return vec2<f32>(1.0, -1.0); }
        case 2u, 3u: { return vec2<f32>(-1.0, 1.0); }
        case 4u: { return vec2<f32>(1.0, -1.0); }
        default: { return vec2<f32>(1.0, 1.0); }
    }
}

// A direction seen from the camera: placed at unit distance only to obtain x, y and w.
fn direction_clip(direction: vec3<f32>) -> vec4<f32> {
    let view_dir = camera.view * vec4<f32>(direction, 0.0);
    return camera.proj * vec4<f32>(view_dir.xyz, 1.0);
}

@vertex
fn vs_night(@builtin(vertex_index) vertex_index: u32, @builtin(instance_index) instance_index: u32) -> NightVarying {
    let record = instances[instance_index];
    let corner = quad_corner(vertex_index);
    let d = record.direction_radius.xyz;
    let radius = record.direction_radius.w;
    let kind = record.right_kind.w;

    let centre_clip = direction_clip(d);
    let ndc = centre_clip.xy / centre_clip.w;
    let centre_px = vec2<f32>((ndc.x * 0.5 + 0.5) * camera.viewport.x, (0.5 - ndc.y * 0.5) * camera.viewport.y);

    var clip: vec4<f32>;
    if (kind < 0.5) {
        // Stars: a square of `radius` pixels around the centre, whatever the field of view.
        let offset = vec2<f32>(2.0 * corner.x * radius / camera.viewport.x, 2.0 * corner.y * radius / camera.viewport.y);
        clip = vec4<f32>(centre_clip.xy + offset * centre_clip.w, 0.0, centre_clip.w);
    } else {
        // Planets and the Moon: a patch of sky of their angular size.
        let world = normalize(d + radius * (record.right_kind.xyz * corner.x + record.up_phase.xyz * corner.y));
        let projected = direction_clip(world);
        clip = vec4<f32>(projected.xy, 0.0, projected.w);
    }
    // Z stays 0: the pass has no depth attachment and the camera's near plane may be a whole world unit away.
    if (d.y <= 0.0) {
        clip = vec4<f32>(2.0, 2.0, 2.0, 1.0); // at or below the horizon: outside the clip volume
    }

    var out: NightVarying;
    out.position = clip;
    out.uv = corner * 0.5 + 0.5;
    out.kind = kind;
    out.phase = record.up_phase.w;
    out.color_intensity = record.color_intensity;
    out.centre_px = centre_px;
    return out;
}

@fragment
fn fs_night(in: NightVarying) -> @location(0) vec4<f32> {
    let color = in.color_intensity.rgb;
    let intensity = in.color_intensity.w;
    if (in.kind < 0.5) {
        // Pixel-integrated separable tent: the weights of the (at most four) covered pixels sum to one.
        let delta = abs(in.position.xy - in.centre_px);
        let weight = max(1.0 - delta.x, 0.0) * max(1.0 - delta.y, 0.0);
        return vec4<f32>(color, weight * clamp(intensity, 0.0, 1.0) * in.phase);
    }
    let local = in.uv * 2.0 - 1.0;
    let r2 = dot(local, local);
    if (r2 > 1.0) {
        discard;
    }
    if (in.kind < 1.5) {
        let profile = 1.0 - smoothstep(0.15, 1.0, sqrt(r2));
        return vec4<f32>(color * (0.45 + intensity), profile * in.phase);
    }
    if (in.kind < 2.5) {
        // The Moon as a lit sphere; no twilight factor applies to it.
        let n = vec3<f32>(local.x, local.y, sqrt(max(0.0, 1.0 - r2)));
        let pi = 3.14159265359;
        let tex = vec2<f32>(0.5 + atan2(n.x, n.z) / (2.0 * pi), 0.5 - asin(n.y) / pi);
        let albedo = textureSampleLevel(moon_albedo, moon_sampler, tex, 0.0).r;
        let p = in.phase;
        let illumination = max(dot(n, vec3<f32>(sin(p), 0.0, cos(p))), 0.0);
        let edge = smoothstep(1.0, 0.94, r2);
        return vec4<f32>(color * albedo * (0.015 + 1.35 * illumination), edge * intensity);
    }
    return vec4<f32>(0.0);
}
