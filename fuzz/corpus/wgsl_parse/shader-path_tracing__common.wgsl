// Random numbers, the tangent frame and cosine sampling: one definition for
// every kernel of the path tracer.
const PI: f32 = 3.14159265358979323846;

// Advances the state (wrapping u32 arithmetic) and maps it to [0, 1).
fn xorshift32(state: ptr<function, u32>) -> f32 {
    var x = *state;
    x = x ^ (x << 13u);
    x = x ^ (x >> 17u);
    x = x ^ (x << 5u);
    *state = x;
    return f32(x) / 4294967296.0;
}

// Columns tangent, bitangent and n, without a branch on the normal's
// direction beyond its z sign.
fn make_tangent_basis(n: vec3<f32>) -> mat3x3<f32> {
    let s = select(1.0, -1.0, n.z < 0.0);
    let a = -1.0 / (s + n.z);
    let b = n.x * n.y * a;
    let tangent = vec3<f32>(1.0 + s * n.x * n.x * a, s * b, -s * n.x);
    let bitangent = vec3<f32>(b, s + n.y * n.y * a, -n.y);
    return mat3x3<f32>(tangent, bitangent, n);
}

// A direction in the local frame (z along the normal) with density cos / pi.
fn sample_cosine_hemisphere(u1: f32, u2: f32) -> vec3<f32> {
    let r = sqrt(u1);
    let phi = 2.0 * PI * u2;
    return vec3<f32>(r * cos(phi), r * sin(phi), sqrt(max(0.0, 1.0 - u1)));
}
