// The kernels' shared helpers against double-precision re-derivations of
// their formulas, each called from a small test entry assembled with the
// same helper texts the kernels use, on seeded inputs.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "trace/trace_gpu_test.hpp"
#include "trace/wavefront/kernels.hpp"

namespace qv::trace::testing {
namespace {

using Vec4 = std::array<float, 4>;
using D3 = std::array<double, 3>;
// Kept in double so that the host formulas carry far less rounding error than the f32 results they
// judge.
constexpr double kPi = 3.14159265358979323846;

// ---- Host vector arithmetic ---------------------------------------------

D3 d3(const Vec4& v) { return {v[0], v[1], v[2]}; }
D3 add(D3 a, D3 b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
D3 sub(D3 a, D3 b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
D3 mul(D3 a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double dot(D3 a, D3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
D3 cross(D3 a, D3 b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
D3 normalize(D3 a) { return mul(a, 1.0 / std::sqrt(dot(a, a))); }

// Builds a right-handed frame around a unit normal without a square root. Taking s from the sign
// of n.z keeps |s + n.z| at 1 or more, so the division holds for every unit normal, straight down
// included. For n = (0, 0, -1), s = -1 and a = 0.5, which gives t = (1, 0, 0) and b = (0, -1, 0),
// and t x b is n again.
std::array<D3, 3> tangent_basis(D3 n) {
    const double s = n[2] < 0 ? -1.0 : 1.0;
    const double a = -1.0 / (s + n[2]);
    const double b = n[0] * n[1] * a;
    return {D3{1 + s * n[0] * n[0] * a, s * b, -s * n[0]}, D3{b, s + n[1] * n[1] * a, -n[1]}, n};
}

// Normalises three Gaussian draws, which gives directions spread evenly over the sphere. Very
// short vectors are redrawn because dividing by their length would magnify rounding. The fourth
// component stays 0.
Vec4 random_unit(std::mt19937& rng) {
    std::normal_distribution<float> g(0.0f, 1.0f);
    float x, y, z, len;
    do {
        x = g(rng), y = g(rng), z = g(rng);
        len = std::sqrt(x * x + y * y + z * z);
    } while (len < 1e-3f);
    return {x / len, y / len, z / len, 0.0f};
}

// Relative agreement with a small absolute floor for values near zero.
void expect_close(double got, double want, double relative, const std::string& what) {
    // The bound grows with the expected value: a want of 100 at 1e-5 relative allows an error of
    // 0.001001, while a want of 0 still allows 1e-6. A NaN result fails, since no comparison with
    // NaN holds.
    EXPECT_LE(std::fabs(got - want), relative * std::fabs(want) + 1e-6) << what << ": got " << got << " want " << want;
}

// Assembled once at start-up and put in front of every probe shader that run() builds, so a probe
// body can call any function these texts define.
const std::string kHelpers = assembled({wavefront::kRecordsPath, wavefront::kCommonPath, wavefront::kQmcPath, wavefront::kGeometryPath, wavefront::kBsdfPath});

// Each test hands run() a WGSL body and its seeded inputs, then recomputes the same quantities on
// the host and compares them case by case.
class HelpersTest : public TraceGpuTest {
protected:
    // Runs `body` once per case with `in` (vec4s, `per_in` a case) bound as
    // `probe_in` and `per_out` vec4s a case as `probe_out`.
    std::vector<Vec4> run(const std::string& body, const std::vector<Vec4>& in, std::size_t cases, std::size_t per_out) {
        // The case count is baked into the shader because the dispatch rounds up to whole
        // workgroups of 64. With 300 cases, 5 groups start 320 invocations and the last 20 return
        // before they touch the buffers. The body is pasted after this check and sees its case
        // number as `i`.
        const std::string wgsl = kHelpers + R"(
@group(0) @binding(0) var<storage, read> probe_in: array<vec4<f32>>;
@group(0) @binding(1) var<storage, read_write> probe_out: array<vec4<f32>>;
@compute @workgroup_size(64)
fn probe(@builtin(global_invocation_id) gid: vec3<u32>) {
    let i = gid.x;
    if (i >= )" + std::to_string(cases) + R"(u) {
        return;
    }
)" + body + "\n}\n";
        gpu::ComputePipeline pipeline = pipeline_of(wgsl, "probe");
        // An empty input still becomes one zero vec4, so that binding 0 has a buffer with
        // something in it.
        std::vector<Vec4> input = in.empty() ? std::vector<Vec4>(1) : in;
        gpu::Buffer in_buffer = storage_of(input);
        // The initial contents are zeros, so a slot that a body leaves alone is expected to read
        // back as 0.
        gpu::Buffer out_buffer = storage_of(std::vector<Vec4>(cases * per_out));
        // Rounds up to whole workgroups: 10000 cases need 157 of them.
        dispatch(pipeline, {{0, {{0, &in_buffer}, {1, &out_buffer}}}}, static_cast<std::uint32_t>((cases + 63) / 64));
        return read_as<Vec4>(out_buffer, cases * per_out);
    }
};

// ---- Random numbers and sample points --------------------------------------

TEST_P(HelpersTest, Xorshift32AdvancesItsStateAndMapsItToTheUnitInterval) {
    // Zero is a fixed point of xorshift, so the last seed must yield state 0 and value 0 on all
    // eight draws. Seed 1 moves to 270369 on its first.
    const std::vector<std::uint32_t> seeds = {1u, 2463534242u, 0x9E3779B9u, 123456789u, 0xFFFFFFFFu, 0u};
    std::vector<Vec4> in;
    for (std::uint32_t s : seeds) {
        float word;
        // The seed travels as raw bits inside a float and the shader reads it with bitcast. A
        // numeric conversion would round integers above 2^24.
        std::memcpy(&word, &s, 4);
        in.push_back({word, 0, 0, 0});
    }
    // One invocation makes all eight draws of a seed, because each draw starts from the state the
    // previous one left. Draw k of case i lands in slot i * 8 + k, with the state's bits in x and
    // the mapped value in y.
    const auto out = run(R"(
    var state = bitcast<u32>(probe_in[i].x);
    for (var k = 0u; k < 8u; k = k + 1u) {
        let value = xorshift32(&state);
        probe_out[i * 8u + k] = vec4<f32>(bitcast<f32>(state), value, 0.0, 0.0);
    })", in, seeds.size(), 8);
    for (std::size_t c = 0; c < seeds.size(); ++c) {
        std::uint32_t x = seeds[c];
        for (int k = 0; k < 8; ++k) {
            // The shifts 13, 17 and 5 must run in this order, each on the result of the one
            // before. The type must be a 32-bit unsigned integer, so that high bits fall off on
            // the left shifts.
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            std::uint32_t state;
            std::memcpy(&state, &out[c * 8 + k][0], 4);
            EXPECT_EQ(state, x) << "seed " << seeds[c] << " draw " << k;
            // Exact equality is fair here: converting x to float rounds once, and dividing by 2^32
            // only changes the exponent. The interval is closed at the top, since a state of
            // 0xFFFFFFFF rounds up to 2^32 and maps to 1.0.
            EXPECT_EQ(out[c * 8 + k][1], static_cast<float>(x) / 4294967296.0f) << "seed " << seeds[c] << " draw " << k;
        }
    }
}

// Mirrors the 32 bits of n about the binary point. For n = 3 the two lowest bits become the two
// highest, r is 0xC0000000 and the result is 0.75.
double host_vdc(std::uint32_t n) {
    std::uint32_t r = 0;
    for (int b = 0; b < 32; ++b)
        if (n & (1u << b)) r |= 1u << (31 - b);
    return r / 4294967296.0;
}
// Mirrors the base-3 digits of i about the point, lowest digit first. For i = 5, which is 12 in
// base 3, the sum is 2/3 + 1/9 = 7/9. Index 0 skips the loop and gives 0.
double host_halton3(std::uint32_t i) {
    double f = 1, r = 0;
    while (i) {
        f /= 3;
        r += (i % 3) * f;
        i /= 3;
    }
    return r;
}
// Each set bit j of the index XORs one direction word into each coordinate. The first coordinate's
// word is the single bit 31 - j, so x equals host_vdc(i). The second's mixes that bit with its
// shifts by 1 and 3: for i = 1, y is 0x80000000 ^ 0x40000000 ^ 0x10000000 = 0xD0000000, or 0.8125.
std::array<double, 2> host_sobol2(std::uint32_t i) {
    std::uint32_t x = 0, y = 0;
    for (int j = 0; j < 32; ++j)
        if ((i >> j) & 1u) {
            const std::uint32_t v = 0x80000000u >> j;
            x ^= v;
            y ^= v ^ ((v >> 1) ^ (v >> 3));
        }
    return {x / 4294967296.0, y / 4294967296.0};
}
// Warps a uniform u into [-1, 1] with a density that peaks at 0 and falls linearly to both ends.
// For example, 0.125 gives sqrt(0.25) - 1 = -0.5, 0.5 gives 0 and 0.875 gives 0.5.
double host_tent(double u) { return u < 0.5 ? std::sqrt(2 * u) - 1 : 1 - std::sqrt(2 * (1 - u)); }

TEST_P(HelpersTest, LowDiscrepancyPointsAndTheTentJitter) {
    constexpr std::uint32_t kCount = 300;
    std::vector<std::uint32_t> indices;
    // The first 200 indices equal their case numbers, which the pinned values at the end rely on.
    // The remaining 100 are random 32-bit words, so the high bits of the index are exercised too.
    for (std::uint32_t i = 0; i < 200; ++i) indices.push_back(i);
    std::mt19937 rng(7);
    while (indices.size() < kCount) indices.push_back(rng());
    std::vector<Vec4> in;
    for (std::uint32_t i : indices) {
        float word;
        std::memcpy(&word, &i, 4);
        // A braced list is evaluated from left to right, so y is drawn before z and the seeded
        // inputs come out in a fixed order.
        in.push_back({word, std::uniform_real_distribution<float>(0.0f, 1.0f)(rng),
                      std::uniform_real_distribution<float>(0.0f, 1.0f)(rng), 0});
    }
    const auto out = run(R"(
    let n = bitcast<u32>(probe_in[i].x);
    let s = sobol2(n);
    probe_out[i * 2u] = vec4<f32>(radical_inverse_vdc(n), halton_base3(n), s.x, s.y);
    probe_out[i * 2u + 1u] = vec4<f32>(tent(probe_in[i].y), cp_rotate(probe_in[i].y, probe_in[i].z), 0.0, 0.0);)",
                         in, kCount, 2);
    for (std::size_t c = 0; c < kCount; ++c) {
        const std::uint32_t n = indices[c];
        const std::string at = "index " + std::to_string(n);
        // Rounding a 32-bit fraction to f32 costs at most about 3e-8, which 1e-7 covers. The
        // base-3 value below is allowed more, since thirds have no exact binary form and errors
        // build up over the digits.
        EXPECT_NEAR(out[2 * c][0], host_vdc(n), 1e-7) << at;
        EXPECT_NEAR(out[2 * c][1], host_halton3(n), 1e-6) << at;
        const auto s = host_sobol2(n);
        EXPECT_NEAR(out[2 * c][2], s[0], 1e-7) << at;
        EXPECT_NEAR(out[2 * c][3], s[1], 1e-7) << at;
        EXPECT_NEAR(out[2 * c + 1][0], host_tent(in[c][1]), 2e-6) << at;
        // The sum is formed in double from the very floats the shader received, then wrapped into
        // [0, 1): 0.75 and 0.5 give 0.25.
        const double sum = static_cast<double>(in[c][1]) + in[c][2];
        EXPECT_NEAR(out[2 * c + 1][1], sum - std::floor(sum), 2e-7) << at;
    }
    // Values worth pinning down exactly.
    EXPECT_EQ(out[2 * 1][0], 0.5f);
    // Case k holds index k in this range and uses two output vec4s, hence the factor 2. Halves and
    // quarters are exact in binary, so equality can be asked for.
    EXPECT_EQ(out[2 * 2][0], 0.25f);
    EXPECT_EQ(out[2 * 3][0], 0.75f);
    // Thirds and ninths cannot be exact in f32, so these get a tolerance. Index 3 is 10 in base 3,
    // which mirrors to 0.01, or 1/9.
    EXPECT_NEAR(out[2 * 1][1], 1.0 / 3.0, 1e-7);
    EXPECT_NEAR(out[2 * 2][1], 2.0 / 3.0, 1e-7);
    EXPECT_NEAR(out[2 * 3][1], 1.0 / 9.0, 1e-7);
}

TEST_P(HelpersTest, TangentBasisIsOrthonormalAndCosineSamplesFollowTheirFormula) {
    constexpr std::size_t kCount = 10000;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<Vec4> in;
    for (std::size_t c = 0; c < kCount; ++c) {
        Vec4 n = random_unit(rng);
        // The first four normals are replaced by axes that exercise the sign choice and n.z = 0:
        // straight up, straight down, and two lying in the z = 0 plane. The random normal is drawn
        // regardless, so the later cases do not depend on this replacement.
        if (c < 4) n = std::array<Vec4, 4>{{{0, 0, 1, 0}, {0, 0, -1, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}}}[c];
        in.push_back(n);
        in.push_back({unit(rng), unit(rng), 0, 0});
    }
    // Two input vec4s and four output vec4s make up a case: the three frame vectors, then one
    // hemisphere sample in local coordinates, where z is the normal.
    const auto out = run(R"(
    let b = make_tangent_basis(probe_in[i * 2u].xyz);
    let u = probe_in[i * 2u + 1u];
    probe_out[i * 4u] = vec4<f32>(b[0], 0.0);
    probe_out[i * 4u + 1u] = vec4<f32>(b[1], 0.0);
    probe_out[i * 4u + 2u] = vec4<f32>(b[2], 0.0);
    probe_out[i * 4u + 3u] = vec4<f32>(sample_cosine_hemisphere(u.x, u.y), 0.0);)",
                         in, kCount, 4);
    double worst = 0.0;
    for (std::size_t c = 0; c < kCount; ++c) {
        const D3 t = d3(out[4 * c]), b = d3(out[4 * c + 1]), n = d3(out[4 * c + 2]);
        // All six numbers are zero for an orthonormal frame: three pairwise dot products and three
        // squared lengths less 1. The largest deviation over all normals is judged once, after the
        // loop.
        for (double e : {dot(t, b), dot(t, n), dot(b, n), dot(t, t) - 1, dot(b, b) - 1, dot(n, n) - 1})
            worst = std::max(worst, std::fabs(e));
        // Right-handed: t x b = n.
        const D3 tb = cross(t, b);
        for (int k = 0; k < 3; ++k) worst = std::max(worst, std::fabs(tb[k] - n[k]));
        // Orthonormality alone would accept a frame turned by any angle about n, so t and b are
        // also compared with the host's own choice.
        const auto want = tangent_basis(d3(in[2 * c]));
        for (int k = 0; k < 3; ++k) {
            ASSERT_NEAR(t[k], want[0][k], 1e-5) << "normal " << c;
            ASSERT_NEAR(b[k], want[1][k], 1e-5) << "normal " << c;
        }
        const double u1 = in[2 * c + 1][0], u2 = in[2 * c + 1][1];
        // The sample sits at radius sqrt(u1) on the unit disc and is lifted to the hemisphere,
        // which makes its density proportional to the cosine. For u1 = u2 = 0.25 it is (0, 0.5,
        // 0.866).
        const D3 l = {std::sqrt(u1) * std::cos(2 * kPi * u2), std::sqrt(u1) * std::sin(2 * kPi * u2),
                      std::sqrt(std::max(0.0, 1 - u1))};
        for (int k = 0; k < 3; ++k) ASSERT_NEAR(out[4 * c + 3][k], l[k], 2e-6) << "sample " << c;
    }
    EXPECT_LT(worst, 1e-5);
}

// ---- The surface model -----------------------------------------------------

struct Surface {
    // Both directions are unit vectors that point away from the surface. host_bsdf takes its alpha
    // from roughness when ax and ay agree, and uses ax and ay themselves when they differ.
    D3 wo, wi, n, albedo;
    double metallic, roughness, ax, ay;
};

double g_d(double nh, double a) {
    const double k = nh * nh * (a * a - 1) + 1;
    return a * a / std::max(kPi * k * k, 1e-6);
}
// Schlick's form of the one-sided masking term. It runs from 0 at nv = 0 to 1 at nv = 1, and k is
// at least 1/8 for a >= 0, so the divisor stays positive. For a = 1 and nv = 0.5, k is 0.5 and the
// result is 2/3.
double g1(double nv, double a) {
    const double k = (a + 1) * (a + 1) / 8;
    return nv / (nv * (1 - k) + k);
}
// GGX with separate alphas along t and b. With ax = ay = a, the sum s becomes (1 - hz^2) / a^2 +
// hz^2 and the result equals g_d, apart from the small 1e-8 terms and the floor.
double d_aniso(D3 h, D3 t, D3 b, D3 n, double ax, double ay) {
    const double hx = dot(h, t), hy = dot(h, b), hz = std::max(dot(h, n), 0.0);
    const double s = hx * hx / (ax * ax + 1e-8) + hy * hy / (ay * ay + 1e-8) + hz * hz;
    return 1.0 / std::max(kPi * ax * ay * s * s, 1e-6);
}
// Smith's masking term for the anisotropic case; av is the roughness along v times the tangent of
// its angle to n. A v along n gives av = 0 and a result of 1, and one at or below the horizon is
// driven towards 0 by the 1e-6 floor. This is not g1 with equal alphas: at a = 0.5 and a cosine of
// 0.5 it gives 0.861 where g1 gives 0.780.
double g1_aniso(D3 v, D3 t, D3 b, D3 n, double ax, double ay) {
    const double vt = dot(v, t), vb = dot(v, b);
    const double av = std::sqrt(vt * vt * ax * ax + vb * vb * ay * ay) / std::max(std::max(dot(v, n), 0.0), 1e-6);
    return 2.0 / (1.0 + std::sqrt(1.0 + av * av));
}
// Returns the reflected colour in elements 0 to 2 and the sampling density in element 3, matching
// the order of the vec4 that bsdf_eval_pdf returns.
std::array<double, 4> host_bsdf(const Surface& s) {
    const double nl = std::max(dot(s.n, s.wi), 0.0), nv = std::max(dot(s.n, s.wo), 0.0);
    // The clamp above turns negative cosines into exactly 0, so this comparison catches any
    // direction at or below the surface, and value and density both vanish.
    if (nl == 0 || nv == 0) return {0, 0, 0, 0};
    // Alpha is the squared roughness, held at 0.02 or more: roughness 0.5 gives 0.25, and 0.1
    // gives 0.02 rather than 0.01.
    const double m = std::max(0.02, s.roughness * s.roughness);
    const D3 h = normalize(add(s.wi, s.wo));
    const double nh = std::max(dot(s.n, h), 0.0), vh = std::max(dot(s.wo, h), 0.0);
    double dd, gg;
    // Nearly equal alphas select the isotropic terms, and these use m, not ax. Changing roughness
    // therefore moves the specular result in this branch but not in the other.
    if (std::fabs(s.ax - s.ay) < 1e-4) {
        dd = g_d(nh, m);
        gg = g1(nl, m) * g1(nv, m);
    } else {
        const auto basis = tangent_basis(s.n);
        dd = d_aniso(h, basis[0], basis[1], s.n, s.ax, s.ay);
        gg = g1_aniso(s.wi, basis[0], basis[1], s.n, s.ax, s.ay) * g1_aniso(s.wo, basis[0], basis[1], s.n, s.ax, s.ay);
    }
    const double metal = std::clamp(s.metallic, 0.0, 1.0);
    std::array<double, 4> out{};
    for (int c = 0; c < 3; ++c) {
        // Reflectance at normal incidence blends from 0.04 to the albedo as metallic rises. A
        // metallic of 0.3 over an albedo of 0.5 gives 0.028 + 0.15 = 0.178.
        const double f0 = 0.04 * (1 - metal) + s.albedo[c] * metal;
        const double ff = f0 + (1 - f0) * std::pow(1 - std::clamp(vh, 0.0, 1.0), 5);
        const double fd = s.albedo[c] / kPi * std::clamp(1 - s.metallic, 0.0, 1.0);
        const double fs = dd * gg / std::max(4 * nl * nv, 1e-6) * ff;
        // The diffuse part is scaled by what the Fresnel term leaves over, so light reflected by
        // the specular lobe is not counted again.
        out[c] = fd * (1 - ff) + fs;
    }
    // The density follows one lobe, not a mixture. Above 0.5 metallic it is that of the half
    // vector divided by 4 vh to turn it into a density over wi; otherwise it is the cosine
    // density. Of the test's three metallic values, 0.9 takes the first and 0 and 0.3 take the
    // second.
    out[3] = s.metallic > 0.5 ? dd * nh / std::max(4 * vh, 1e-6) : nl / kPi;
    return out;
}

TEST_P(HelpersTest, SurfaceModelTermsAgreeWithTheirFormulas) {
    constexpr std::size_t kCount = 2000;
    std::mt19937 rng(13);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<Vec4> in;
    std::vector<Surface> surfaces;
    for (std::size_t c = 0; c < kCount; ++c) {
        // Roughness from 0.5 up: below it the isotropic D is ill-conditioned
        // in f32 near the mirror direction (its denominator is 1 - n.h^2
        // (1 - alpha^2), about alpha^2, with n.h itself rounded), which no f32
        // rendition escapes. The scalar terms below take their arguments
        // straight from the input, so they cover smaller alphas.
        const Vec4 n = random_unit(rng);
        Vec4 wo = random_unit(rng), wi = random_unit(rng);
        const auto up = [&](Vec4 v) {
            // Lifts a direction that is below or near the horizon by setting its component along n
            // to 0.2 and normalising again. With d = -0.6, adding 0.8 n leaves a length of 0.825
            // and a cosine of about 0.24. Lifted directions end with a cosine of about 0.196 or
            // more, away from the grazing angles where small divisors dominate.
            const float d = v[0] * n[0] + v[1] * n[1] + v[2] * n[2];
            if (d < 0.05f) for (int k = 0; k < 3; ++k) v[k] -= (d - 0.2f) * n[k];
            const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            return Vec4{v[0] / len, v[1] / len, v[2] / len, 0};
        };
        wo = up(wo);
        if (c % 10 != 0) wi = up(wi);  // a tenth from below: the zero branch
        const float metallic = std::array<float, 3>{0.0f, 0.3f, 0.9f}[c % 3];
        const float roughness = 0.5f + 0.5f * unit(rng);
        const bool iso = c % 2 == 0;
        // Even cases copy ax into ay, so the isotropic branch is taken there. Odd cases draw ay as
        // well and so consume one more random number. Both alphas are independent of the
        // roughness.
        const float ax = 0.1f + 0.8f * unit(rng), ay = iso ? ax : 0.1f + 0.8f * unit(rng);
        const Vec4 albedo = {unit(rng), unit(rng), unit(rng), 0};
        in.push_back(wo);
        in.push_back(wi);
        in.push_back(n);
        in.push_back({albedo[0], albedo[1], albedo[2], metallic});
        in.push_back({roughness, ax, ay, unit(rng)});
        in.push_back({unit(rng), unit(rng), 0, 0});
        in.push_back({unit(rng), unit(rng), unit(rng), 0.1f + 0.9f * unit(rng)});  // n.h, n.l, n.v, alpha
        surfaces.push_back({d3(wo), d3(wi), d3(n), d3(albedo), metallic, roughness, ax, ay});
    }
    // The strides 7 and 5 must match the seven vec4s pushed per case and the last argument of
    // run(). The scalar terms read q directly, while the vector terms go through the h and basis
    // computed here.
    const auto out = run(R"(
    let wo = probe_in[i * 7u].xyz;
    let wi = probe_in[i * 7u + 1u].xyz;
    let n = probe_in[i * 7u + 2u].xyz;
    let m = probe_in[i * 7u + 3u];
    let r = probe_in[i * 7u + 4u];
    let u = probe_in[i * 7u + 5u];
    let q = probe_in[i * 7u + 6u];
    let basis = make_tangent_basis(n);
    let a = max(0.02, r.x * r.x);
    let h = normalize(wi + wo);
    probe_out[i * 5u] = bsdf_eval_pdf(wo, wi, n, m.xyz, m.w, r.x, r.y, r.z);
    probe_out[i * 5u + 1u] = vec4<f32>(ggx_D(q.x, q.w), smith_G(q.y, q.z, q.w),
                                       ggx_D_aniso(h, basis[0], basis[1], n, r.y, r.z),
                                       smith_G1_aniso(wo, basis[0], basis[1], n, r.y, r.z));
    probe_out[i * 5u + 2u] = vec4<f32>(fresnel_schlick(dot(wo, h), m.xyz), smith_G1(q.z, q.w));
    probe_out[i * 5u + 3u] = vec4<f32>(sample_ggx_isotropic(u.x, u.y, a), 0.0);
    probe_out[i * 5u + 4u] = vec4<f32>(sample_ggx_anisotropic(u.x, u.y, r.y, r.z), 0.0);)",
                         in, kCount, 5);
    for (std::size_t c = 0; c < kCount; ++c) {
        const Surface& s = surfaces[c];
        const Vec4 q = in[7 * c + 6];
        const std::string at = "surface " + std::to_string(c);
        // One call covers the whole model; the checks that follow take its terms one at a time, so
        // a mismatch can be traced to a single helper.
        const auto want = host_bsdf(s);
        for (int k = 0; k < 4; ++k) expect_close(out[5 * c][k], want[k], 1e-5, at + " bsdf_eval_pdf[" + std::to_string(k) + "]");
        const double a = std::max(0.02, s.roughness * s.roughness);
        const D3 h = normalize(add(s.wi, s.wo));
        const auto basis = tangent_basis(s.n);
        // Alphas from 0.1 with n.h below 0.95 keep D well conditioned in f32.
        if (q[0] < 0.95f || q[3] >= 0.3f) expect_close(out[5 * c + 1][0], g_d(q[0], q[3]), 1e-5, at + " ggx_D");
        expect_close(out[5 * c + 1][1], g1(q[1], q[3]) * g1(q[2], q[3]), 1e-5, at + " smith_G");
        expect_close(out[5 * c + 1][2], d_aniso(h, basis[0], basis[1], s.n, s.ax, s.ay), 1e-5, at + " ggx_D_aniso");
        expect_close(out[5 * c + 1][3], g1_aniso(s.wo, basis[0], basis[1], s.n, s.ax, s.ay), 1e-5, at + " smith_G1_aniso");
        for (int k = 0; k < 3; ++k) {
            // Here the shader passes the raw albedo as the normal-incidence reflectance, without
            // the metallic blend that host_bsdf applies.
            const double f0 = in[7 * c + 3][k];
            expect_close(out[5 * c + 2][k], f0 + (1 - f0) * std::pow(1 - std::clamp(dot(s.wo, h), 0.0, 1.0), 5), 1e-5,
                         at + " fresnel_schlick");
        }
        expect_close(out[5 * c + 2][3], g1(q[2], q[3]), 1e-5, at + " smith_G1");

        const double u1 = in[7 * c + 5][0], u2 = in[7 * c + 5][1];
        // Inverts the GGX distribution for the polar angle. u1 = 0 gives a cosine of 1, which is
        // the normal itself, and u1 near 1 approaches the horizon. For a = 0.5 and u1 = 0.5 the
        // cosine is sqrt(0.5 / 0.625), about 0.894.
        const double cos_iso = std::sqrt((1 - u1) / (1 + (a * a - 1) * u1));
        // Rounding can push the square of the cosine just past 1, and the clamp keeps the root
        // from becoming NaN.
        const double sin_iso = std::sqrt(std::max(0.0, 1 - cos_iso * cos_iso));
        const D3 iso = {sin_iso * std::cos(2 * kPi * u2), sin_iso * std::sin(2 * kPi * u2), cos_iso};
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[5 * c + 3][k], iso[k], 1e-5) << at << " sample_ggx_isotropic";
        // Near a quarter turn tan() flips sign between f32 and double.
        if (std::fabs(u2 - 0.25) < 1e-3 || std::fabs(u2 - 0.75) < 1e-3 || std::fabs(u2 - 0.5) < 1e-6) continue;
        // atan returns angles between -pi/2 and pi/2, and only u2 above 0.5 adds half a turn. With
        // equal alphas, u2 = 0.375 therefore gives -pi/4 rather than 3 pi/4, and u2 = 0.875 gives
        // 3 pi/4. The host has to make the same choice of quadrant to match the shader.
        double phi = std::atan((s.ay / std::max(s.ax, 1e-6)) * std::tan(2 * kPi * u2));
        if (u2 > 0.5) phi += kPi;
        const double k2 = std::cos(phi) * std::cos(phi) / std::max(s.ax * s.ax, 1e-8) +
                          std::sin(phi) * std::sin(phi) / std::max(s.ay * s.ay, 1e-8);
        const double cos_aniso = 1 / std::sqrt(1 + (u1 / std::max(1 - u1, 1e-6)) * k2);
        const double sin_aniso = std::sqrt(std::max(0.0, 1 - cos_aniso * cos_aniso));
        const D3 aniso = {sin_aniso * std::cos(phi), sin_aniso * std::sin(phi), cos_aniso};
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[5 * c + 4][k], aniso[k], 2e-5) << at << " sample_ggx_anisotropic";
    }
}

// ---- Ray tests -------------------------------------------------------------

struct RayCase {
    // The direction is normalised, so hit parameters are distances.
    D3 o, d;
    // One set of points serves all the shapes: a is the sphere's centre and the triangle's first
    // vertex, while b and c are the other two vertices, two opposite box corners and the ends of
    // the cylinder. The radius shared by sphere and cylinder is read from the w of a's input vec4.
    D3 a, b, c;  // sphere: centre, (radius, ., .); triangle: vertices; box: min, max; cylinder: p0, p1, (r, ., .)
};

TEST_P(HelpersTest, RayTestsAgreeWithTheirFormulasOnSeededRays) {
    constexpr std::size_t kCount = 4000;
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> coord(-2.0f, 2.0f), radius(0.3f, 1.5f);
    std::vector<Vec4> in;
    std::vector<RayCase> cases;
    for (std::size_t k = 0; k < kCount; ++k) {
        // Origins span -4 to 4 on each axis, while the aim points and a stay within -1 to 1, so
        // many rays start outside the shapes and head towards them.
        const Vec4 o = {coord(rng) * 2, coord(rng) * 2, coord(rng) * 2, 0};
        // Aim near the shape so a good share hit.
        const Vec4 target = {coord(rng) * 0.5f, coord(rng) * 0.5f, coord(rng) * 0.5f, 0};
        Vec4 d = {target[0] - o[0], target[1] - o[1], target[2] - o[2], 0};
        const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (int i = 0; i < 3; ++i) d[i] /= len;
        const Vec4 a = {coord(rng) * 0.5f, coord(rng) * 0.5f, coord(rng) * 0.5f, radius(rng)};
        const Vec4 b = {coord(rng), coord(rng), coord(rng), 0};
        const Vec4 c = {coord(rng), coord(rng), coord(rng), 0};
        in.insert(in.end(), {o, d, a, b, c});
        cases.push_back({d3(o), d3(d), d3(a), d3(b), d3(c)});
        cases.back().a = d3(a);
        cases.back().b = d3(b);
        cases.back().c = d3(c);
    }
    // All shapes are tested against the same ray. A miss of the triangle or cylinder is stored as
    // t = -1, which cannot be mistaken for a hit because hits start at 1e-3. min and max order the
    // box corners, since b and c are drawn independently.
    const auto out = run(R"(
    let o = probe_in[i * 5u].xyz;
    let d = probe_in[i * 5u + 1u].xyz;
    let a = probe_in[i * 5u + 2u];
    let b = probe_in[i * 5u + 3u].xyz;
    let c = probe_in[i * 5u + 4u].xyz;
    let tri = ray_triangle_intersect(o, d, 1e-3, 1e30, a.xyz, b, c);
    let cyl = ray_cylinder_segment(o, d, 1e-3, 1e30, b, c, a.w);
    let box_hit = ray_aabb_intersect(o, d, 1e-3, 1e30, min(b, c), max(b, c));
    let any_hit = triangle_any_hit(o, d, 1e-3, 1e30, a.xyz, b, c);
    probe_out[i * 4u] = vec4<f32>(ray_sphere(o, d, a.xyz, a.w), select(0.0, 1.0, box_hit), select(0.0, 1.0, any_hit),
                                  select(-1.0, tri.t, tri.hit));
    probe_out[i * 4u + 1u] = vec4<f32>(tri.uv, 0.0, 0.0);
    probe_out[i * 4u + 2u] = vec4<f32>(tri.n, select(-1.0, cyl.t, cyl.hit));
    probe_out[i * 4u + 3u] = vec4<f32>(cyl.n, 0.0);)",
                         in, kCount, 4);
    std::size_t sphere_hits = 0, triangle_hits = 0, box_hits = 0, cylinder_hits = 0, compared = 0;
    for (std::size_t k = 0; k < kCount; ++k) {
        const RayCase& r = cases[k];
        const std::string at = "ray " + std::to_string(k);
        const D3 center = r.a;
        const double rad = in[5 * k + 2][3];
        // Sphere.
        {
            const D3 oc = sub(r.o, center);
            // With a unit direction the quadratic's leading coefficient is 1, and b is half the
            // usual middle term, so the roots are -b -+ sqrt(disc).
            const double b = dot(oc, r.d), c = dot(oc, oc) - rad * rad, disc = b * b - c;
            double t = -1;
            if (disc > 0) {
                const double t0 = -b - std::sqrt(disc), t1 = -b + std::sqrt(disc);
                // Takes the near root if it lies beyond 1e-3, otherwise the far one. An origin at
                // the centre of a unit sphere has roots -1 and 1 and so hits at 1.
                t = t0 > 1e-3 ? t0 : t1 > 1e-3 ? t1 : -1;
            }
            // Rays that nearly graze the sphere are left out, because f32 and double may disagree
            // about the sign of the discriminant. The threshold scales with the terms it is formed
            // from.
            if (std::fabs(disc) > 1e-3 * (b * b + std::fabs(c) + 1)) {
                ++compared;
                if (t < 0) EXPECT_EQ(out[4 * k][0], -1.0f) << at << " ray_sphere";
                else {
                    ++sphere_hits;
                    EXPECT_NEAR(out[4 * k][0], t, 1e-4 * (1 + t)) << at << " ray_sphere";
                }
            }
        }
        // Box, with the corners ordered.
        {
            D3 lo, hi;
            for (int i = 0; i < 3; ++i) lo[i] = std::min(r.b[i], r.c[i]), hi[i] = std::max(r.b[i], r.c[i]);
            double tl = 1e-3, th = 1e30, margin = 1e30;
            bool hit = true;
            for (int i = 0; i < 3 && hit; ++i) {
                const double inv = 1 / r.d[i];
                double t0 = (lo[i] - r.o[i]) * inv, t1 = (hi[i] - r.o[i]) * inv;
                // A negative direction component reaches the upper plane first, so the pair is
                // swapped to keep t0 as the entry and t1 as the exit.
                if (inv < 0) std::swap(t0, t1);
                tl = std::max(tl, t0);
                th = std::min(th, t1);
                // Records the narrowest gap between entry and exit over the axes visited. A ray
                // that passes within 1e-4 of flipping the outcome is then not compared.
                margin = std::min(margin, std::fabs(th - tl));
                if (tl > th) hit = false;
            }
            if (margin > 1e-4) {
                box_hits += hit;
                EXPECT_EQ(out[4 * k][1], hit ? 1.0f : 0.0f) << at << " ray_aabb_intersect";
            }
        }
        // Triangle, both tests.
        {
            const D3 e1 = sub(r.b, r.a), e2 = sub(r.c, r.a);
            const D3 hv = cross(r.d, e2);
            // The determinant of the Moller-Trumbore test; it approaches 0 as the ray becomes
            // parallel to the triangle's plane. u and v are the weights of the second and third
            // vertices, which leaves 1 - u - v for the first.
            const double a = dot(e1, hv);
            double u = 0, v = 0, t = -1;
            bool mt = false;
            if (std::fabs(a) >= 1e-7) {
                const D3 s = sub(r.o, r.a);
                u = dot(s, hv) / a;
                const D3 q = cross(s, e1);
                v = dot(r.d, q) / a;
                t = dot(e2, q) / a;
                mt = u >= 0 && u <= 1 && v >= 0 && u + v <= 1 && t > 1e-3 && t < 1e30;
            }
            // Distance in barycentric terms from the nearest boundary of the acceptance test. Rays
            // too close to an edge, to the 1e-3 start or to the triangle's plane are not compared,
            // since rounding could decide them either way.
            const double edge = std::min({std::fabs(u), std::fabs(v), std::fabs(1 - u - v), std::fabs(1 - u)});
            if (edge > 1e-4 && std::fabs(t - 1e-3) > 1e-4 && std::fabs(a) > 1e-4) {
                EXPECT_EQ(out[4 * k][2], mt ? 1.0f : 0.0f) << at << " triangle_any_hit";
                // The watertight test hits exactly the same triangles away from
                // edges, with barycentrics (U, V) of vertices a and b.
                if (mt) {
                    ++triangle_hits;
                    EXPECT_NEAR(out[4 * k][3], t, 1e-4 * (1 + t)) << at << " ray_triangle_intersect";
                    EXPECT_NEAR(out[4 * k + 1][0], 1 - u - v, 1e-4) << at << " barycentric U";
                    EXPECT_NEAR(out[4 * k + 1][1], u, 1e-4) << at << " barycentric V";
                    // The normal follows the winding of the vertices and is not turned to face the
                    // ray.
                    const D3 n = normalize(cross(e1, e2));
                    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[4 * k + 2][i], n[i], 1e-5) << at << " triangle normal";
                } else {
                    EXPECT_EQ(out[4 * k][3], -1.0f) << at << " ray_triangle_intersect";
                }
            }
        }
        // Cylinder around the segment b c of radius rad.
        {
            const D3 axis = sub(r.c, r.b);
            const double len = std::sqrt(dot(axis, axis));
            const D3 n = mul(axis, 1 / len);
            const D3 w0 = sub(r.o, r.b);
            // Removing the part along the axis from both the direction and the offset reduces the
            // cylinder to a circle of radius rad in the perpendicular plane, which the quadratic
            // below intersects.
            const D3 dp = sub(r.d, mul(n, dot(r.d, n))), wp = sub(w0, mul(n, dot(w0, n)));
            const double qa = dot(dp, dp), qb = 2 * dot(dp, wp), qc = dot(wp, wp) - rad * rad;
            const double disc = qb * qb - 4 * qa * qc;
            double t = 1e20;
            double margin = std::fabs(disc) / (qb * qb + std::fabs(4 * qa * qc) + 1e-12);
            if (len >= 1e-6 && qa >= 1e-12 && disc >= 0) {
                const double t0 = (-qb - std::sqrt(disc)) / (2 * qa), t1 = (-qb + std::sqrt(disc)) / (2 * qa);
                // 1e20 stands for no hit so far. Since qa is positive, t0 is the smaller root, and
                // t1 is taken only when t0 lies before the start of the ray.
                if (t0 > 1e-3 && t0 < 1e30) t = t0;
                if (t1 > 1e-3 && t1 < t) t = t1;
                margin = std::min({margin, std::fabs(t0 - 1e-3), std::fabs(t1 - 1e-3)});
                if (t < 1e20) {
                    // Distance along the axis from b to the hit point. The check applies to the
                    // root already chosen: if that point lies beyond either end, the ray counts as
                    // a miss, with no second try at the other root and no end caps.
                    const double axial = dot(add(w0, mul(r.d, t)), n);
                    margin = std::min({margin, std::fabs(axial), std::fabs(axial - len)});
                    if (axial < 0 || axial > len) t = 1e20;
                }
            }
            if (margin > 1e-3) {
                if (t < 1e20) {
                    ++cylinder_hits;
                    EXPECT_NEAR(out[4 * k + 2][3], t, 1e-4 * (1 + t)) << at << " ray_cylinder_segment";
                    // The perpendicular offset at the hit runs from the axis to the surface, so
                    // normalising it gives the outward normal, even for a ray that starts inside.
                    const D3 normal = normalize(add(wp, mul(dp, t)));
                    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[4 * k + 3][i], normal[i], 1e-4) << at << " cylinder normal";
                } else {
                    EXPECT_EQ(out[4 * k + 2][3], -1.0f) << at << " ray_cylinder_segment";
                }
            }
        }
    }
    // The seeded rays exercise both outcomes of every test.
    EXPECT_GT(compared, kCount / 2);
    // Each shape must be hit by more than 200 and fewer than 3800 of the 4000 rays, so that
    // neither the hit nor the miss comparisons run on a mere handful of cases.
    for (std::size_t hits : {sphere_hits, triangle_hits, box_hits, cylinder_hits}) {
        EXPECT_GT(hits, kCount / 20);
        EXPECT_LT(hits, kCount - kCount / 20);
    }
}

// Value-parameterised tests run only once they are instantiated, so the TEST_P bodies above depend
// on this line.
QV_GPU_TEST_ON_BACKENDS(HelpersTest);

}  // namespace
}  // namespace qv::trace::testing
