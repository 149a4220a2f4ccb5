// Cloud shadows: one invocation a texel fills a square texture with the sun
// multiplier under drifting procedural clouds (1 = full sun). The terrain
// samples its red channel with repeat addressing, so the pattern tiles.

struct CloudShadowUniforms {
    cloud_speed: vec2<f32>,
    time: f32,
    cloud_scale: f32,
    cloud_density: f32,
    cloud_coverage: f32,
    shadow_intensity: f32,
    shadow_softness: f32,
    texture_size: vec2<f32>,
    inv_texture_size: vec2<f32>,
    noise_octaves: u32,
    noise_frequency: f32,
    noise_amplitude: f32,
    wind_direction: f32,  // radians
    debug_mode: u32,      // 1: density, 2: shadow multiplier
    show_clouds_only: u32,
    _padding: vec2<f32>,
};

@group(0) @binding(0) var<uniform> u: CloudShadowUniforms;
@group(0) @binding(1) var shadow_out: texture_storage_2d<rgba8unorm, write>;

fn hash(v: vec2<f32>) -> f32 {
    return fract(sin(dot(v, vec2<f32>(12.9898, 78.233))) * 43758.5453123);
}

// Value noise: corner hashes blended with a smooth step.
fn value_noise(x: vec2<f32>) -> f32 {
    let i = floor(x);
    let f = fract(x);
    let a = hash(i);
    let b = hash(i + vec2<f32>(1.0, 0.0));
    let c = hash(i + vec2<f32>(0.0, 1.0));
    let e = hash(i + vec2<f32>(1.0, 1.0));
    let w = f * f * (3.0 - 2.0 * f);
    return mix(a, b, w.x) + (c - a) * w.y * (1.0 - w.x) + (e - b) * w.x * w.y;
}

fn octaves(p: vec2<f32>, count: u32, ridged: bool) -> f32 {
    var sum = 0.0;
    var amplitude = 0.5;
    var frequency = u.noise_frequency;
    for (var k = 0u; k < count; k = k + 1u) {
        var n = value_noise(p * frequency);
        if (ridged) {
            n = abs(2.0 * n - 1.0);
        }
        sum = sum + amplitude * n;
        amplitude = amplitude * 0.5;
        frequency = frequency * 2.0;
    }
    return sum;
}

// Distance to the nearest of the animated cell points around p, at most 1.
fn cellular(p: vec2<f32>) -> f32 {
    let i = floor(p);
    let f = fract(p);
    var nearest = 1.0;
    for (var y = -1; y <= 1; y = y + 1) {
        for (var x = -1; x <= 1; x = x + 1) {
            let n = vec2<f32>(f32(x), f32(y));
            let q = hash(i + n) * 0.5 + 0.25;
            let moved = 0.5 + 0.5 * sin(u.time * 0.5 + 6.2831 * q);
            nearest = min(nearest, length(n + vec2<f32>(moved, moved) - f));
        }
    }
    return nearest;
}

// A setting as a branch or loop bound reads it: the value itself, through a
// texture query the driver cannot fold. lavapipe recompiles a program at
// every dispatch, and keeps every copy, when the uniform values its branches
// depend on, put in as constants, cut away half of it.
fn setting(value: u32) -> u32 {
    return select(value, 0u, textureDimensions(shadow_out).x == 0u);
}

@compute @workgroup_size(8, 8, 1)
fn cs_generate_cloud_shadows(@builtin(global_invocation_id) id: vec3<u32>) {
    if (f32(id.x) >= u.texture_size.x || f32(id.y) >= u.texture_size.y) {
        return;
    }
    let uv = vec2<f32>(id.xy) / u.texture_size;
    let wind = vec2<f32>(cos(u.wind_direction), sin(u.wind_direction));
    let p = (uv + u.cloud_speed * u.time + wind * u.time * 0.1) * u.cloud_scale;

    let octave_count = setting(u.noise_octaves);
    let base = octaves(p, octave_count, false);
    let turbulence = octaves(p * 0.5, 3u, true) * 0.3;
    let cells = cellular(p * 2.0) * 0.4;
    // The sum gathers about the middle of the octaves' range, 0.5 (1 -
    // 2^-octaves), less the 0.08 the cells take beyond what the turbulence
    // adds, and spreads some 0.15 either way. Taken as it comes, the
    // coverage step would keep under one texel in a hundred at a coverage
    // of 0.4; stretched to [0, 1] from 0.2 either side of that centre, a
    // coverage c leaves about the share c of the texture under cloud.
    let centre = 0.5 * (1.0 - exp2(-f32(octave_count))) - 0.08;
    var d = clamp((base + turbulence - cells - (centre - 0.2)) / 0.4, 0.0, 1.0);
    // A coverage of 0 means no clouds: nothing lies above 1 - 0, even where
    // the stretched density reaches 1, and the divisor is kept off zero so
    // the division stays finite (clamp of a NaN is undefined).
    d = (d - (1.0 - u.cloud_coverage)) / max(u.cloud_coverage, 1e-4);
    d = clamp(d * u.cloud_density, 0.0, 1.0);
    d = smoothstep(0.1, 0.9, d);

    let s = d * u.shadow_intensity;
    var out = vec4<f32>(1.0 - s, 1.0 - s, 1.0 - s, 1.0);
    let debug_mode = setting(u.debug_mode);
    if (debug_mode == 1u || (debug_mode != 2u && setting(u.show_clouds_only) == 1u)) {
        out = vec4<f32>(d, d, d, 1.0);
    }
    textureStore(shadow_out, vec2<i32>(id.xy), out);
}
