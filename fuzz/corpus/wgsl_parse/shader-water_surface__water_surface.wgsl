// B11 water surface: a tinted, alpha-blended sheet raised by three waves,
// lit against the camera, faded with distance from it, optionally gated by a
// water mask with foam along the mask's shore. The mask is a map of the
// terrain: it lies over the terrain's square of ground (mask_extent), and
// with a mask there is no water beyond that square.

struct WaterSurfaceUniforms {
    view_proj: mat4x4<f32>,
    world_transform: mat4x4<f32>,
    surface_params: vec4<f32>,    // size, height, drawing on (1 or 0), alpha
    color_params: vec4<f32>,      // base colour, hue shift (radians)
    wave_params: vec4<f32>,       // amplitude, frequency, speed, time
    tint_params: vec4<f32>,       // tint colour, tint strength
    lighting_params: vec4<f32>,   // reflection, refraction, Fresnel power, roughness
    animation_params: vec4<f32>,  // ripple scale, ripple speed, flow direction
    foam_params: vec4<f32>,       // width (px), intensity, noise scale, mask on
    debug_params: vec4<f32>,      // debug mode, reserved
    camera_position: vec4<f32>,   // world position of the eye
    mask_extent: vec4<f32>,       // ground under the mask: smallest x, z; size along x, z
};

@group(0) @binding(0) var<uniform> u: WaterSurfaceUniforms;
@group(1) @binding(0) var water_mask: texture_2d<f32>;
@group(1) @binding(1) var water_mask_sampler: sampler;

const FADE_DISTANCE: f32 = 1000.0;
const LIGHT_DIR: vec3<f32> = vec3<f32>(0.3, 0.8, 0.2);

struct VertexInput {
    @location(0) position: vec3<f32>,
    @location(1) uv: vec2<f32>,
    @location(2) normal: vec3<f32>,
};

struct VertexOutput {
    @builtin(position) clip_position: vec4<f32>,
    @location(0) world_position: vec3<f32>,
    @location(1) uv: vec2<f32>,
    @location(2) normal: vec3<f32>,
    @location(3) wave_height: f32,
};

@vertex
fn vs_main(in: VertexInput) -> VertexOutput {
    let amplitude = u.wave_params.x;
    let frequency = u.wave_params.y;
    let speed = u.wave_params.z;
    let t = u.wave_params.w;
    let d1 = normalize(vec2<f32>(1.0, 0.35));
    let d2 = normalize(vec2<f32>(-0.45, 1.0));
    let d3 = normalize(vec2<f32>(0.7, 0.7));
    let p1 = dot(in.uv, d1) * frequency + t * speed;
    let p2 = dot(in.uv, d2) * frequency * 1.7 + t * speed * 0.75;
    let p3 = dot(in.uv, d3) * frequency * 2.4 + t * speed * 1.25;
    let h = amplitude * sin(p1) + 0.45 * amplitude * sin(p2) + 0.22 * amplitude * sin(p3);

    let world = u.world_transform * vec4<f32>(in.position + vec3<f32>(0.0, h, 0.0), 1.0);
    let slope = d1 * cos(p1) * amplitude * frequency
              + d2 * cos(p2) * 0.45 * amplitude * 1.7 * frequency
              + d3 * cos(p3) * 0.22 * amplitude * 2.4 * frequency;

    var out: VertexOutput;
    out.clip_position = u.view_proj * world;
    out.world_position = world.xyz;
    out.uv = in.uv;
    out.normal = normalize(vec3<f32>(-slope.x, 1.0, -slope.y));
    out.wave_height = h;
    return out;
}

fn schlick(cos_theta: f32, f0: f32) -> f32 {
    return f0 + (1.0 - f0) * pow(1.0 - cos_theta, 5.0);
}

fn hue_rotate(c: vec3<f32>, theta: f32) -> vec3<f32> {
    let k = cos(theta);
    let s = sin(theta);
    let m = mat3x3<f32>(
        vec3<f32>(k + (1.0 - k) * 0.213, (1.0 - k) * 0.715 - s * 0.072, (1.0 - k) * 0.072 + s * 0.213),
        vec3<f32>((1.0 - k) * 0.213 + s * 0.143, k + (1.0 - k) * 0.715, (1.0 - k) * 0.072 - s * 0.928),
        vec3<f32>((1.0 - k) * 0.213 - s * 0.787, (1.0 - k) * 0.715 + s * 0.072, k + (1.0 - k) * 0.072));
    return clamp(m * c, vec3<f32>(0.0), vec3<f32>(1.0));
}

fn mask_at(uv: vec2<f32>) -> f32 {
    return textureSampleLevel(water_mask, water_mask_sampler, uv, 0.0).r;
}

// Where a point of the sheet lies on the mask: (0, 0) at the smallest x and
// z of the ground the mask covers, (1, 1) at the largest.
fn mask_uv(world: vec3<f32>) -> vec2<f32> {
    return (world.xz - u.mask_extent.xy) / max(u.mask_extent.zw, vec2<f32>(1e-6));
}

@fragment
fn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {
    if (u.surface_params.z < 0.5) {
        discard;
    }
    let n = normalize(in.normal);
    let to_eye = u.camera_position.xyz - in.world_position;
    let view_distance = length(to_eye);
    let v = normalize(to_eye);

    let debug_mode = u32(u.debug_params.x + 0.5);
    let size = textureDimensions(water_mask, 0);
    let masked = u.foam_params.w > 0.5 && size.x > 0u && size.y > 0u;
    let uv = mask_uv(in.world_position);
    if (masked && (any(uv < vec2<f32>(0.0)) || any(uv > vec2<f32>(1.0)))) {
        discard;
    }
    var scalar = 1.0;
    var is_water = true;
    if (masked) {
        let texel = clamp(vec2<i32>(floor(vec2<f32>(size) * uv)), vec2<i32>(0), vec2<i32>(size) - 1);
        scalar = textureLoad(water_mask, texel, 0).r;
        is_water = scalar > 0.5;
    }

    if (debug_mode == 100u) {
        return select(vec4<f32>(0.08, 0.08, 0.08, 1.0), vec4<f32>(0.0, 0.2, 1.0, 1.0), is_water);
    }
    if (debug_mode == 101u) {
        if (!is_water) {
            return vec4<f32>(0.05, 0.05, 0.05, 1.0);
        }
        let x = clamp(scalar, 0.0, 1.0);
        let ramp = vec3<f32>(clamp(1.5 * x - 0.5, 0.0, 1.0),
                             clamp(1.5 - 1.5 * abs(2.0 * x - 1.0), 0.0, 1.0),
                             clamp(1.5 * (1.0 - x) - 0.5, 0.0, 1.0));
        return vec4<f32>(min(ramp + vec3<f32>(smoothstep(0.06, 0.0, x)), vec3<f32>(1.0)), 1.0);
    }
    if (debug_mode == 102u) {
        if (!is_water) {
            return vec4<f32>(0.0, 0.0, 0.0, 1.0);
        }
        let s = 5.0 * schlick(max(dot(n, v), 0.0), 0.02);
        return vec4<f32>(vec3<f32>(s / (1.0 + s)), 1.0);
    }

    var color = hue_rotate(u.color_params.rgb, u.color_params.w);
    color = mix(color, u.tint_params.rgb, u.tint_params.w);
    let lighting = 0.3 + 0.7 * max(dot(n, normalize(LIGHT_DIR)), 0.0);
    let fresnel = vec3<f32>(schlick(max(dot(n, v), 0.0), 0.02));
    color = color * lighting * (1.0 + u.lighting_params.x * length(fresnel));

    var alpha = u.surface_params.w * clamp(1.0 - view_distance / FADE_DISTANCE, 0.0, 1.0);
    if (masked) {
        alpha = alpha * mask_at(uv);
    }

    if (masked && size.x > 1u && size.y > 1u) {
        let step = 1.0 / vec2<f32>(size);
        let left = mask_at(uv - vec2<f32>(step.x, 0.0));
        let right = mask_at(uv + vec2<f32>(step.x, 0.0));
        let down = mask_at(uv - vec2<f32>(0.0, step.y));
        let up = mask_at(uv + vec2<f32>(0.0, step.y));
        let gradient = length(vec2<f32>(right - left, up - down));
        let w = max(u.foam_params.x, 1.0);
        let ring = smoothstep(0.02, 0.02 + 0.06 * w / 4.0, gradient);
        let noise = fract(sin(dot(uv * max(1.0, u.foam_params.z), vec2<f32>(12.9898, 78.233))) * 43758.5453);
        let strength = ring * (0.6 + 0.4 * noise) * u.foam_params.y;
        color = mix(color, vec3<f32>(1.0), clamp(strength, 0.0, 1.0));
    }

    return vec4<f32>(color, alpha);
}
