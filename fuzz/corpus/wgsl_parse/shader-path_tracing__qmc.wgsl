// Low-discrepancy sample points and the tent jitter of ray generation.

// The 32 bits of n reversed, as a fraction in [0, 1).
fn radical_inverse_vdc(n: u32) -> f32 {
    var bits = (n << 16u) | (n >> 16u);
    bits = ((bits & 0x55555555u) << 1u) | ((bits & 0xAAAAAAAAu) >> 1u);
    bits = ((bits & 0x33333333u) << 2u) | ((bits & 0xCCCCCCCCu) >> 2u);
    bits = ((bits & 0x0F0F0F0Fu) << 4u) | ((bits & 0xF0F0F0F0u) >> 4u);
    bits = ((bits & 0x00FF00FFu) << 8u) | ((bits & 0xFF00FF00u) >> 8u);
    return f32(bits) * 2.3283064365386963e-10;
}

fn halton_base3(index: u32) -> f32 {
    var i = index;
    var f = 1.0;
    var r = 0.0;
    while (i != 0u) {
        f = f / 3.0;
        r = r + f32(i % 3u) * f;
        i = i / 3u;
    }
    return r;
}

// The first two dimensions of the Sobol sequence.
fn sobol2(index: u32) -> vec2<f32> {
    var x = 0u;
    var y = 0u;
    for (var j = 0u; j < 32u; j = j + 1u) {
        if (((index >> j) & 1u) != 0u) {
            let v = 0x80000000u >> j;
            x = x ^ v;
            y = y ^ (v ^ ((v >> 1u) ^ (v >> 3u)));
        }
    }
    return vec2<f32>(f32(x), f32(y)) / 4294967296.0;
}

// Inverse of the tent distribution's CDF on [-1, 1].
fn tent(u: f32) -> f32 {
    if (u < 0.5) {
        return sqrt(2.0 * u) - 1.0;
    }
    return 1.0 - sqrt(2.0 * (1.0 - u));
}

// A Cranley-Patterson rotation of a sample coordinate.
fn cp_rotate(u: f32, r: f32) -> f32 {
    return fract(u + r);
}
