// src/shaders/double_float/dd_harness.wgsl
//
// The double-float harness: one invocation per operand pair, the pairs made
// from the pair index alone so that the host can regenerate every one of
// them and check the result bit for bit (src/dd/host.cpp mirrors the
// generators). Phases: 0 adversarial pairs, 1 generated pairs, 2 the fixed
// canary pairs of the exactness self-test. Appended after the specialised
// double-float include.

struct HarnessParams {
    offset: u32,
    count: u32,
    phase: u32,
    op: u32,
}

struct OperandPair {
    a: DD,
    b: DD,
}

// In the canary phase primary is two_sum(a, b) and product two_prod(a, b);
// otherwise primary is the operation's result and product (0, 0).
struct HarnessOutput {
    primary: DD,
    product: DD,
}

@group(0) @binding(0) var<storage, read> params: HarnessParams;
@group(0) @binding(1) var<storage, read_write> results: array<HarnessOutput>;

fn mix32(value: u32) -> u32 {
    var x = value + 0x9e3779b9u;
    x = (x ^ (x >> 16u)) * 0x85ebca6bu;
    x = (x ^ (x >> 13u)) * 0xc2b2ae35u;
    return x ^ (x >> 16u);
}

// Always a normal number: the exponent is clamped into the normal range.
fn normal_from_bits(state: u32, exponent: i32) -> f32 {
    let sign = (state & 1u) << 31u;
    let mantissa = (state >> 1u) & 0x007fffffu;
    let biased = u32(clamp(exponent + 127, 1, 254));
    return bitcast<f32>(sign | (biased << 23u) | mantissa);
}

fn generated_pair(index: u32, op: u32) -> OperandPair {
    let s0 = mix32(4u * index);
    let s1 = mix32(4u * index + 1u);
    let s2 = mix32(4u * index + 2u);
    let s3 = mix32(4u * index + 3u);
    let exponent_a = i32(s0 % 121u) - 60;
    var exponent_b = i32(s1 % 121u) - 60;
    if (op == 1u) {
        // Products stay near 1.
        exponent_b = -exponent_a;
    } else if (op == 2u) {
        exponent_b = exponent_a + i32(s1 % 7u) - 3;
    }
    let cancel = op == 0u && (index % 4u) == 0u;
    let a_hi = normal_from_bits(s0, exponent_a);
    var b_hi = normal_from_bits(s1, exponent_b);
    let a_lo = normal_from_bits(s2, exponent_a - 25);
    var b_lo = normal_from_bits(s3, exponent_b - 25);
    if (cancel) {
        // Near-total cancellation of the sum.
        b_hi = -a_hi;
        b_lo = dd_barrier(-a_lo + normal_from_bits(s3, exponent_a - 48));
    }
    return OperandPair(quick_two_sum(a_hi, a_lo), quick_two_sum(b_hi, b_lo));
}

fn bits_or(pattern: u32, m: u32) -> f32 {
    return bitcast<f32>(pattern | m);
}

// Eight families of operands that stress carries, cancellation and wide
// exponent gaps; used as given, not renormalised.
fn adversarial_pair(index: u32) -> OperandPair {
    let family = index & 7u;
    let salt = mix32(index);
    let m0 = salt & 0x007fffffu;
    let m1 = (salt >> 1u) & 0x007fffffu;
    let m2 = (salt >> 2u) & 0x007fffffu;
    let m3 = (salt >> 3u) & 0x007fffffu;
    switch family {
        case 0u: {
            return OperandPair(DD(1.0, bits_or(0x33800000u, m0)), DD(-1.0, bits_or(0x33000000u, m0)));
        }
        case 1u: {
            return OperandPair(DD(bits_or(0x58800000u, m0), 1.0),
                DD(bits_or(0x26800000u, m1), bits_or(0x1a000000u, m0)));
        }
        case 2u: {
            return OperandPair(DD(bits_or(0x2b800000u, m0), bits_or(0x1f000000u, m0)),
                DD(2.0, bitcast<f32>(0x33800000u)));
        }
        case 3u: {
            return OperandPair(DD(bits_or(0x5e000000u, m0), bits_or(0x51800000u, m0)),
                DD(bits_or(0x20000000u, m2), bits_or(0x13800000u, m0)));
        }
        case 4u: {
            let h = bits_or(0x3f800000u, m0);
            return OperandPair(DD(h, bits_or(0x33000000u, m1)), DD(-h, bits_or(0x32800000u, m2)));
        }
        case 5u: {
            return OperandPair(DD(bits_or(0x58800000u, m0), bits_or(0x4c000000u, m1)),
                DD(bits_or(0x26800000u, m2), bits_or(0x1a000000u, m3)));
        }
        case 6u: {
            return OperandPair(DD(bits_or(0x3f000000u, m0), bits_or(0x32800000u, m1)),
                DD(bits_or(0x3f800000u, m2), -bits_or(0x33000000u, m3)));
        }
        default: {
            return OperandPair(DD(-bits_or(0x4f000000u, m0), bits_or(0x42000000u, m1)),
                DD(bits_or(0x2f000000u, m2), bits_or(0x23000000u, m3)));
        }
    }
}

// The self-test's fixed pairs (a, b) as bit patterns; index 9 and above is
// (-0, +0).
fn canary_pair(index: u32) -> vec2<u32> {
    switch index {
        case 0u: { return vec2<u32>(0x3f800000u, 0x33800000u); }
        case 1u: { return vec2<u32>(0x3f800000u, 0xbf800000u); }
        case 2u: { return vec2<u32>(0x007fffffu, 0x00000001u); }
        case 3u: { return vec2<u32>(0x7e801234u, 0x00804321u); }
        case 4u: { return vec2<u32>(0x00012345u, 0x5d123456u); }
        case 5u: { return vec2<u32>(0xfd554321u, 0x01800123u); }
        case 6u: { return vec2<u32>(0x3f800001u, 0x3f7fffffu); }
        case 7u: { return vec2<u32>(0x4640e600u, 0xc640e300u); }
        case 8u: { return vec2<u32>(0x00000000u, 0x80000000u); }
        default: { return vec2<u32>(0x80000000u, 0x00000000u); }
    }
}

@compute @workgroup_size(256)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    let local = gid.x;
    if (local >= params.count) {
        return;
    }
    let index = params.offset + local;
    if (params.phase == 2u) {
        let bits = canary_pair(index);
        let a = bitcast<f32>(bits.x);
        let b = bitcast<f32>(bits.y);
        results[local] = HarnessOutput(two_sum(a, b), two_prod(a, b));
        return;
    }
    var operands: OperandPair;
    if (params.phase == 1u) {
        operands = generated_pair(index, params.op);
    } else {
        operands = adversarial_pair(index);
    }
    var value: DD;
    switch params.op {
        case 1u: { value = dd_mul(operands.a, operands.b); }
        case 2u: { value = dd_div(operands.a, operands.b); }
        case 3u: { value = dd_sqrt(DD(abs(operands.a.hi), abs(operands.a.lo))); }
        default: { value = dd_add(operands.a, operands.b); }
    }
    results[local] = HarnessOutput(value, DD(0.0, 0.0));
}
