// Integer hashing for per-pixel noise. Floating-point tricks such as
// fract(a * x + b * y) lose every fractional bit once a seed is mixed into
// the coordinates (a seed times a large odd constant reaches 10^8 and more,
// where 32-bit floats hold no fraction), so every pixel and every seed would
// draw the same number. Integer arithmetic wraps instead and keeps them apart.

// A 32-bit avalanche hash: every input bit moves about half the output bits.
fn hash_u32(seed: u32) -> u32 {
    var x = seed;
    x = x ^ (x >> 16u);
    x = x * 0x7feb352du;
    x = x ^ (x >> 15u);
    x = x * 0x846ca68bu;
    x = x ^ (x >> 16u);
    return x;
}

// A number in [0, 1) for a pixel and a seed; neighbouring pixels and
// neighbouring seeds draw unrelated numbers.
fn pixel_hash01(p: vec2<u32>, seed: u32) -> f32 {
    let h = hash_u32(p.x ^ hash_u32(p.y ^ hash_u32(seed)));
    return f32(h & 0xFFFFFFu) / 16777216.0;
}
