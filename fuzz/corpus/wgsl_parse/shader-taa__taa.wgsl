// P1.3 temporal anti-aliasing: resolves the jittered current image against
// the reprojected history, clipped to the current neighbourhood's variance
// box in YCoCg, into the next history texture.

struct TaaSettings {
    resolution: vec2<f32>,
    jitter_offset: vec2<f32>,  // pixels
    history_weight: f32,
    clamp_gamma: f32,
    motion_scale: f32,
    frame_index: u32,
};

@group(0) @binding(0) var current_color: texture_2d<f32>;
@group(0) @binding(1) var history_color: texture_2d<f32>;
@group(0) @binding(2) var velocity_texture: texture_2d<f32>;
@group(0) @binding(3) var depth_texture: texture_2d<f32>;
@group(0) @binding(4) var linear_sampler: sampler;
@group(0) @binding(5) var<uniform> settings: TaaSettings;
@group(0) @binding(6) var output_color: texture_storage_2d<rgba16float, write>;

fn rgb_to_ycocg(c: vec3<f32>) -> vec3<f32> {
    return vec3<f32>(0.25 * c.r + 0.5 * c.g + 0.25 * c.b,
                     0.5 * c.r - 0.5 * c.b,
                     -0.25 * c.r + 0.5 * c.g - 0.25 * c.b);
}

fn ycocg_to_rgb(c: vec3<f32>) -> vec3<f32> {
    return vec3<f32>(c.x + c.y - c.z, c.x + c.z, c.x - c.y - c.z);
}

// Pulls `c` toward the box centre until it lies inside the box.
fn clip_to_box(c: vec3<f32>, box_min: vec3<f32>, box_max: vec3<f32>) -> vec3<f32> {
    let centre = 0.5 * (box_max + box_min);
    let extent = 0.5 * (box_max - box_min) + vec3<f32>(0.0001);
    let v = c - centre;
    let a = abs(v / extent);
    let largest = max(a.x, max(a.y, a.z));
    if (largest > 1.0) {
        return centre + v / largest;
    }
    return c;
}

@compute @workgroup_size(8, 8, 1)
fn taa_resolve(@builtin(global_invocation_id) id: vec3<u32>) {
    let size = textureDimensions(current_color, 0);
    if (id.x >= size.x || id.y >= size.y) {
        return;
    }
    let texel = 1.0 / settings.resolution;
    let uv = (vec2<f32>(id.xy) + 0.5) / settings.resolution;
    let unjittered = uv - settings.jitter_offset / settings.resolution;
    let current = textureSampleLevel(current_color, linear_sampler, unjittered, 0.0);

    let velocity_size = textureDimensions(velocity_texture, 0);
    let velocity = textureLoad(velocity_texture, min(id.xy, velocity_size - 1u), 0).rg;
    let history_uv = uv - 2.0 * velocity;
    let history_valid = all(history_uv >= vec2<f32>(0.0)) && all(history_uv <= vec2<f32>(1.0));
    let history = textureSampleLevel(history_color, linear_sampler, history_uv, 0.0).rgb;

    var sum = vec3<f32>(0.0);
    var sum_sq = vec3<f32>(0.0);
    for (var dy = -1; dy <= 1; dy = dy + 1) {
        for (var dx = -1; dx <= 1; dx = dx + 1) {
            let offset = vec2<f32>(f32(dx), f32(dy)) * texel;
            let s = rgb_to_ycocg(textureSampleLevel(current_color, linear_sampler, unjittered + offset, 0.0).rgb);
            sum = sum + s;
            sum_sq = sum_sq + s * s;
        }
    }
    let mean = sum / 9.0;
    let sigma = sqrt(max(sum_sq / 9.0 - mean * mean, vec3<f32>(0.0)));
    let box_min = mean - settings.clamp_gamma * sigma;
    let box_max = mean + settings.clamp_gamma * sigma;
    let clipped = ycocg_to_rgb(clip_to_box(rgb_to_ycocg(history), box_min, box_max));

    var weight = 0.0;
    if (history_valid) {
        weight = settings.history_weight * clamp(1.0 - length(velocity) * settings.motion_scale, 0.0, 1.0);
    }
    textureStore(output_color, vec2<i32>(id.xy), vec4<f32>(mix(current.rgb, clipped, weight), current.a));
}
