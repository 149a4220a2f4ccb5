// src/shaders/double_float/dd.wgsl
//
// Double-float arithmetic: a value is the unevaluated sum hi + lo of two
// binary32 numbers, about 48 significant bits on GPUs without 64-bit floats.
// The error-free transforms (two_sum, two_prod) must be exact for any of
// this to hold; the exactness self-test checks that once per process and
// picks the product below.
//
// A template: before compilation its two markers are replaced, one by the
// name of the product function that two_prod calls, the other by the body
// of dd_barrier (src/dd/harness.cpp). Placed after the determinism include. The host mirror in
// src/dd/host.cpp follows these steps operation for operation; change both
// together.

struct DD {
    hi: f32,
    lo: f32,
}

struct DDVec3 {
    x: DD,
    y: DD,
    z: DD,
}

// A subnormal made normal: value = original * 2^24 when shifts is 1.
struct ScaledOperand {
    value: f32,
    shifts: u32,
}

// Relative error bounds in units of u^2, u = 2^-24.
const DD_ADD_BOUND_U2: f32 = 3.0;
const DD_MUL_BOUND_U2: f32 = 7.0;
const DD_DIV_BOUND_U2: f32 = 15.0;
// The square root is held to the division's bound.
const DD_SQRT_BOUND_U2: f32 = 15.0;

// The value bit for bit (NaN and signed zero included) through an integer
// round trip, so that the compiler can neither fuse a product that passes
// through it nor reassociate a sum.
fn dd_barrier(value: f32) -> f32 {
__DD_BARRIER_BODY__
}

fn dd_is_subnormal(value: f32) -> bool {
    let bits = bitcast<u32>(value);
    return (bits & 0x7f800000u) == 0u && (bits & 0x007fffffu) != 0u;
}

fn dd_is_zero(value: f32) -> bool {
    return (bitcast<u32>(value) & 0x7fffffffu) == 0u;
}

fn dd_signed_mantissa(value: f32) -> i32 {
    let bits = bitcast<u32>(value);
    let mantissa = i32(bits & 0x007fffffu);
    return select(mantissa, -mantissa, (bits & 0x80000000u) != 0u);
}

// a + b exactly as hi + lo. Subnormal operands never enter floating-point
// arithmetic: devices may flush them to zero.
fn two_sum(a: f32, b: f32) -> DD {
    let a_sub = dd_is_subnormal(a);
    let b_sub = dd_is_subnormal(b);
    if (a_sub || b_sub) {
        if (a_sub && b_sub) {
            // Below 2^24 in magnitude, and a carry into bit 23 is exactly the
            // smallest normal exponent.
            let total = dd_signed_mantissa(a) + dd_signed_mantissa(b);
            if (total == 0) {
                return DD(0.0, 0.0);
            }
            let sign = select(0u, 0x80000000u, total < 0);
            return DD(bitcast<f32>(sign | u32(abs(total))), 0.0);
        }
        if (a_sub && dd_is_zero(b)) {
            return DD(a, 0.0);
        }
        if (b_sub && dd_is_zero(a)) {
            return DD(b, 0.0);
        }
        if (a_sub) {
            return DD(b, a);
        }
        return DD(a, b);
    }
    let hi = dd_barrier(a + b);
    let b_virtual = dd_barrier(hi - a);
    let a_virtual = dd_barrier(hi - b_virtual);
    let b_roundoff = dd_barrier(b - b_virtual);
    let a_roundoff = dd_barrier(a - a_virtual);
    let lo = dd_barrier(a_roundoff + b_roundoff);
    return DD(hi, lo);
}

// Exact when |a| >= |b|.
fn quick_two_sum(a: f32, b: f32) -> DD {
    let hi = dd_barrier(a + b);
    let lo = dd_barrier(b - dd_barrier(hi - a));
    return DD(hi, lo);
}

// value * 2^24 for a subnormal, built from its bits.
fn normalize_subnormal(value: f32) -> ScaledOperand {
    let bits = bitcast<u32>(value);
    let mantissa = bits & 0x007fffffu;
    if (mantissa == 0u || (bits & 0x7f800000u) != 0u) {
        return ScaledOperand(value, 0u);
    }
    let leading = 31u - countLeadingZeros(mantissa);
    let shift = 23u - leading;
    let scaled = (bits & 0x80000000u) | ((leading + 2u) << 23u) | ((mantissa << shift) & 0x007fffffu);
    return ScaledOperand(dd_barrier(bitcast<f32>(scaled)), 1u);
}

// The Veltkamp halves of a, with a brought within 2^-100..2^100 first so
// that 4097 * a can neither overflow nor lose bits to underflow.
fn split_scaled(a: f32) -> DD {
    let magnitude = abs(a);
    var scaled = a;
    var undo = 1.0;
    if (magnitude > 1.2676506e30) {
        scaled = dd_barrier(a * 3.7252903e-9);
        undo = 268435456.0;
    } else if (magnitude != 0.0 && magnitude < 7.888609e-31) {
        scaled = dd_barrier(a * 268435456.0);
        undo = 3.7252903e-9;
    }
    let c = dd_barrier(4097.0 * scaled);
    let hi = dd_barrier(c - dd_barrier(c - scaled));
    let lo = dd_barrier(scaled - hi);
    return DD(dd_barrier(hi * undo), dd_barrier(lo * undo));
}

fn two_prod_split_raw(a: f32, b: f32) -> DD {
    let hi = dd_barrier(a * b);
    let sa = split_scaled(a);
    let sb = split_scaled(b);
    let e0 = dd_barrier(dd_barrier(sa.hi * sb.hi) - hi);
    let e1 = dd_barrier(e0 + dd_barrier(sa.hi * sb.lo));
    let e2 = dd_barrier(e1 + dd_barrier(sa.lo * sb.hi));
    let lo = dd_barrier(e2 + dd_barrier(sa.lo * sb.lo));
    return DD(hi, lo);
}

fn two_prod_fma_raw(a: f32, b: f32) -> DD {
    let hi = dd_barrier(a * b);
    let lo = fma(a, b, -hi);
    return DD(hi, lo);
}

// A subnormal factor is normalised and its 2^24 taken back from the other
// factor, so neither factor is subnormal and the product is unchanged. An
// all-zero result is (+0, +0) whatever the signs.
fn two_prod_split(a: f32, b: f32) -> DD {
    let sa = normalize_subnormal(a);
    let sb = normalize_subnormal(b);
    var aa = sa.value;
    var bb = sb.value;
    if (sa.shifts > 0u) {
        bb = dd_barrier(bb * 5.9604645e-8);
    }
    if (sb.shifts > 0u) {
        aa = dd_barrier(aa * 5.9604645e-8);
    }
    let result = two_prod_split_raw(aa, bb);
    if (result.hi == 0.0 && result.lo == 0.0) {
        return DD(0.0, 0.0);
    }
    return result;
}

fn two_prod_fma(a: f32, b: f32) -> DD {
    let sa = normalize_subnormal(a);
    let sb = normalize_subnormal(b);
    var aa = sa.value;
    var bb = sb.value;
    if (sa.shifts > 0u) {
        bb = dd_barrier(bb * 5.9604645e-8);
    }
    if (sb.shifts > 0u) {
        aa = dd_barrier(aa * 5.9604645e-8);
    }
    let result = two_prod_fma_raw(aa, bb);
    if (result.hi == 0.0 && result.lo == 0.0) {
        return DD(0.0, 0.0);
    }
    return result;
}

fn two_prod(a: f32, b: f32) -> DD {
    return __DD_TWO_PROD_CALL__(a, b);
}

fn dd_renorm(v: DD) -> DD {
    return quick_two_sum(v.hi, v.lo);
}

// A lo of (almost exactly) half a unit of hi's last place against an odd hi
// is moved over, so that the square root has one canonical form.
fn dd_canonicalize_tie(v: DD) -> DD {
    let bits = bitcast<u32>(v.hi);
    let biased = (bits >> 23u) & 0xffu;
    if (biased <= 24u || (bits & 1u) == 0u) {
        return v;
    }
    let half_ulp = bitcast<f32>((biased - 24u) << 23u);
    let lo_bits = bitcast<u32>(abs(v.lo));
    let half_bits = bitcast<u32>(half_ulp);
    if (lo_bits > half_bits || half_bits - lo_bits > 1u) {
        return v;
    }
    let increment = (v.lo > 0.0) != (v.hi < 0.0);
    let moved = select(bits - 1u, bits + 1u, increment);
    return DD(bitcast<f32>(moved), -v.lo);
}

fn dd_add(a: DD, b: DD) -> DD {
    let s = two_sum(a.hi, b.hi);
    let t = two_sum(a.lo, b.lo);
    let m = quick_two_sum(s.hi, dd_barrier(s.lo + t.hi));
    return quick_two_sum(m.hi, dd_barrier(m.lo + t.lo));
}

fn dd_sub(a: DD, b: DD) -> DD {
    return dd_add(a, DD(-b.hi, -b.lo));
}

fn dd_mul(a: DD, b: DD) -> DD {
    let p = two_prod(a.hi, b.hi);
    let cross0 = dd_barrier(a.hi * b.lo);
    let cross1 = dd_barrier(a.lo * b.hi);
    let correction = dd_barrier(dd_barrier(p.lo + cross0) + cross1);
    return quick_two_sum(p.hi, correction);
}

fn dd_mul_split_fixed(a: DD, b: DD) -> DD {
    let p = two_prod_split(a.hi, b.hi);
    let cross0 = dd_barrier(a.hi * b.lo);
    let cross1 = dd_barrier(a.lo * b.hi);
    let correction = dd_barrier(dd_barrier(p.lo + cross0) + cross1);
    return quick_two_sum(p.hi, correction);
}

// 1 / x from a bit-pattern seed and four Newton steps, sign restored.
fn dd_reciprocal_refine(x: f32) -> f32 {
    let ax = abs(x);
    var y = bitcast<f32>(0x7ef311c3u - bitcast<u32>(ax));
    for (var i = 0u; i < 4u; i = i + 1u) {
        y = dd_barrier(y * (2.0 - dd_barrier(ax * y)));
    }
    return select(y, -y, x < 0.0);
}

fn dd_div(a: DD, b: DD) -> DD {
    let r = dd_reciprocal_refine(b.hi);
    let q = DD(dd_barrier(a.hi * r), 0.0);
    let rem = dd_sub(a, dd_mul(b, q));
    let q_lo = dd_barrier((rem.hi + rem.lo) * r);
    let first = dd_add(q, DD(q_lo, 0.0));
    let rem2 = dd_sub(a, dd_mul(b, first));
    let final_lo = dd_barrier((rem2.hi + rem2.lo) * r);
    return dd_add(first, DD(final_lo, 0.0));
}

// Only a starting point: no exact step depends on its accuracy.
fn dd_inverse_sqrt_seed(x: f32) -> f32 {
    return inverseSqrt(x);
}

// 1 - x * y^2, with exact products.
fn inverse_sqrt_residual(x: f32, y: f32) -> DD {
    let yy = dd_mul_split_fixed(DD(y, 0.0), DD(y, 0.0));
    let xyy = dd_mul_split_fixed(DD(x, 0.0), yy);
    return dd_sub(DD(1.0, 0.0), xyy);
}

fn inverse_sqrt_residual_better(c: DD, best: DD) -> bool {
    return abs(c.hi) < abs(best.hi) || (abs(c.hi) == abs(best.hi) && abs(c.lo) < abs(best.lo));
}

fn inverse_sqrt_residual_equal(c: DD, best: DD) -> bool {
    return c.hi == best.hi && c.lo == best.lo;
}

// Four Newton steps from the seed, then the neighbouring bit patterns below
// and above are tried: the one with the smallest residual wins, and on a tie
// the smaller bit pattern, so every device lands on the same value whatever
// its seed.
fn dd_inverse_sqrt_refine(x: f32, seed: f32) -> f32 {
    let half_x = dd_barrier(0.5 * x);
    var y = seed;
    for (var i = 0u; i < 4u; i = i + 1u) {
        y = dd_barrier(y * (1.5 - dd_barrier(half_x * dd_barrier(y * y))));
    }
    var best = y;
    var best_residual = inverse_sqrt_residual(x, y);
    let bits = bitcast<u32>(y);
    let candidates = array<u32, 2>(bits - 1u, bits + 1u);
    for (var i = 0u; i < 2u; i = i + 1u) {
        let candidate = bitcast<f32>(candidates[i]);
        let residual = inverse_sqrt_residual(x, candidate);
        let smaller = candidates[i] < bitcast<u32>(best);
        if (inverse_sqrt_residual_better(residual, best_residual)
            || (inverse_sqrt_residual_equal(residual, best_residual) && smaller)) {
            best = candidate;
            best_residual = residual;
        }
    }
    return best;
}

fn dd_sqrt(a: DD) -> DD {
    if (a.hi == 0.0) {
        return DD(0.0, 0.0);
    }
    let inverse = dd_inverse_sqrt_refine(a.hi, dd_inverse_sqrt_seed(a.hi));
    let root = DD(dd_barrier(a.hi * inverse), 0.0);
    let remainder = dd_sub(a, dd_mul(root, root));
    let root_lo = dd_barrier(dd_barrier(remainder.hi + remainder.lo)
        * dd_reciprocal_refine(dd_barrier(2.0 * root.hi)));
    let first = dd_add(root, DD(root_lo, 0.0));
    let canonical_root = DD(first.hi, 0.0);
    let canonical_remainder = dd_sub(a, dd_mul(canonical_root, canonical_root));
    let canonical_lo = dd_barrier(dd_barrier(canonical_remainder.hi + canonical_remainder.lo)
        * dd_reciprocal_refine(dd_barrier(2.0 * first.hi)));
    return dd_canonicalize_tie(dd_add(canonical_root, DD(canonical_lo, 0.0)));
}

fn dd_dot3(a: DDVec3, b: DDVec3) -> DD {
    return dd_add(dd_add(dd_mul(a.x, b.x), dd_mul(a.y, b.y)), dd_mul(a.z, b.z));
}

fn dd_length3(v: DDVec3) -> DD {
    return dd_sqrt(dd_dot3(v, v));
}

fn dd_sub_vec3(a: DDVec3, b: DDVec3) -> DDVec3 {
    return DDVec3(dd_sub(a.x, b.x), dd_sub(a.y, b.y), dd_sub(a.z, b.z));
}
