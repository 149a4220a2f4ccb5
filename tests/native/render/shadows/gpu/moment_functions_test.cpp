// The moment visibility functions of src/shaders/includes/shadow_moments.wgsl,
// called on each back-end from a small compute harness and compared with a host
// rendition of their formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "shaders/assembly.hpp"
#include "shaders/library.hpp"
#include "support.hpp"

namespace qv::render::shadows::testing {
namespace {

// ---- Host rendition -------------------------------------------------------

float chebyshev(float mean, float variance, float receiver) {
    // A receiver at or in front of the mean is fully lit. Returning here also keeps zero variance
    // with receiver equal to mean from dividing 0 by 0. Behind the mean, a mean of 0.3, variance
    // 0.02 and receiver 0.5 give 0.02 / (0.02 + 0.04) = 1/3.
    if (receiver <= mean) return 1.0f;
    const float d = receiver - mean;
    return variance / (variance + d * d);
}

// Variance floor for each of the two warps, growing with the exponent e and the size of the warped
// receiver w. For w = 0.5 and e = 2, s is 0.000375 and the floor 1.40625e-7; a warped receiver of
// 0 gives a floor of 0.
std::array<float, 2> minimum_variance(std::array<float, 2> w, std::array<float, 2> e) {
    std::array<float, 2> out;
    for (int i = 0; i < 2; ++i) {
        const float s = 0.000375f * e[i] * std::fabs(w[i]);
        out[i] = s * s;
    }
    return out;
}

// Widens a stored mean and second moment by what half-float rounding may have cost them: a
// relative 2^-11 plus half the smallest subnormal. It returns the upper end of the mean and the
// largest variance that fits, so both errors move chebyshev towards light.
std::array<float, 2> fp16_bounds(float mean, float second) {
    const float u = 0.00048828125f, half_subnormal = 0.0000000298023223876953125f;
    const float error_mean = (u * std::fabs(mean) + half_subnormal) / (1.0f - u);
    const float error_second = (u * std::fabs(second) + half_subnormal) / (1.0f - u);
    const float lower = mean - error_mean, upper = mean + error_mean;
    // The smallest square inside [lower, upper] is 0 when the interval holds zero, otherwise that
    // of the nearer end, which is the upper one for a negative mean. A mean of 0 with a second
    // moment of 0.5 therefore gives a variance of about 0.50024.
    const float smallest = (lower <= 0.0f && upper >= 0.0f) ? 0.0f : std::min(lower * lower, upper * upper);
    return {upper, std::max(second + error_second - smallest, 0.0f)};
}

// Darkens partial visibility steeply: 0.99 becomes about 0.59 and 0.5 becomes 2^-52. The range
// test is written negated so that NaN fails it too and comes out lit, as 1.5 does.
float reduce_bleed(float v) {
    if (!(v >= 0.0f && v <= 1.0f)) return 1.0f;
    return std::pow(v, 52.0f);
}

// Doubles as the finiteness test of the functions below: NaN fails the comparison and an infinity
// exceeds the limit.
bool all_within(std::initializer_list<float> values, float limit) {
    for (float v : values)
        if (!(std::fabs(v) <= limit)) return false;
    return true;
}

// m holds mean and second moment of the positive warp, then those of the negative warp. Values
// beyond 65504, the largest finite half float, and negative floors give full light rather than an
// error.
float evsm_visibility(std::array<float, 4> m, float rp, float rn, std::array<float, 2> floor) {
    if (!(all_within({m[0], m[1], m[2], m[3], rp, rn, floor[0], floor[1]}, 65504.0f) && floor[0] >= 0.0f &&
          floor[1] >= 0.0f))
        return 1.0f;
    const auto positive = fp16_bounds(m[0], m[1]);
    const auto negative = fp16_bounds(m[2], m[3]);
    // The floor is applied after the rounding bounds, so it only matters where the widened
    // variance is still smaller. The darker of the two warps is then taken, before the bleed
    // reduction.
    const float vp = chebyshev(positive[0], std::max(positive[1], floor[0]), rp);
    const float vn = chebyshev(negative[0], std::max(negative[1], floor[1]), rn);
    return reduce_bleed(std::min(vp, vn));
}

float leak_control(std::array<float, 2> p, float r, float c, float vmin) {
    if (!(c > 0.0f && c <= 5.5f && all_within({p[0], p[1], r}, 65504.0f) && vmin >= 0.0f && vmin <= 65504.0f))
        return 1.0f;
    const auto b = fp16_bounds(p[0], p[1]);
    return reduce_bleed(chebyshev(b[0], std::max(b[1], vmin), r));
}

// Rebuilds a distribution of three depths, one of them the receiver, from four biased moments and
// returns the share that is not in front of the receiver. Where the algebra is ill-conditioned it
// returns a two-moment Chebyshev value instead.
float msm_visibility(std::array<float, 4> moments, float z, float beta) {
    if (!all_within({moments[0], moments[1], moments[2], moments[3], z, beta}, 1e20f)) return 1.0f;
    const float r = std::clamp(z, 0.0f, 1.0f);
    std::array<float, 4> m;
    for (int i = 0; i < 4; ++i) m[i] = std::clamp(moments[i], 0.0f, 1.0f);
    // Must come before the fallback and the solve: a receiver no deeper than the mean is lit
    // whatever the higher moments say.
    if (r <= m[0]) return 1.0f;
    // The fallback is computed up front because four later checks can return it. It uses the
    // unbiased moments with the variance kept at or above beta and 1e-6. For the mix of 0.3 and
    // 0.8 at receiver 0.9 it is 0.0525 / (0.0525 + 0.2025), about 0.206.
    const float variance = std::max(m[1] - m[0] * m[0], std::max(beta, 0.000001f));
    const float fallback = std::clamp(chebyshev(m[0], variance, r), 0.0f, 1.0f);
    // Pulls each moment slightly towards 0.5. Without this a single depth has no variance and a
    // singular matrix; with depth 0.4 and beta 0.0005 the bias lifts d22 from 0 to about 0.00013,
    // enough to pass the test below.
    const float alpha = std::clamp(std::max(beta, 0.00003f), 0.0f, 0.01f);
    std::array<float, 4> b;
    for (int i = 0; i < 4; ++i) b[i] = m[i] + (0.5f - m[i]) * alpha;
    // LDL^T factors of the symmetric matrix with rows (1, b0, b1), (b0, b1, b2), (b1, b2, b3). The
    // last two are kept multiplied by d22, so nothing is divided before the test has ruled out a
    // vanishing d22.
    const float d22 = b[1] - b[0] * b[0];
    const float l32d22 = b[2] - b[0] * b[1];
    const float d33d22 = (b[3] - b[1] * b[1]) * d22 - l32d22 * l32d22;
    if (!(d22 > 1e-7f && d33d22 > 1e-12f)) return fallback;
    const float l32 = l32d22 / d22;
    // Solves that matrix times (c0, c1, c2) = (1, r, r^2) in place: forward substitution, division
    // by the diagonal, then back substitution. The order matters, since each step reads values the
    // previous ones have already overwritten.
    float c0 = 1.0f, c1 = r, c2 = r * r;
    c1 = c1 - b[0];
    c2 = c2 - (b[1] + l32 * c1);
    c1 = c1 / d22;
    c2 = c2 * (d22 / d33d22);
    c1 = c1 - l32 * c2;
    c0 = c0 - (c1 * b[0] + c2 * b[1]);
    // c2 is the divisor that normalizes the quadratic below, so a value near zero has to leave
    // here.
    if (!(std::fabs(c2) > 1e-7f && all_within({c0, c1, c2}, 1e20f))) return fallback;
    // The other two depths are the roots of c2 x^2 + c1 x + c0, solved as x^2 + p x + q.
    // Subtracting the square root first makes root1 the smaller one, which the case choice below
    // relies on.
    const float p = c1 / c2, q = c0 / c2;
    const float discriminant = p * p / 4.0f - q;
    if (!(discriminant >= 0.0f && discriminant <= 1e20f)) return fallback;
    const float root1 = -p / 2.0f - std::sqrt(discriminant);
    const float root2 = -p / 2.0f + std::sqrt(discriminant);
    float x, y, zz, w;
    // With both roots in front of the receiver, the result is the weight of the receiver's own
    // depth. With only root1 in front, it is one minus the weight of root1. With neither in front,
    // nothing occludes and the result is 1.
    if (root2 < r) {
        x = root1, y = r, zz = 1.0f, w = 1.0f;
    } else if (root1 < r) {
        x = r, y = root1, zz = 0.0f, w = 1.0f;
    } else {
        return 1.0f;
    }
    // Becomes zero when the receiver coincides with a root, or when the two roots meet in the
    // second case; the quotient would then be meaningless.
    const float denominator = (root2 - y) * (r - root1);
    if (!(std::fabs(denominator) > 1e-7f && std::fabs(denominator) <= 1e20f)) return fallback;
    const float quotient = (x * root2 - b[0] * (x + root2) + b[1]) / denominator;
    const float visibility = 1.0f - std::clamp(zz + w * quotient, 0.0f, 1.0f);
    // Clamping lets NaN through, so this negated range test is what catches it.
    if (!(visibility >= 0.0f && visibility <= 1.0f)) return fallback;
    return visibility;
}

// ---- Harness -------------------------------------------------------------

struct MomentCase {
    // Names the case in failure messages; it is not uploaded.
    const char* name;
    // Shared by the bounds, EVSM, leak control and MSM calls. From here on the members must keep
    // the order of the WGSL struct, because they are uploaded as one run of floats.
    std::array<float, 4> moments;
    std::array<float, 4> chebyshev;  // mean, variance, receiver, -
    std::array<float, 4> evsm;       // positive receiver, negative receiver, variance floor (2)
    std::array<float, 4> leak;       // receiver, exponent, minimum variance, -
    std::array<float, 4> msm;        // receiver, moment bias, light-bleed input, -
    std::array<float, 4> minimum;    // warped receivers (2), exponents (2)
};

// Each invocation evaluates one case and writes three vec4, so 12 floats: Chebyshev at 0, minimum
// variance at 1 and 2, bounds at 3 and 4, light bleed at 5, EVSM at 6, leak control at 7, MSM at
// 8, then zeros. The test indexes its readback by these positions.
constexpr const char* kMomentHarness = R"(
struct MomentCase {
    moments: vec4<f32>,
    chebyshev: vec4<f32>,
    evsm: vec4<f32>,
    leak: vec4<f32>,
    msm: vec4<f32>,
    minimum: vec4<f32>,
}
@group(0) @binding(0) var<storage, read> cases: array<MomentCase>;
@group(0) @binding(1) var<storage, read_write> results: array<vec4<f32>>;

@compute @workgroup_size(1)
fn moment_harness(@builtin(global_invocation_id) id: vec3<u32>) {
    det_seed(0.0);
    let c = cases[id.x];
    let minimum = evsm_minimum_variance(c.minimum.xy, c.minimum.zw);
    let bounds = evsm_fp16_moment_bounds(c.moments.xy);
    results[id.x * 3u] = vec4<f32>(chebyshev_upper_bound_visibility(c.chebyshev.x, c.chebyshev.y, c.chebyshev.z),
                                   minimum, bounds.x);
    results[id.x * 3u + 1u] = vec4<f32>(bounds.y, evsm_reduce_light_bleed(c.msm.z),
                                        evsm_visibility_from_moments(c.moments, c.evsm.x, c.evsm.y, c.evsm.zw),
                                        evsm_moment_leak_control(c.moments.xy, c.leak.x, c.leak.y, c.leak.z));
    results[id.x * 3u + 2u] = vec4<f32>(msm_visibility_from_moments(c.moments, c.msm.x, c.msm.y), 0.0, 0.0, 0.0);
}
)";

// The negative warp is stored negated so that both warps grow with depth, which chebyshev needs.
// Depth 0.3 with c = 5.5 gives p of about 0.0213 and -n of about -0.192.
std::array<float, 4> evsm_moments(float depth, float c) {
    const float p = std::exp(c * (depth - 1.0f)), n = std::exp(-c * depth);
    return {p, p * p, -n, n * n};
}

// A filter region split between two depths: the mean of their moments.
std::array<float, 4> mixed(std::array<float, 4> a, std::array<float, 4> b, float weight_a) {
    // Averaging moments rather than depths is what creates variance: 0.7 of depth 0.3 and 0.3 of
    // depth 0.8 give mean 0.45 and second moment 0.255, hence variance 0.0525.
    std::array<float, 4> out;
    for (int i = 0; i < 4; ++i) out[i] = a[i] * weight_a + b[i] * (1.0f - weight_a);
    return out;
}

std::array<float, 4> powers(float d) { return {d, d * d, d * d * d, d * d * d * d}; }

// The order of the rows is part of the test: the exact checks at its end address rows 0, 1, 3, 4,
// 7 and 8 by number. New rows belong at the end.
std::vector<MomentCase> moment_cases() {
    const float c = 5.5f;
    // Warped receivers at depth 0.6, about 0.111 and -0.037. The negative one carries the same
    // sign flip as the stored moments.
    const float rp = std::exp(c * (0.6f - 1.0f)), rn = -std::exp(-c * 0.6f);
    const auto edge = mixed(evsm_moments(0.3f, c), evsm_moments(0.6f, c), 0.5f);
    const auto msm_edge = mixed(powers(0.3f), powers(0.8f), 0.7f);
    const auto floor = minimum_variance({rp, rn}, {c, c});
    const float inf = INFINITY, nan = NAN;
    // Some columns do duty for another function. The third msm value is the light-bleed input,
    // which runs through 1.5 and NaN in MSM rows, and the leak column of those rows tries
    // exponents 0 and 6 and a negative minimum variance.
    return {
        {"partly_occluded", edge, {0.3f, 0.02f, 0.5f, 0}, {rp, rn, floor[0], floor[1]}, {rp, c, floor[0], 0},
         {0.5f, 0.0005f, 0.5f, 0}, {rp, rn, c, c}},
        {"receiver_in_front", evsm_moments(0.6f, c), {0.5f, 0.1f, 0.5f, 0}, {std::exp(c * (0.4f - 1.0f)), -std::exp(-c * 0.4f), floor[0], floor[1]},
         {std::exp(c * (0.4f - 1.0f)), c, floor[0], 0}, {0.05f, 0.0005f, 1.0f, 0}, {0.0f, -2.0f, 1.0f, 0.5f}},
        {"fully_occluded", evsm_moments(0.2f, c), {0.2f, 0.0001f, 0.9f, 0}, {rp, rn, floor[0], floor[1]},
         {rp, c, floor[0], 0}, {0.9f, 0.0005f, 0.0f, 0}, {0.5f, 0.25f, 2.0f, 3.0f}},
        {"msm_two_depths", msm_edge, {0, 0, 0, 0}, {rp, rn, 0, 0}, {rp, 0.0f, 0, 0}, {0.9f, 0.0005f, 1.5f, 0}, {0, 0, 0, 0}},
        {"msm_between_depths", msm_edge, {0, 0, 0, 0}, {rp, rn, 0, 0}, {rp, 6.0f, 0, 0}, {0.5f, 0.0005f, nan, 0}, {0, 0, 0, 0}},
        {"msm_receiver_clamped", msm_edge, {0, 0, 0, 0}, {rp, rn, 0, 0}, {rp, c, -1.0f, 0}, {1.5f, 0.0005f, 0.25f, 0}, {0, 0, 0, 0}},
        {"msm_single_depth", powers(0.4f), {0, 0, 0, 0}, {rp, rn, 0, 0}, {rp, c, 0, 0}, {0.7f, 0.0005f, 0.75f, 0}, {0, 0, 0, 0}},
        {"infinite_moments", {inf, 1, 0, 0}, {0, 1, 1, 0}, {rp, rn, 0, 0}, {rp, c, 0, 0}, {0.9f, 0.0005f, 0, 0}, {0, 0, 0, 0}},
        {"nan_moments", {nan, nan, nan, nan}, {0, 1, 1, 0}, {rp, rn, 0, 0}, {rp, c, 0, 0}, {0.9f, 0.0005f, 0, 0}, {0, 0, 0, 0}},
        {"negative_floor", edge, {0, 1, 1, 0}, {rp, rn, -1.0f, 0}, {rp, c, -1.0f, 0}, {0.9f, 0.0005f, 0, 0}, {0, 0, 0, 0}},
        {"mean_interval_holds_zero", {0.0f, 0.5f, -0.25f, 0.125f}, {0, 1, 1, 0}, {0.1f, 0.1f, 0, 0}, {0.1f, c, 0, 0},
         {0.9f, 0.0005f, 0, 0}, {0, 0, 0, 0}},
    };
}

class MomentFunctionsTest : public ShadowGpuTest {};

TEST_P(MomentFunctionsTest, AgreeWithTheHostRendition) {
    const auto cases = moment_cases();
    const std::string library_path = "src/shaders/includes/shadow_moments.wgsl";
    // The harness is joined to the library's own text, so a change to the shader formulas is
    // measured against the host functions above.
    const std::array<shaders::ShaderPart, 3> parts = {
        shaders::ShaderPart{"determinism", *shaders::library_text("src/shaders/includes/determinism.wgsl"), false},
        shaders::ShaderPart{library_path, *shaders::library_text(library_path), false},
        shaders::ShaderPart{"harness", kMomentHarness, false},
    };
    gpu::ShaderModule module = make_shader(shaders::assemble_parts(parts));
    gpu::ComputePipeline pipeline = make_compute_pipeline(module, "moment_harness");

    // Six vec4 per case pack without padding in WGSL, 96 bytes each, so a flat list of floats
    // matches the storage array. The 11 cases make 264 floats.
    std::vector<float> input;
    for (const auto& c : cases)
        for (const auto* v : {&c.moments, &c.chebyshev, &c.evsm, &c.leak, &c.msm, &c.minimum})
            input.insert(input.end(), v->begin(), v->end());
    const std::uint64_t output_bytes = cases.size() * 12 * sizeof(float);
    gpu::Buffer in = make_buffer(input.size() * sizeof(float), WGPUBufferUsage_Storage, input.data());
    gpu::Buffer out = make_buffer(output_bytes, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
    auto group = gpu::create_bind_group(device(), "moment harness", gpu::bind_group_layout_of(pipeline, 0),
                                        {gpu::buffer_entry(0, in), gpu::buffer_entry(1, out)});
    ASSERT_TRUE(group.ok()) << group.error().display();
    run_commands([&](const gpu::CommandEncoder& encoder) {
        gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "moment harness");
        pass.set_pipeline(pipeline);
        pass.set_bind_group(0, *group);
        // The workgroup size is 1, so one workgroup per case makes id.x the case index.
        pass.dispatch(static_cast<std::uint32_t>(cases.size()));
    });
    const std::vector<std::uint8_t> bytes = read_buffer(out, output_bytes);
    ASSERT_EQ(bytes.size(), output_bytes);
    std::vector<float> got(cases.size() * 12);
    std::memcpy(got.data(), bytes.data(), output_bytes);

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const MomentCase& c = cases[i];
        SCOPED_TRACE(c.name);
        const auto minimum = minimum_variance({c.minimum[0], c.minimum[1]}, {c.minimum[2], c.minimum[3]});
        const auto bounds = fp16_bounds(c.moments[0], c.moments[1]);
        // For infinite or NaN moments the bounds have no comparable value, and EXPECT_NEAR fails
        // on NaN. The visibility functions turn such moments into 1 and stay compared.
        const bool finite_moments = std::isfinite(c.moments[0]) && std::isfinite(c.moments[1]);
        const struct {
            const char* function;
            float got, want;
            bool compare;
            float absolute = 1e-6f;  // plus a relative 1e-4
        } rows[] = {
            {"chebyshev_upper_bound_visibility", got[i * 12 + 0], chebyshev(c.chebyshev[0], c.chebyshev[1], c.chebyshev[2]), true},
            {"evsm_minimum_variance.x", got[i * 12 + 1], minimum[0], true},
            {"evsm_minimum_variance.y", got[i * 12 + 2], minimum[1], true},
            {"evsm_fp16_moment_bounds.mean", got[i * 12 + 3], bounds[0], finite_moments},
            {"evsm_fp16_moment_bounds.variance", got[i * 12 + 4], bounds[1], finite_moments},
            {"evsm_reduce_light_bleed", got[i * 12 + 5], reduce_bleed(c.msm[2]), true},
            {"evsm_visibility_from_moments", got[i * 12 + 6],
             evsm_visibility(c.moments, c.evsm[0], c.evsm[1], {c.evsm[2], c.evsm[3]}), true},
            {"evsm_moment_leak_control", got[i * 12 + 7],
             leak_control({c.moments[0], c.moments[1]}, c.leak[0], c.leak[1], c.leak[2]), true},
            // The reconstruction amplifies rounding where it is ill-conditioned.
            {"msm_visibility_from_moments", got[i * 12 + 8], msm_visibility(c.moments, c.msm[0], c.msm[1]), true, 5e-4f},
        };
        for (const auto& row : rows) {
            if (!row.compare) continue;
            // The absolute part lets an expected 0 pass with rounding noise, but it also swallows
            // tiny results such as 2^-52; that one is checked separately below.
            EXPECT_NEAR(row.got, row.want, std::fabs(row.want) * 1e-4f + row.absolute) << row.function;
        }
    }

    // Values worth pinning down exactly.
    EXPECT_NEAR(got[0 * 12 + 5], std::pow(0.5, 52), 1e-20);   // light bleed of 0.5
    EXPECT_EQ(got[1 * 12 + 5], 1.0f);                          // light bleed of 1
    // Exact equality is right here, since non-finite moments return the literal 1 before any
    // arithmetic.
    for (std::size_t i : {7u, 8u}) {                          // infinite and NaN moments
        EXPECT_EQ(got[i * 12 + 6], 1.0f) << cases[i].name;
        EXPECT_EQ(got[i * 12 + 7], 1.0f) << cases[i].name;
        EXPECT_EQ(got[i * 12 + 8], 1.0f) << cases[i].name;
    }
    // The receiver's warps at depth 0.4, about 0.037 and -0.111, lie below the stored means for
    // depth 0.6, about 0.111 and -0.037. The MSM receiver 0.05 is below the first moment as well.
    EXPECT_EQ(got[1 * 12 + 6], 1.0f);   // receiver in front: lit in every function
    EXPECT_EQ(got[1 * 12 + 7], 1.0f);
    EXPECT_EQ(got[1 * 12 + 8], 1.0f);
    EXPECT_EQ(got[3 * 12 + 7], 1.0f);   // leak control with exponent 0
    EXPECT_EQ(got[4 * 12 + 7], 1.0f);   // and above 5.5
    // This also proves that the four-moment path ran: the Chebyshev fallback would give about
    // 0.206 here.
    EXPECT_LT(got[3 * 12 + 8], 0.05f);  // behind both depths of the mix: dark
    // Receiver 0.5 has 0.3 of the mix behind it. The upper limit again rules out the fallback,
    // which would give 0.0525 / 0.055, about 0.95.
    EXPECT_GT(got[4 * 12 + 8], 0.2f);   // between them: partly lit
    EXPECT_LT(got[4 * 12 + 8], 0.9f);
}

QV_GPU_TEST_ON_BACKENDS(MomentFunctionsTest);

}  // namespace
}  // namespace qv::render::shadows::testing
