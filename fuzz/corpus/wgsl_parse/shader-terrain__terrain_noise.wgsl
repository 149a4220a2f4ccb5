// src/shaders/terrain/terrain_noise.wgsl
// Hash-based value noise and its fractal sum, for the material variation
// and the detail albedo noise of the terrain. Integer hashing keeps the
// pattern identical on every device. Assembled after the determinism include.

fn terrain_hash_u32(x: u32) -> u32 {
    var h = x;
    h = h ^ (h >> 16u);
    h = h * 0x7feb352du;
    h = h ^ (h >> 15u);
    h = h * 0x846ca68bu;
    h = h ^ (h >> 16u);
    return h;
}

// A value in [0, 1) for an integer lattice point.
fn terrain_hash2(p: vec2<i32>) -> f32 {
    let h = terrain_hash_u32(bitcast<u32>(p.x) ^ terrain_hash_u32(bitcast<u32>(p.y) + 0x9e3779b9u));
    return f32(h >> 8u) * (1.0 / 16777216.0);
}

// Value noise in [0, 1] with a quintic fade between lattice points.
fn terrain_value_noise(p: vec2<f32>) -> f32 {
    let cell = floor(p);
    let f = p - cell;
    let i = vec2<i32>(cell);
    let u = f * f * f * (f * (f * 6.0 - vec2<f32>(15.0)) + vec2<f32>(10.0));
    let a = terrain_hash2(i);
    let b = terrain_hash2(i + vec2<i32>(1, 0));
    let c = terrain_hash2(i + vec2<i32>(0, 1));
    let d = terrain_hash2(i + vec2<i32>(1, 1));
    return det_mix(det_mix(a, b, u.x), det_mix(c, d, u.x), u.y);
}

// Fractal sum of `octaves` (1 to 8) octaves, in [-1, 1].
fn terrain_fbm(p: vec2<f32>, octaves: u32) -> f32 {
    var sum = 0.0;
    var amplitude = 0.5;
    var norm = 0.0;
    var q = p;
    let n = clamp(octaves, 1u, 8u);
    for (var o = 0u; o < n; o = o + 1u) {
        sum = sum + det_barrier(amplitude * (terrain_value_noise(q) * 2.0 - 1.0));
        norm = norm + amplitude;
        amplitude = amplitude * 0.5;
        q = det_barrier2(q * 2.03) + vec2<f32>(17.1, 9.7);
    }
    return det_div(sum, max(norm, 1e-6));
}
