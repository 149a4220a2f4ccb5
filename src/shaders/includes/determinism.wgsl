// src/shaders/includes/determinism.wgsl
//
// Pinned floating-point helpers. Shader compilers may fuse a product into a
// following addition, reassociate sums and swap in their own division,
// square root and transcendental code, so the same WGSL gives different bits
// on different drivers. Every helper here is built only from binary32 add,
// subtract and multiply in a fixed order, plus operations that are exact
// (bit casts, integer arithmetic, abs, min, max, clamp, select, round), and
// every product or partial sum that feeds a further operation passes
// through a barrier that no compiler can see through.
//
// An entry point that reaches any det_ function calls det_seed first.

// Zero at run time, but only because det_seed stored u32(fract(s)) into it:
// no compiler can prove it, so OR-ing it into a value keeps the value
// opaque.
var<private> det_zu: u32 = 0u;

fn det_seed(s: f32) -> u32 {
    det_zu = u32(fract(s));
    return det_zu;
}

// The argument bit for bit, but a product that passes through here can no
// longer be fused into the next addition, nor a sum be reassociated.
fn det_barrier(x: f32) -> f32 {
    return bitcast<f32>(bitcast<u32>(x) | det_zu);
}

fn det_barrier2(v: vec2<f32>) -> vec2<f32> {
    return bitcast<vec2<f32>>(bitcast<vec2<u32>>(v) | vec2<u32>(det_zu));
}

fn det_barrier3(v: vec3<f32>) -> vec3<f32> {
    return bitcast<vec3<f32>>(bitcast<vec3<u32>>(v) | vec3<u32>(det_zu));
}

fn det_barrier4(v: vec4<f32>) -> vec4<f32> {
    return bitcast<vec4<f32>>(bitcast<vec4<u32>>(v) | vec4<u32>(det_zu));
}

// a * b + c with two roundings, never a fused multiply-add.
fn det_fma(a: f32, b: f32, c: f32) -> f32 {
    return det_barrier(det_barrier(a) * det_barrier(b)) + det_barrier(c);
}

fn det_fma2(a: vec2<f32>, b: vec2<f32>, c: vec2<f32>) -> vec2<f32> {
    return det_barrier2(det_barrier2(a) * det_barrier2(b)) + det_barrier2(c);
}

// Dot products summed left to right.
fn det_dot2(a: vec2<f32>, b: vec2<f32>) -> f32 {
    let x = det_barrier2(a);
    let y = det_barrier2(b);
    return det_barrier(x.x * y.x) + det_barrier(x.y * y.y);
}

fn det_dot3(a: vec3<f32>, b: vec3<f32>) -> f32 {
    let x = det_barrier3(a);
    let y = det_barrier3(b);
    let s = det_barrier(det_barrier(x.x * y.x) + det_barrier(x.y * y.y));
    return s + det_barrier(x.z * y.z);
}

fn det_dot4(a: vec4<f32>, b: vec4<f32>) -> f32 {
    let x = det_barrier4(a);
    let y = det_barrier4(b);
    var s = det_barrier(det_barrier(x.x * y.x) + det_barrier(x.y * y.y));
    s = det_barrier(s + det_barrier(x.z * y.z));
    return s + det_barrier(x.w * y.w);
}

// 1 / sqrt(x) from the classic bit-pattern seed and three Newton steps; the
// half of x is formed once. Arguments at or below the smallest normal are
// treated as the smallest normal. The steps are written out, not looped:
// the product that feeds each subtraction is the one a compiler could fuse,
// so it (and the square before it) passes through the barrier; the step's
// final product feeds only multiplications, which nothing can fuse.
fn det_inverse_sqrt(x: f32) -> f32 {
    let xc = max(x, 1.17549435e-38);
    let half_x = det_barrier(0.5 * xc);
    var y = bitcast<f32>(0x5f3759dfu - (bitcast<u32>(xc) >> 1u));
    y = y * (1.5 - det_barrier(half_x * det_barrier(y * y)));
    y = y * (1.5 - det_barrier(half_x * det_barrier(y * y)));
    y = y * (1.5 - det_barrier(half_x * det_barrier(y * y)));
    return y;
}

// 1 / x from a bit-pattern seed on |x| and three Newton steps, written out
// as in det_inverse_sqrt; the sign is restored at the end.
fn det_rcp(x: f32) -> f32 {
    let ax = abs(x);
    var y = bitcast<f32>(0x7ef311c3u - bitcast<u32>(ax));
    y = y * (2.0 - det_barrier(ax * y));
    y = y * (2.0 - det_barrier(ax * y));
    y = y * (2.0 - det_barrier(ax * y));
    return select(y, -y, x < 0.0);
}

fn det_rcp3(v: vec3<f32>) -> vec3<f32> {
    return vec3<f32>(det_rcp(v.x), det_rcp(v.y), det_rcp(v.z));
}

fn det_div(a: f32, b: f32) -> f32 {
    return det_barrier(det_barrier(a) * det_rcp(b));
}

fn det_div2(a: vec2<f32>, b: vec2<f32>) -> vec2<f32> {
    return vec2<f32>(det_div(a.x, b.x), det_div(a.y, b.y));
}

fn det_div3(a: vec3<f32>, b: vec3<f32>) -> vec3<f32> {
    return vec3<f32>(det_div(a.x, b.x), det_div(a.y, b.y), det_div(a.z, b.z));
}

// x * inverse_sqrt(x); 0 for x <= 0.
fn det_sqrt(x: f32) -> f32 {
    let xb = det_barrier(x);
    if (xb <= 0.0) {
        return 0.0;
    }
    return det_barrier(xb * det_inverse_sqrt(xb));
}

fn det_length2(v: vec2<f32>) -> f32 {
    return det_sqrt(det_dot2(v, v));
}

fn det_length3(v: vec3<f32>) -> f32 {
    return det_sqrt(det_dot3(v, v));
}

fn det_distance3(a: vec3<f32>, b: vec3<f32>) -> f32 {
    return det_length3(det_barrier3(a - b));
}

fn det_normalize3(v: vec3<f32>) -> vec3<f32> {
    let inv = det_inverse_sqrt(det_dot3(v, v));
    return det_barrier3(det_barrier3(v) * inv);
}

// a + (b - a) * t.
fn det_mix(a: f32, b: f32, t: f32) -> f32 {
    let d = det_barrier(det_barrier(b) - det_barrier(a));
    return det_barrier(a) + det_barrier(d * det_barrier(t));
}

fn det_mix4(a: vec4<f32>, b: vec4<f32>, t: vec4<f32>) -> vec4<f32> {
    let d = det_barrier4(det_barrier4(b) - det_barrier4(a));
    return det_barrier4(a) + det_barrier4(d * det_barrier4(t));
}

// t * t * (3 - 2t) with t = clamp((x - e0) / (e1 - e0), 0, 1).
fn det_smoothstep(e0: f32, e1: f32, x: f32) -> f32 {
    let span = det_barrier(det_barrier(e1) - det_barrier(e0));
    let t = clamp(det_div(det_barrier(det_barrier(x) - det_barrier(e0)), span), 0.0, 1.0);
    let tt = det_barrier(t * t);
    let k = det_barrier(3.0 - det_barrier(2.0 * t));
    return det_barrier(tt * k);
}

fn det_cross3(a: vec3<f32>, b: vec3<f32>) -> vec3<f32> {
    let x = det_barrier3(a);
    let y = det_barrier3(b);
    return vec3<f32>(
        det_barrier(x.y * y.z) - det_barrier(x.z * y.y),
        det_barrier(x.z * y.x) - det_barrier(x.x * y.z),
        det_barrier(x.x * y.y) - det_barrier(x.y * y.x));
}

// i - 2 * dot(n, i) * n, as the built-in reflect.
fn det_reflect3(i: vec3<f32>, n: vec3<f32>) -> vec3<f32> {
    let s = det_barrier(2.0 * det_dot3(n, i));
    return det_barrier3(i) - det_barrier3(det_barrier3(n) * s);
}

// Column-major: the columns scaled by the vector's components and summed
// from the first column to the last.
fn det_mat4_mul_vec4(m: mat4x4<f32>, v: vec4<f32>) -> vec4<f32> {
    let w = det_barrier4(v);
    var r = det_barrier4(det_barrier4(m[0]) * w.x);
    r = det_barrier4(r + det_barrier4(det_barrier4(m[1]) * w.y));
    r = det_barrier4(r + det_barrier4(det_barrier4(m[2]) * w.z));
    return r + det_barrier4(det_barrier4(m[3]) * w.w);
}

// 2^x: x = k + r with k the nearest integer (ties to even) and |r| <= 0.5;
// 2^r from its degree-9 Taylor polynomial in r * ln 2, 2^k from the
// exponent field with k clamped to -126..127.
fn det_exp2(x: f32) -> f32 {
    let xb = det_barrier(x);
    let k = clamp(round(xb), -126.0, 127.0);
    let r = det_barrier(xb - k);
    var p = 1.0178086e-7;             // ln2^9 / 9!
    p = det_fma(p, r, 1.3215487e-6);  // ln2^8 / 8!
    p = det_fma(p, r, 1.5252734e-5);  // ln2^7 / 7!
    p = det_fma(p, r, 1.5403530e-4);  // ln2^6 / 6!
    p = det_fma(p, r, 1.3333558e-3);  // ln2^5 / 5!
    p = det_fma(p, r, 9.6181291e-3);  // ln2^4 / 4!
    p = det_fma(p, r, 5.5504109e-2);  // ln2^3 / 3!
    p = det_fma(p, r, 0.24022651);    // ln2^2 / 2!
    p = det_fma(p, r, 0.69314718);    // ln2
    p = det_fma(p, r, 1.0);
    let scale = bitcast<f32>(u32(i32(k) + 127) << 23u);
    return det_barrier(det_barrier(p) * scale);
}

// log2(x) for positive normal x: the exponent plus log2 of the mantissa m,
// taken into [sqrt(1/2), sqrt(2)) and expanded as 2 atanh(s) / ln 2 with
// s = (m - 1) / (m + 1).
fn det_log2(x: f32) -> f32 {
    let bits = bitcast<u32>(x);
    var e = f32(i32((bits >> 23u) & 0xffu) - 127);
    var m = bitcast<f32>((bits & 0x007fffffu) | 0x3f800000u);
    if (m > 1.41421356) {
        m = det_barrier(m * 0.5);
        e = e + 1.0;
    }
    let s = det_div(det_barrier(m - 1.0), det_barrier(m + 1.0));
    let s2 = det_barrier(s * s);
    var p = 0.11111111;            // 1/9
    p = det_fma(p, s2, 0.14285714);  // 1/7
    p = det_fma(p, s2, 0.2);         // 1/5
    p = det_fma(p, s2, 0.33333333);  // 1/3
    p = det_fma(p, s2, 1.0);
    let ln_m = det_barrier(det_barrier(2.0 * s) * p);
    return e + det_barrier(ln_m * 1.44269504);
}

fn det_exp(x: f32) -> f32 {
    return det_exp2(det_barrier(det_barrier(x) * 1.44269504));
}

// x^y through exp2 and log2; 0 for x <= 0.
fn det_pow(x: f32, y: f32) -> f32 {
    if (x <= 0.0) {
        return 0.0;
    }
    let l = det_log2(max(x, 1.17549435e-38));
    return det_exp2(det_barrier(det_barrier(y) * l));
}

// The remainder of x after taking out the nearest multiple q of pi/2, and
// q mod 4. pi/2 is taken out in two parts, the binary32 nearest to it and
// the rest, which keeps the remainder accurate for moderate arguments.
struct DetQuadrant {
    r: f32,
    q: i32,
}

fn det_quadrant(x: f32) -> DetQuadrant {
    let xb = det_barrier(x);
    let q = round(det_barrier(xb * 0.63661977));
    let r0 = det_barrier(xb - det_barrier(q * 1.5707963));
    let r = det_barrier(r0 - det_barrier(q * -4.3711388e-8));
    return DetQuadrant(r, i32(q) & 3);
}

fn det_sin_poly(r: f32) -> f32 {
    let r2 = det_barrier(r * r);
    var p = 2.7557319e-6;              // 1/9!
    p = det_fma(p, r2, -1.9841270e-4);  // -1/7!
    p = det_fma(p, r2, 8.3333333e-3);   // 1/5!
    p = det_fma(p, r2, -0.16666667);    // -1/3!
    p = det_fma(p, r2, 1.0);
    return det_barrier(p * r);
}

fn det_cos_poly(r: f32) -> f32 {
    let r2 = det_barrier(r * r);
    var p = 2.4801587e-5;               // 1/8!
    p = det_fma(p, r2, -1.3888889e-3);  // -1/6!
    p = det_fma(p, r2, 4.1666667e-2);   // 1/4!
    p = det_fma(p, r2, -0.5);           // -1/2!
    return det_fma(p, r2, 1.0);
}

fn det_sin(x: f32) -> f32 {
    let t = det_quadrant(x);
    switch t.q {
        case 0: { return det_sin_poly(t.r); }
        case 1: { return det_cos_poly(t.r); }
        case 2: { return -det_sin_poly(t.r); }
        default: { return -det_cos_poly(t.r); }
    }
}

fn det_cos(x: f32) -> f32 {
    let t = det_quadrant(x);
    switch t.q {
        case 0: { return det_cos_poly(t.r); }
        case 1: { return -det_sin_poly(t.r); }
        case 2: { return -det_cos_poly(t.r); }
        default: { return det_sin_poly(t.r); }
    }
}

// atan(t) for t in [0, 1], an odd polynomial good to about 1e-6.
fn det_atan01(t: f32) -> f32 {
    let tb = det_barrier(t);
    let t2 = det_barrier(tb * tb);
    var p = -0.0117212;
    p = det_fma(p, t2, 0.05265332);
    p = det_fma(p, t2, -0.11643287);
    p = det_fma(p, t2, 0.19354346);
    p = det_fma(p, t2, -0.33262347);
    p = det_fma(p, t2, 0.99997726);
    return det_barrier(p * tb);
}

// atan2 folded onto [0, 1] and unfolded by octant; 0 for (0, 0).
fn det_atan2(y: f32, x: f32) -> f32 {
    let ax = abs(x);
    let ay = abs(y);
    if (ax == 0.0 && ay == 0.0) {
        return 0.0;
    }
    var a = det_atan01(det_div(min(ax, ay), max(ax, ay)));
    if (ay > ax) {
        a = det_barrier(1.5707963 - a);
    }
    if (x < 0.0) {
        a = det_barrier(3.1415927 - a);
    }
    return select(a, -a, y < 0.0);
}

// acos and asin through atan2 with sqrt((1 - x)(1 + x)), which keeps the
// error of atan2 near the ends of [-1, 1].
fn det_acos(x: f32) -> f32 {
    let xb = det_barrier(x);
    let s = det_sqrt(det_barrier(det_barrier(1.0 - xb) * det_barrier(1.0 + xb)));
    return det_atan2(s, xb);
}

fn det_asin(x: f32) -> f32 {
    let xb = det_barrier(x);
    let s = det_sqrt(det_barrier(det_barrier(1.0 - xb) * det_barrier(1.0 + xb)));
    return det_atan2(xb, s);
}

// ---- Lane-wise and composite forms ----------------------------------------
// Each vector form applies its scalar helper lane by lane (x first), so a
// lane's bits are exactly those of the scalar helper on that lane.

fn det_fma3(a: vec3<f32>, b: vec3<f32>, c: vec3<f32>) -> vec3<f32> {
    return det_barrier3(det_barrier3(a) * det_barrier3(b)) + det_barrier3(c);
}

fn det_fma4(a: vec4<f32>, b: vec4<f32>, c: vec4<f32>) -> vec4<f32> {
    return det_barrier4(det_barrier4(a) * det_barrier4(b)) + det_barrier4(c);
}

// Products of three to five factors, multiplied left to right.
fn det_mul3(a: f32, b: f32, c: f32) -> f32 {
    let ab = det_barrier(det_barrier(a) * det_barrier(b));
    return det_barrier(ab * det_barrier(c));
}

fn det_mul4(a: f32, b: f32, c: f32, d: f32) -> f32 {
    return det_barrier(det_mul3(a, b, c) * det_barrier(d));
}

fn det_mul5(a: f32, b: f32, c: f32, d: f32, e: f32) -> f32 {
    return det_barrier(det_mul4(a, b, c, d) * det_barrier(e));
}

fn det_mul3_2(a: vec2<f32>, b: vec2<f32>, c: vec2<f32>) -> vec2<f32> {
    let ab = det_barrier2(det_barrier2(a) * det_barrier2(b));
    return det_barrier2(ab * det_barrier2(c));
}

fn det_mul3_3(a: vec3<f32>, b: vec3<f32>, c: vec3<f32>) -> vec3<f32> {
    let ab = det_barrier3(det_barrier3(a) * det_barrier3(b));
    return det_barrier3(ab * det_barrier3(c));
}

fn det_mul4_3(a: vec3<f32>, b: vec3<f32>, c: vec3<f32>, d: vec3<f32>) -> vec3<f32> {
    return det_barrier3(det_mul3_3(a, b, c) * det_barrier3(d));
}

fn det_rcp2(v: vec2<f32>) -> vec2<f32> {
    return vec2<f32>(det_rcp(v.x), det_rcp(v.y));
}

fn det_rcp4(v: vec4<f32>) -> vec4<f32> {
    return vec4<f32>(det_rcp(v.x), det_rcp(v.y), det_rcp(v.z), det_rcp(v.w));
}

fn det_div4(a: vec4<f32>, b: vec4<f32>) -> vec4<f32> {
    return vec4<f32>(det_div(a.x, b.x), det_div(a.y, b.y), det_div(a.z, b.z), det_div(a.w, b.w));
}

fn det_sqrt2(v: vec2<f32>) -> vec2<f32> {
    return vec2<f32>(det_sqrt(v.x), det_sqrt(v.y));
}

fn det_sqrt3(v: vec3<f32>) -> vec3<f32> {
    return vec3<f32>(det_sqrt(v.x), det_sqrt(v.y), det_sqrt(v.z));
}

fn det_sqrt4(v: vec4<f32>) -> vec4<f32> {
    return vec4<f32>(det_sqrt(v.x), det_sqrt(v.y), det_sqrt(v.z), det_sqrt(v.w));
}

fn det_inverse_sqrt2(v: vec2<f32>) -> vec2<f32> {
    return vec2<f32>(det_inverse_sqrt(v.x), det_inverse_sqrt(v.y));
}

fn det_inverse_sqrt3(v: vec3<f32>) -> vec3<f32> {
    return vec3<f32>(det_inverse_sqrt(v.x), det_inverse_sqrt(v.y), det_inverse_sqrt(v.z));
}

fn det_inverse_sqrt4(v: vec4<f32>) -> vec4<f32> {
    return vec4<f32>(det_inverse_sqrt(v.x), det_inverse_sqrt(v.y), det_inverse_sqrt(v.z), det_inverse_sqrt(v.w));
}

// ---- Norms, distances and reflection ---------------------------------------

fn det_length4(v: vec4<f32>) -> f32 {
    return det_sqrt(det_dot4(v, v));
}

fn det_distance2(a: vec2<f32>, b: vec2<f32>) -> f32 {
    return det_length2(det_barrier2(a - b));
}

fn det_distance4(a: vec4<f32>, b: vec4<f32>) -> f32 {
    return det_length4(det_barrier4(a - b));
}

fn det_normalize2(v: vec2<f32>) -> vec2<f32> {
    let inv = det_inverse_sqrt(det_dot2(v, v));
    return det_barrier2(det_barrier2(v) * inv);
}

fn det_normalize4(v: vec4<f32>) -> vec4<f32> {
    let inv = det_inverse_sqrt(det_dot4(v, v));
    return det_barrier4(det_barrier4(v) * inv);
}

fn det_reflect4(i: vec4<f32>, n: vec4<f32>) -> vec4<f32> {
    let s = det_barrier(2.0 * det_dot4(n, i));
    return det_barrier4(i) - det_barrier4(det_barrier4(n) * s);
}

// ---- Interpolation ----------------------------------------------------------

// a + (b - a) * t with one weight for every lane.
fn det_mix2(a: vec2<f32>, b: vec2<f32>, t: f32) -> vec2<f32> {
    let d = det_barrier2(det_barrier2(b) - det_barrier2(a));
    return det_barrier2(a) + det_barrier2(d * det_barrier(t));
}

// The terrain shader's form: the same operations in the same order as the
// others, with the one product that feeds the addition barriered.
fn det_mix3(a: vec3<f32>, b: vec3<f32>, t: f32) -> vec3<f32> {
    return a + det_barrier3((b - a) * t);
}

// a + (b - a) * t with a weight per lane.
fn det_mix2v(a: vec2<f32>, b: vec2<f32>, t: vec2<f32>) -> vec2<f32> {
    let d = det_barrier2(det_barrier2(b) - det_barrier2(a));
    return det_barrier2(a) + det_barrier2(d * det_barrier2(t));
}

fn det_mix3v(a: vec3<f32>, b: vec3<f32>, t: vec3<f32>) -> vec3<f32> {
    let d = det_barrier3(det_barrier3(b) - det_barrier3(a));
    return det_barrier3(a) + det_barrier3(d * det_barrier3(t));
}

fn det_mix4v(a: vec4<f32>, b: vec4<f32>, t: vec4<f32>) -> vec4<f32> {
    let d = det_barrier4(det_barrier4(b) - det_barrier4(a));
    return det_barrier4(a) + det_barrier4(d * det_barrier4(t));
}

fn det_smoothstep2(e0: vec2<f32>, e1: vec2<f32>, x: vec2<f32>) -> vec2<f32> {
    return vec2<f32>(det_smoothstep(e0.x, e1.x, x.x), det_smoothstep(e0.y, e1.y, x.y));
}

fn det_smoothstep3(e0: vec3<f32>, e1: vec3<f32>, x: vec3<f32>) -> vec3<f32> {
    return vec3<f32>(det_smoothstep(e0.x, e1.x, x.x), det_smoothstep(e0.y, e1.y, x.y),
                     det_smoothstep(e0.z, e1.z, x.z));
}

fn det_smoothstep4(e0: vec4<f32>, e1: vec4<f32>, x: vec4<f32>) -> vec4<f32> {
    return vec4<f32>(det_smoothstep(e0.x, e1.x, x.x), det_smoothstep(e0.y, e1.y, x.y),
                     det_smoothstep(e0.z, e1.z, x.z), det_smoothstep(e0.w, e1.w, x.w));
}

// ---- Matrix products (column-major, as det_mat4_mul_vec4) -------------------

fn det_mat2_mul_vec2(m: mat2x2<f32>, v: vec2<f32>) -> vec2<f32> {
    let w = det_barrier2(v);
    let r = det_barrier2(det_barrier2(m[0]) * w.x);
    return r + det_barrier2(det_barrier2(m[1]) * w.y);
}

fn det_mat3_mul_vec3(m: mat3x3<f32>, v: vec3<f32>) -> vec3<f32> {
    let w = det_barrier3(v);
    var r = det_barrier3(det_barrier3(m[0]) * w.x);
    r = det_barrier3(r + det_barrier3(det_barrier3(m[1]) * w.y));
    return r + det_barrier3(det_barrier3(m[2]) * w.z);
}

// The row vector times the matrix: one dot product per column.
fn det_vec2_mul_mat2(v: vec2<f32>, m: mat2x2<f32>) -> vec2<f32> {
    return vec2<f32>(det_dot2(v, m[0]), det_dot2(v, m[1]));
}

fn det_vec3_mul_mat3(v: vec3<f32>, m: mat3x3<f32>) -> vec3<f32> {
    return vec3<f32>(det_dot3(v, m[0]), det_dot3(v, m[1]), det_dot3(v, m[2]));
}

fn det_vec4_mul_mat4(v: vec4<f32>, m: mat4x4<f32>) -> vec4<f32> {
    return vec4<f32>(det_dot4(v, m[0]), det_dot4(v, m[1]), det_dot4(v, m[2]), det_dot4(v, m[3]));
}

// a * b: each column of b taken through a.
fn det_mat2_mul_mat2(a: mat2x2<f32>, b: mat2x2<f32>) -> mat2x2<f32> {
    return mat2x2<f32>(det_mat2_mul_vec2(a, b[0]), det_mat2_mul_vec2(a, b[1]));
}

fn det_mat3_mul_mat3(a: mat3x3<f32>, b: mat3x3<f32>) -> mat3x3<f32> {
    return mat3x3<f32>(det_mat3_mul_vec3(a, b[0]), det_mat3_mul_vec3(a, b[1]), det_mat3_mul_vec3(a, b[2]));
}

fn det_mat4_mul_mat4(a: mat4x4<f32>, b: mat4x4<f32>) -> mat4x4<f32> {
    return mat4x4<f32>(det_mat4_mul_vec4(a, b[0]), det_mat4_mul_vec4(a, b[1]), det_mat4_mul_vec4(a, b[2]),
                       det_mat4_mul_vec4(a, b[3]));
}

// ---- Exponentials, logarithms and powers -----------------------------------

fn det_exp_2(v: vec2<f32>) -> vec2<f32> {
    return vec2<f32>(det_exp(v.x), det_exp(v.y));
}

fn det_exp3(v: vec3<f32>) -> vec3<f32> {
    return vec3<f32>(det_exp(v.x), det_exp(v.y), det_exp(v.z));
}

fn det_exp4(v: vec4<f32>) -> vec4<f32> {
    return vec4<f32>(det_exp(v.x), det_exp(v.y), det_exp(v.z), det_exp(v.w));
}

fn det_exp2_2(v: vec2<f32>) -> vec2<f32> {
    return vec2<f32>(det_exp2(v.x), det_exp2(v.y));
}

fn det_exp2_3(v: vec3<f32>) -> vec3<f32> {
    return vec3<f32>(det_exp2(v.x), det_exp2(v.y), det_exp2(v.z));
}

fn det_exp2_4(v: vec4<f32>) -> vec4<f32> {
    return vec4<f32>(det_exp2(v.x), det_exp2(v.y), det_exp2(v.z), det_exp2(v.w));
}

// The natural logarithm: log2(x) * ln 2.
fn det_log(x: f32) -> f32 {
    return det_barrier(det_log2(x) * 0.69314718);
}

fn det_log_2(v: vec2<f32>) -> vec2<f32> {
    return vec2<f32>(det_log(v.x), det_log(v.y));
}

fn det_log3(v: vec3<f32>) -> vec3<f32> {
    return vec3<f32>(det_log(v.x), det_log(v.y), det_log(v.z));
}

fn det_log4(v: vec4<f32>) -> vec4<f32> {
    return vec4<f32>(det_log(v.x), det_log(v.y), det_log(v.z), det_log(v.w));
}

fn det_log2_2(v: vec2<f32>) -> vec2<f32> {
    return vec2<f32>(det_log2(v.x), det_log2(v.y));
}

fn det_log2_3(v: vec3<f32>) -> vec3<f32> {
    return vec3<f32>(det_log2(v.x), det_log2(v.y), det_log2(v.z));
}

fn det_log2_4(v: vec4<f32>) -> vec4<f32> {
    return vec4<f32>(det_log2(v.x), det_log2(v.y), det_log2(v.z), det_log2(v.w));
}

// x^e lane by lane with one exponent for every lane.
fn det_pow2(v: vec2<f32>, e: f32) -> vec2<f32> {
    return vec2<f32>(det_pow(v.x, e), det_pow(v.y, e));
}

fn det_pow3(v: vec3<f32>, e: f32) -> vec3<f32> {
    return vec3<f32>(det_pow(v.x, e), det_pow(v.y, e), det_pow(v.z, e));
}

fn det_pow4(v: vec4<f32>, e: f32) -> vec4<f32> {
    return vec4<f32>(det_pow(v.x, e), det_pow(v.y, e), det_pow(v.z, e), det_pow(v.w, e));
}

// ---- Trigonometry -----------------------------------------------------------

fn det_sin2(v: vec2<f32>) -> vec2<f32> {
    return vec2<f32>(det_sin(v.x), det_sin(v.y));
}

fn det_sin3(v: vec3<f32>) -> vec3<f32> {
    return vec3<f32>(det_sin(v.x), det_sin(v.y), det_sin(v.z));
}

fn det_sin4(v: vec4<f32>) -> vec4<f32> {
    return vec4<f32>(det_sin(v.x), det_sin(v.y), det_sin(v.z), det_sin(v.w));
}

fn det_cos2(v: vec2<f32>) -> vec2<f32> {
    return vec2<f32>(det_cos(v.x), det_cos(v.y));
}

fn det_cos3(v: vec3<f32>) -> vec3<f32> {
    return vec3<f32>(det_cos(v.x), det_cos(v.y), det_cos(v.z));
}

fn det_cos4(v: vec4<f32>) -> vec4<f32> {
    return vec4<f32>(det_cos(v.x), det_cos(v.y), det_cos(v.z), det_cos(v.w));
}

// sin / cos of one reduction; in the odd quadrants tan(r + pi/2) = -cos(r) /
// sin(r).
fn det_tan(x: f32) -> f32 {
    let t = det_quadrant(x);
    let s = det_sin_poly(t.r);
    let c = det_cos_poly(t.r);
    if ((t.q & 1) == 0) {
        return det_div(s, c);
    }
    return -det_div(c, s);
}

fn det_tan2(v: vec2<f32>) -> vec2<f32> {
    return vec2<f32>(det_tan(v.x), det_tan(v.y));
}

fn det_tan3(v: vec3<f32>) -> vec3<f32> {
    return vec3<f32>(det_tan(v.x), det_tan(v.y), det_tan(v.z));
}

fn det_tan4(v: vec4<f32>) -> vec4<f32> {
    return vec4<f32>(det_tan(v.x), det_tan(v.y), det_tan(v.z), det_tan(v.w));
}

fn det_asin2(v: vec2<f32>) -> vec2<f32> {
    return vec2<f32>(det_asin(v.x), det_asin(v.y));
}

fn det_asin3(v: vec3<f32>) -> vec3<f32> {
    return vec3<f32>(det_asin(v.x), det_asin(v.y), det_asin(v.z));
}

fn det_asin4(v: vec4<f32>) -> vec4<f32> {
    return vec4<f32>(det_asin(v.x), det_asin(v.y), det_asin(v.z), det_asin(v.w));
}

fn det_acos2(v: vec2<f32>) -> vec2<f32> {
    return vec2<f32>(det_acos(v.x), det_acos(v.y));
}

fn det_acos3(v: vec3<f32>) -> vec3<f32> {
    return vec3<f32>(det_acos(v.x), det_acos(v.y), det_acos(v.z));
}

fn det_acos4(v: vec4<f32>) -> vec4<f32> {
    return vec4<f32>(det_acos(v.x), det_acos(v.y), det_acos(v.z), det_acos(v.w));
}

fn det_atan(x: f32) -> f32 {
    return det_atan2(x, 1.0);
}

fn det_atan_2(v: vec2<f32>) -> vec2<f32> {
    return vec2<f32>(det_atan(v.x), det_atan(v.y));
}

fn det_atan3(v: vec3<f32>) -> vec3<f32> {
    return vec3<f32>(det_atan(v.x), det_atan(v.y), det_atan(v.z));
}

fn det_atan4(v: vec4<f32>) -> vec4<f32> {
    return vec4<f32>(det_atan(v.x), det_atan(v.y), det_atan(v.z), det_atan(v.w));
}

fn det_atan2_2(y: vec2<f32>, x: vec2<f32>) -> vec2<f32> {
    return vec2<f32>(det_atan2(y.x, x.x), det_atan2(y.y, x.y));
}

fn det_atan2_3(y: vec3<f32>, x: vec3<f32>) -> vec3<f32> {
    return vec3<f32>(det_atan2(y.x, x.x), det_atan2(y.y, x.y), det_atan2(y.z, x.z));
}

fn det_atan2_4(y: vec4<f32>, x: vec4<f32>) -> vec4<f32> {
    return vec4<f32>(det_atan2(y.x, x.x), det_atan2(y.y, x.y), det_atan2(y.z, x.z), det_atan2(y.w, x.w));
}
