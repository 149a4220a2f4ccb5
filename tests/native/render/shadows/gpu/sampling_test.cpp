// The cascaded shadow sampling of src/shaders/shadows.wgsl, called on
// each back-end from a small compute harness over chosen depth and moment maps
// and compared with a host rendition of its documented steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "shaders/assembly.hpp"
#include "shaders/library.hpp"
#include "shaders/pbr_module.hpp"
#include "render/shadows/uniforms.hpp"
#include "support.hpp"

namespace qv::render::shadows::testing {
namespace {

// A power of two, so texel positions such as 7.75 survive the trip to world space and back without
// rounding: 7.75 becomes -0.03125, then u = 0.484375, and 0.484375 * 16 is 7.75 again.
constexpr int kSamplingSize = 16;
// One layer per cascade; the cascade index is used directly as the layer index.
constexpr int kSamplingLayers = 2;

// Selects what write_moments() stores in the moment maps. None leaves them as they are, for
// techniques that read depth only.
enum class Moments { None, Vsm, Evsm, Msm };

// ---- Host rendition -------------------------------------------------------

const float kDisk[16][2] = {
    {-0.94201624f, -0.39906216f}, {0.94558609f, -0.76890725f}, {-0.094184101f, -0.92938870f}, {0.34495938f, 0.29387760f},
    {-0.91588581f, 0.45771432f},  {-0.81544232f, -0.87912464f}, {-0.38277543f, 0.27676845f},  {0.97484398f, 0.75648379f},
    {0.44323325f, -0.97511554f},  {0.53742981f, -0.47373420f},  {-0.26496911f, -0.41893023f}, {0.79197514f, 0.19090188f},
    {-0.24188840f, 0.99706507f},  {-0.81409955f, 0.91437590f},  {0.19984126f, 0.78641367f},   {0.14383161f, -0.14100790f}};

// Upper bound on the lit share from a mean and a variance. With mean 0.5, variance 0.01 and
// receiver 0.6, d * d is 0.01 and the result is 0.5. The early return matters: the bound says
// nothing for a receiver at or in front of the mean.
float host_chebyshev(float mean, float variance, float receiver) {
    if (receiver <= mean) return 1.0f;
    const float d = receiver - mean;
    return variance / (variance + d * d);
}

// The moment functions' host rendition lives with their own test; here the
// three entry points the sampler calls are restated briefly.
float host_bleed(float v) { return (v >= 0.0f && v <= 1.0f) ? std::pow(v, 52.0f) : 1.0f; }

// Returns the highest mean and the largest variance that the stored moments allow, if each may be
// off by a relative error u (2^-11) and an absolute error h (2^-25). Both results push towards
// lit, so storage rounding alone does not darken a surface.
std::array<float, 2> host_bounds(float mean, float second) {
    const float u = 0.00048828125f, h = 0.0000000298023223876953125f;
    const float em = (u * std::fabs(mean) + h) / (1.0f - u), es = (u * std::fabs(second) + h) / (1.0f - u);
    const float lo = mean - em, hi = mean + em;
    // The smallest square of any mean in [lo, hi]: zero when the interval spans zero, otherwise
    // the square of the end nearer to it. The negative warp has means below zero, so both ends
    // must be tried.
    const float smallest = (lo <= 0.0f && hi >= 0.0f) ? 0.0f : std::min(lo * lo, hi * hi);
    return {hi, std::max(second + es - smallest, 0.0f)};
}

// Evaluates the sampling on the CPU. depth, u and, for the moment techniques, moments must be set
// before calculate() is called. The ambiguous flag is only ever raised in here, so the caller
// clears it before each point.
struct Host {
    std::vector<float> depth;    // layer, row, column
    std::vector<float> moments;  // layer, row, column, channel (as halves)
    CsmUniforms u;
    bool ambiguous = false;      // a sample landed on a texel border

    float stored(int layer, int x, int y) const { return depth[(layer * kSamplingSize + y) * kSamplingSize + x]; }
    // Nearest-texel lookup: 0.484375 scales to 7.75 and gives texel 7. A value within 1e-4 of an
    // inner border, such as 8.0, could fall on either side on a GPU, so it raises the flag. The
    // outer borders are exempt because clamping gives the same texel either way: 1.0 scales to 16
    // and becomes 15.
    int texel_index(float coordinate) {
        const float scaled = coordinate * kSamplingSize;
        if (std::fabs(scaled - std::round(scaled)) < 1e-4f && scaled > 0.5f && scaled < kSamplingSize - 0.5f) ambiguous = true;
        return std::clamp(static_cast<int>(std::floor(scaled)), 0, kSamplingSize - 1);
    }
    // A receiver exactly at the stored depth is lit, which has to agree with the LessEqual
    // comparison sampler made in SetUp(). Not const, since texel_index() may raise the flag.
    float compare(float u_, float v_, int layer, float reference) {
        return reference <= stored(layer, texel_index(u_), texel_index(v_)) ? 1.0f : 0.0f;
    }
    static bool inside(float u_, float v_) { return u_ >= 0.0f && u_ <= 1.0f && v_ >= 0.0f && v_ <= 1.0f; }

    // Grid filter with integer half width h: kernel 3 gives h = 1 and 3 x 3 samples, while an even
    // kernel 4 gives h = 2 and thus 5 x 5.
    float pcf(float u_, float v_, int c, float r) {
        const int h = static_cast<int>(u.pcf_kernel_size / 2);
        const float texel = 1.0f / u.shadow_map_size;
        float sum = 0, count = 0;
        for (int x = -h; x <= h; ++x)
            for (int y = -h; y <= h; ++y) {
                const float pu = u_ + x * texel, pv = v_ + y * texel;
                // Samples off the map leave both sum and count alone, so they do not dilute the
                // average. At texel (15, 15) four of nine remain, three of them lit: 0.75.
                if (inside(pu, pv)) sum += compare(pu, pv, c, r), count += 1;
            }
        // in_cascade() has already rejected positions off the map, so from there the centre sample
        // counts and the division is by at least 1.
        return count == 0 ? 1.0f : sum / count;
    }
    // Disk filter reaching half the kernel size in texels: kernel 7 gives 3.5 texels, or 0.21875
    // in u and v. Unlike pcf(), it divides by a fixed 16, and a sample off the map adds a full 1.
    float poisson(float u_, float v_, int c, float r) {
        const float radius = u.pcf_kernel_size * (1.0f / u.shadow_map_size) * 0.5f;
        float sum = 0;
        for (const auto& p : kDisk) {
            const float pu = u_ + p[0] * radius, pv = v_ + p[1] * radius;
            sum += inside(pu, pv) ? compare(pu, pv, c, r) : 1.0f;
        }
        return sum / 16.0f;
    }
    // Works in two passes: the first 12 disk points average the depths in front of the receiver,
    // then all 16 filter with a radius that grows with the distance to that average. The receiver
    // arrives unclamped for the search and is clamped only for the comparisons.
    float pcss(float u_, float v_, int c, float receiver) {
        const float texel = 1.0f / u.shadow_map_size;
        // The search radius is given in texels and capped at 50, then scaled to map coordinates.
        const float search = std::min(u.technique_params[0], 50.0f) * texel;
        float sum = 0, count = 0;
        for (int i = 0; i < 12; ++i) {
            const float pu = u_ + kDisk[i][0] * search, pv = v_ + kDisk[i][1] * search;
            if (!inside(pu, pv)) continue;
            const float d = stored(c, texel_index(pu), texel_index(pv));
            // Strictly less: a texel at the receiver's own depth is no blocker.
            if (d < receiver) sum += d, count += 1;
        }
        // Without a blocker the point is fully lit, and the division below would be by zero.
        if (count == 0) return 1.0f;
        const float blocker = sum / count;
        // Penumbra width in texels. With receiver 0.49, blocker 0.3 and scale 1 it is 0.19 / 0.3,
        // about 0.63. The lower limit of 0.001 keeps a blocker at depth 0 from dividing by zero.
        const float penumbra =
            std::clamp(std::max(receiver - blocker, 0.0f) * u.technique_params[3] / std::max(blocker, 0.001f), 0.0f, 100.0f);
        const float maximum = std::min(u.technique_params[1], 100.0f);
        // The radius is at least one texel, unless the maximum itself is smaller: 0.63 is raised
        // to 1 when the maximum is 4, but a maximum of 0.5 yields 0.5.
        const float radius = std::min(std::max(penumbra, std::min(maximum, 1.0f)), maximum) * texel;
        const float reference = std::clamp(receiver, 0.0f, 1.0f);
        float lit = 0;
        for (const auto& p : kDisk) {
            const float pu = u_ + p[0] * radius, pv = v_ + p[1] * radius;
            lit += inside(pu, pv) ? compare(pu, pv, c, reference) : 1.0f;
        }
        return lit / 16.0f;
    }
    // Bilinear filtering by hand, matching the linear, clamped sampler bound on the GPU.
    // Subtracting 0.5 measures from texel centres: position 7.5 reads column 7 alone, while 7.75
    // gives px = 7.25 and mixes in a quarter of column 8.
    std::array<float, 4> sample_moments(float u_, float v_, int c) const {
        const float px = u_ * kSamplingSize - 0.5f, py = v_ * kSamplingSize - 0.5f;
        const float bx = std::floor(px), by = std::floor(py), fx = px - bx, fy = py - by;
        const auto texel = [&](int x, int y) {
            // Neighbours beyond the edge repeat the edge texel; at position 0.5 or below this also
            // catches a base index of -1.
            x = std::clamp(x, 0, kSamplingSize - 1), y = std::clamp(y, 0, kSamplingSize - 1);
            const float* t = &moments[((c * kSamplingSize + y) * kSamplingSize + x) * 4];
            return std::array<float, 4>{t[0], t[1], t[2], t[3]};
        };
        const int x0 = static_cast<int>(bx), y0 = static_cast<int>(by);
        std::array<float, 4> out;
        for (int i = 0; i < 4; ++i) {
            const float top = texel(x0, y0)[i] + (texel(x0 + 1, y0)[i] - texel(x0, y0)[i]) * fx;
            const float bottom = texel(x0, y0 + 1)[i] + (texel(x0 + 1, y0 + 1)[i] - texel(x0, y0 + 1)[i]) * fx;
            out[i] = top + (bottom - top) * fy;
        }
        return out;
    }
    // Subtracts a fixed amount and clamps, without stretching the rest back to 1, so even a fully
    // lit 1.0 drops when it passes through here. Zero or less turns it off. msm() reads the same
    // parameter as its moment bias instead.
    float leak(float v) const {
        return u.technique_params[2] > 0.0f ? std::clamp(v - u.technique_params[2], 0.0f, 1.0f) : v;
    }
    // The lit return comes before leak(), so a receiver in front of the mean stays at exactly 1.
    // The variance floor of 0.0001 covers flat areas, where m[1] - m[0] * m[0] is about zero or
    // slightly negative from rounding.
    float vsm(float u_, float v_, int c, float r) const {
        const auto m = sample_moments(u_, v_, c);
        if (r <= m[0]) return 1.0f;
        return leak(host_chebyshev(m[0], std::max(m[1] - m[0] * m[0], 0.0001f), r));
    }
    // Tests the receiver against two warped depth distributions and keeps the darker answer. The
    // warps here must have the same form as those write_moments() stores: exp(p * (d - 1)) in the
    // first two channels and -exp(-n * d) in the last two.
    float evsm(float u_, float v_, int c, float r) const {
        const auto m = sample_moments(u_, v_, c);
        const float ep = u.evsm_positive_exp, en = u.evsm_negative_exp;
        const float wp = std::exp(ep * (r - 1.0f)), wn = -std::exp(-en * r);
        // The exponent times the warped value is the slope of the warp, so sp and sn are what a
        // depth step of 0.000375 becomes after warping. Their squares serve as variance floors
        // that scale with the warp.
        const float sp = 0.000375f * ep * std::fabs(wp), sn = 0.000375f * en * std::fabs(wn);
        const float floor_p = sp * sp, floor_n = sn * sn;
        const auto pb = host_bounds(m[0], m[1]), nb = host_bounds(m[2], m[3]);
        const float both = host_bleed(std::min(host_chebyshev(pb[0], std::max(pb[1], floor_p), wp),
                                               host_chebyshev(nb[0], std::max(nb[1], floor_n), wn)));
        const float positive = host_bleed(host_chebyshev(pb[0], std::max(pb[1], floor_p), wp));
        return leak(std::min(both, positive));
    }
    float msm(float u_, float v_, int c, float r) const;

    // Visibility in one cascade: project, reject, bias, then hand over to the filter for the
    // technique. A point outside the map or the depth range is lit.
    float in_cascade(const float world[3], const float normal[3], int c) {
        // Both cascades use the identity light view-projection here.
        const float su = world[0] * 0.5f + 0.5f, sv = world[1] * -0.5f + 0.5f, sz = world[2];
        if (!inside(su, sv) || sz < 0.0f || sz > 1.0f) return 1.0f;
        const std::uint32_t t = u.technique, k = u.pcf_kernel_size;
        // Any technique other than 2 to 5 is a hard comparison at kernel size 0 or 1, so values 0
        // and 1 behave alike here.
        const bool hard = t != 2 && t != 3 && t != 4 && t != 5 && k <= 1;
        // The hard path uses the constant bias alone, capped at two texel sizes, and never looks
        // at the normal or the light direction. With bias 0.01 and texel size 0.001 only 0.002 is
        // subtracted.
        if (hard) return compare(su, sv, c, std::clamp(sz - std::min(u.depth_bias, 2.0f * u.cascades[c].texel_size), 0.0f, 1.0f));
        const float l[3] = {u.light_direction[0], u.light_direction[1], u.light_direction[2]};
        const float ll = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
        // Divided by the light's length but not the normal's, so normals must have unit length.
        // The floor of 0.001 keeps surfaces edge-on to the light or facing away from it from
        // dividing by zero or flipping the sign of the slope.
        const float cosine = std::max(-(normal[0] * l[0] + normal[1] * l[1] + normal[2] * l[2]) / ll, 0.001f);
        // Tangent of the angle between normal and light, capped at 10. Normal (0.6, 0.8, 0) under
        // light (0, -2, 0) gives cosine 0.8 and slope 0.6 / 0.8 = 0.75.
        const float slope = std::min(std::sqrt(std::max(1.0f - cosine * cosine, 0.0f)) / cosine, 10.0f);
        const float bias = std::min(u.depth_bias + u.slope_bias * slope, 3.0f * u.cascades[c].texel_size);
        // Both values are kept because pcss() searches with the unclamped one; they differ only if
        // the bias moves the receiver out of the range 0 to 1.
        const float unclamped = sz - bias, r = std::clamp(unclamped, 0.0f, 1.0f);
        switch (t) {
            case 3: return vsm(su, sv, c, r);
            case 4: return evsm(su, sv, c, r);
            case 5: return msm(su, sv, c, r);
            case 2: return pcss(su, sv, c, unclamped);
            default: return k <= 5 ? pcf(su, sv, c, r) : poisson(su, sv, c, r);
        }
    }
    // Picks the first cascade whose far distance reaches the view depth, so those distances must
    // ascend. Near the end of a cascade the result is mixed with the next one.
    float calculate(const float world[3], float view_depth, const float normal[3]) {
        if (u.cascade_count == 0) return 1.0f;
        // Starting from the last cascade means that a view depth beyond every far distance still
        // samples that one.
        int c = static_cast<int>(u.cascade_count) - 1;
        for (int i = 0; i < static_cast<int>(u.cascade_count); ++i)
            if (view_depth <= u.cascades[i].far_distance) {
                c = i;
                break;
            }
        const float visibility = in_cascade(world, normal, c);
        // The last cascade has no successor, so it is left unblended.
        if (u.cascade_blend_range > 0.0f && c + 1 < static_cast<int>(u.cascade_count)) {
            // The range is a fraction of the far distance: far 10 and range 0.1 start the blend at
            // 9, and view depth 9.5 then weighs the two cascades equally.
            const float far = u.cascades[c].far_distance, start = far * (1.0f - u.cascade_blend_range);
            if (view_depth > start) {
                const float next = in_cascade(world, normal, c + 1);
                return visibility + (next - visibility) * ((view_depth - start) / (far - start));
            }
        }
        return visibility;
    }
};

// MSM through the same steps as the moment-function test's rendition.
float Host::msm(float u_, float v_, int c, float z) const {
    const auto mm = sample_moments(u_, v_, c);
    const float beta = u.technique_params[2];
    const float r = std::clamp(z, 0.0f, 1.0f);
    std::array<float, 4> m;
    for (int i = 0; i < 4; ++i) m[i] = std::clamp(mm[i], 0.0f, 1.0f);
    if (r <= m[0]) return 1.0f;
    const float fallback = std::clamp(host_chebyshev(m[0], std::max(m[1] - m[0] * m[0], std::max(beta, 0.000001f)), r), 0.0f, 1.0f);
    const float alpha = std::clamp(std::max(beta, 0.00003f), 0.0f, 0.01f);
    std::array<float, 4> b;
    // Pulls the moments slightly towards 0.5 so that a flat area stays solvable. Exact moments 0.3
    // and 0.09 have zero variance; with alpha 0.00003 they become 0.300006 and 0.0900123, and d22
    // is about 8.7e-6, above the limit below.
    for (int i = 0; i < 4; ++i) b[i] = m[i] + (0.5f - m[i]) * alpha;
    const float d22 = b[1] - b[0] * b[0], l32d22 = b[2] - b[0] * b[1];
    // The third pivot multiplied by d22, which puts off the division until both pivots are known
    // to be large enough.
    const float d33d22 = (b[3] - b[1] * b[1]) * d22 - l32d22 * l32d22;
    // Written as a negated test so that a NaN, which fails every comparison, also takes the
    // fallback. The later checks follow the same pattern.
    if (!(d22 > 1e-7f && d33d22 > 1e-12f)) return fallback;
    const float l32 = l32d22 / d22;
    float c0 = 1.0f, c1 = r - b[0], c2 = r * r;
    // Forward substitution, pivot division and back substitution in place. The order is fixed:
    // this line needs c1 before it is divided by d22, and the last two need the finished c2 and
    // c1.
    c2 = c2 - (b[1] + l32 * c1);
    c1 = c1 / d22;
    c2 = c2 * (d22 / d33d22);
    c1 = c1 - l32 * c2;
    c0 = c0 - (c1 * b[0] + c2 * b[1]);
    if (!(std::fabs(c2) > 1e-7f)) return fallback;
    const float p = c1 / c2, q = c0 / c2, disc = p * p / 4.0f - q;
    if (!(disc >= 0.0f)) return fallback;
    // root1 is never the larger one, since the square root is not negative; the branches below
    // depend on that.
    const float root1 = -p / 2.0f - std::sqrt(disc), root2 = -p / 2.0f + std::sqrt(disc);
    float x, y, zz;
    // Three positions of the receiver: behind both roots, between them, or in front of both. The
    // last has nothing ahead of it and is lit. The other two share one quotient, and zz supplies
    // the 1 that is added when both roots lie in front.
    if (root2 < r) {
        x = root1, y = r, zz = 1.0f;
    } else if (root1 < r) {
        x = r, y = root1, zz = 0.0f;
    } else {
        return 1.0f;
    }
    const float denominator = (root2 - y) * (r - root1);
    if (!(std::fabs(denominator) > 1e-7f)) return fallback;
    const float quotient = (x * root2 - b[0] * (x + root2) + b[1]) / denominator;
    const float visibility = 1.0f - std::clamp(zz + quotient, 0.0f, 1.0f);
    // Rejects a NaN, which passes through the clamp above and fails both comparisons.
    return (visibility >= 0.0f && visibility <= 1.0f) ? visibility : fallback;
}

// ---- Harness -------------------------------------------------------------

constexpr const char* kSamplingHarness = R"(
struct ShadowCase {
    position: vec4<f32>,
    normal: vec4<f32>,
}
@group(0) @binding(1) var<storage, read> shadow_cases: array<ShadowCase>;
@group(0) @binding(2) var<storage, read_write> shadow_results: array<f32>;

@compute @workgroup_size(1)
fn shadow_harness(@builtin(global_invocation_id) id: vec3<u32>) {
    det_seed(0.0);
    let c = shadow_cases[id.x];
    shadow_results[id.x] = calculate_shadow(c.position.xyz, c.normal.w, c.normal.xyz);
}
)";

// One receiver, placed in texels so that the expected texel can be read off directly. Positions
// may lie off the map: tx = 24 is u = 1.5. The default view depth of 1 falls in cascade 0 under
// base_uniforms().
struct Point {
    float tx, ty;  // texel coordinates of the map (centres at .5)
    float depth;   // light-space depth of the receiver
    float view_depth = 1.0f;
    std::array<float, 3> normal = {0.0f, 1.0f, 0.0f};
};

// One comparison of GPU and host. configure() changes a fresh copy of base_uniforms(), so settings
// do not carry over between scenarios.
struct Scenario {
    const char* name;
    std::function<void(CsmUniforms&)> configure;
    Moments moments;
    std::vector<Point> points;
    float tolerance = 1e-5f;
};

// Replaces every occurrence. The search resumes after the inserted text, so a replacement that
// contains the pattern does not loop; the pattern itself must not be empty.
std::string with_group(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Builds the maps, pipeline and samplers once per test. Scenarios then go through check(), which
// feeds the same uniforms, depths and moments to both sides.
class SamplingTest : public ShadowGpuTest {
protected:
    void SetUp() override {
        ShadowGpuTest::SetUp();
        // A skip or fatal failure in the base SetUp() only leaves that function, so it has to be
        // tested here before the device is used.
        if (IsSkipped() || HasFatalFailure()) return;
        host_.depth.resize(kSamplingSize * kSamplingSize * kSamplingLayers);
        for (int y = 0; y < kSamplingSize; ++y)
            for (int x = 0; x < kSamplingSize; ++x) {
                // Layer 0: an occluder at 0.3 over the left half and one
                // corner texel, open ground at 0.9 elsewhere; layer 1: 0.6.
                const bool occluded = x < kSamplingSize / 2 || (x == kSamplingSize - 1 && y == kSamplingSize - 1);
                // A receiver at 0.5 lies behind the 0.3 occluder but in front of both 0.9 and 0.6,
                // so a single depth tells occluder, ground and layer 1 apart.
                host_.depth[y * kSamplingSize + x] = occluded ? 0.3f : 0.9f;
                host_.depth[(kSamplingSize + y) * kSamplingSize + x] = 0.6f;
            }
        depth_.emplace(make_array(kSamplingSize, kSamplingLayers, WGPUTextureFormat_Depth32Float,
                                  WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding));
        fill_depth(*depth_, host_.depth);
        moment_maps_.emplace(make_array(kSamplingSize, kSamplingLayers, WGPUTextureFormat_RGBA16Float,
                                        WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst));

        const std::string shadow_text = shaders::shadow_sampling_text();
        const std::array<shaders::ShaderPart, 2> parts = {
            shaders::ShaderPart{"shadows", shadow_text, false},
            shaders::ShaderPart{"harness", kSamplingHarness, false},
        };
        // Group 1 here, so that the harness needs no empty group between.
        module_ = make_shader(with_group(shaders::assemble_parts(parts), "@group(2)", "@group(1)"));
        // The shadow group as ShadowManager lays it out, seen from compute.
        const WGPUShaderStage compute = WGPUShaderStage_Compute;
        auto cases_layout = gpu::create_bind_group_layout(
            device(), "shadow harness cases",
            {gpu::buffer_layout_entry(1, compute, WGPUBufferBindingType_ReadOnlyStorage),
             gpu::buffer_layout_entry(2, compute, WGPUBufferBindingType_Storage)});
        // Bindings 1 and 5 receive the same depth view but need different sample types: depth for
        // the comparison sampler, unfilterable float for reading raw depths in the blocker search.
        auto shadow_layout = gpu::create_bind_group_layout(
            device(), "shadow harness maps",
            {gpu::buffer_layout_entry(0, compute, WGPUBufferBindingType_Uniform, sizeof(CsmUniforms)),
             gpu::texture_layout_entry(1, compute, WGPUTextureSampleType_Depth, WGPUTextureViewDimension_2DArray),
             gpu::sampler_layout_entry(2, compute, WGPUSamplerBindingType_Comparison),
             gpu::texture_layout_entry(3, compute, WGPUTextureSampleType_Float, WGPUTextureViewDimension_2DArray),
             gpu::sampler_layout_entry(4, compute, WGPUSamplerBindingType_Filtering),
             gpu::texture_layout_entry(5, compute, WGPUTextureSampleType_UnfilterableFloat,
                                       WGPUTextureViewDimension_2DArray)});
        ASSERT_TRUE(cases_layout.ok() && shadow_layout.ok());
        cases_layout_ = std::move(*cases_layout);
        shadow_layout_ = std::move(*shadow_layout);
        // The position in this list is the group number, so cases are group 0 and maps group 1, as
        // the rewritten shader text expects.
        auto pipeline_layout = gpu::create_pipeline_layout(device(), "shadow harness", {&cases_layout_, &shadow_layout_});
        ASSERT_TRUE(pipeline_layout.ok()) << pipeline_layout.error().display();
        auto pipeline = gpu::create_compute_pipeline(
            device(), {.label = "shadow harness", .layout = *pipeline_layout, .compute = {module_, "shadow_harness"}});
        ASSERT_TRUE(pipeline.ok()) << pipeline.error().display();
        pipeline_ = std::move(*pipeline);
        uniforms_ = make_buffer(sizeof(CsmUniforms), WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);

        gpu::SamplerSpec comparison;  // nearest: one texel per comparison
        comparison.label = "shadow harness comparison";
        comparison.compare = WGPUCompareFunction_LessEqual;
        auto sampler = gpu::create_sampler(device(), comparison);
        auto filtering = gpu::create_sampler(device(), gpu::clamped_sampler("shadow harness moments", WGPUFilterMode_Linear));
        ASSERT_TRUE(sampler.ok() && filtering.ok());
        sampler_ = std::move(*sampler);
        moment_sampler_ = std::move(*filtering);
    }
    void TearDown() override {
        depth_.reset();
        moment_maps_.reset();
        ShadowGpuTest::TearDown();
    }

    // Common starting point: with bias 0.01 a receiver at 0.5 is compared as 0.49. Texel size 1
    // puts the bias caps at 2 and 3, far out of reach, and a blend range of 0 keeps the cascades
    // separate until a scenario changes these.
    static CsmUniforms base_uniforms() {
        CsmUniforms u = CsmUniforms::defaults();
        u.cascade_count = 2;
        u.shadow_map_size = static_cast<float>(kSamplingSize);
        u.depth_bias = 0.01f;
        u.slope_bias = 0.0f;
        u.cascade_blend_range = 0.0f;
        u.cascades[0].far_distance = 10.0f;
        u.cascades[1].far_distance = 100.0f;
        u.cascades[0].texel_size = u.cascades[1].texel_size = 1.0f;
        return u;
    }

    // Fills the host array and the GPU texture with identical values.
    void write_moments(Moments kind) {
        // Moments of a 3 x 3 box around each texel, so that edges carry
        // variance, stored as halves.
        host_.moments.assign(kSamplingSize * kSamplingSize * kSamplingLayers * 4, 0.0f);
        for (int l = 0; l < kSamplingLayers; ++l)
            for (int y = 0; y < kSamplingSize; ++y)
                for (int x = 0; x < kSamplingSize; ++x) {
                    std::array<double, 4> sum{};
                    int n = 0;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            const int sx = x + dx, sy = y + dy;
                            // Neighbours off the map are left out and n counts the rest: 9 inside,
                            // 6 along an edge, 4 in a corner.
                            if (sx < 0 || sy < 0 || sx >= kSamplingSize || sy >= kSamplingSize) continue;
                            const double d = host_.stored(l, sx, sy);
                            std::array<double, 4> m = {d, d * d, 0, 0};
                            if (kind == Moments::Evsm) {
                                // The exponent 5.5 is fixed here, whereas evsm() warps the
                                // receiver with the exponents in the uniforms. A scenario that
                                // changes those needs maps warped to match.
                                const double p = std::exp(5.5 * (d - 1.0)), q = std::exp(-5.5 * d);
                                m = {p, p * p, -q, q * q};
                            } else if (kind == Moments::Msm) {
                                m = {d, d * d, d * d * d, d * d * d * d};
                            }
                            for (int i = 0; i < 4; ++i) sum[i] += m[i];
                            ++n;
                        }
                    // Rounded before it is kept, so the host filters the very values the
                    // half-float texture holds, not more precise ones.
                    for (int i = 0; i < 4; ++i)
                        host_.moments[((l * kSamplingSize + y) * kSamplingSize + x) * 4 + i] = round_to_half(static_cast<float>(sum[i] / n));
                }
        write_rgba16f(*moment_maps_, host_.moments);
    }

    // Uploads the points, runs one dispatch and reads the results back in point order. Returns an
    // empty vector if a view or bind group cannot be created.
    std::vector<float> run(const CsmUniforms& u, const std::vector<Point>& points) {
        gpu::write_value(queue(), uniforms_, u);
        std::vector<float> input;
        for (const Point& p : points) {
            // The inverse of the projection in in_cascade(), with y flipped: tx = 3.5 gives x =
            // -0.5625, which maps back to u = 0.21875, or 3.5 texels.
            const float world[4] = {2.0f * p.tx / kSamplingSize - 1.0f, 1.0f - 2.0f * p.ty / kSamplingSize, p.depth, 1.0f};
            input.insert(input.end(), world, world + 4);
            input.insert(input.end(), p.normal.begin(), p.normal.end());
            // Completes the eight floats of a ShadowCase: the view depth travels in normal.w, so
            // this push must follow the normal.
            input.push_back(p.view_depth);
        }
        gpu::Buffer cases = make_buffer(input.size() * 4, WGPUBufferUsage_Storage, input.data());
        const std::uint64_t result_bytes = points.size() * 4;
        gpu::Buffer results = make_buffer(result_bytes, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);

        auto depth_view = depth_->create_view({.label = "shadow harness depths",
                                               .dimension = WGPUTextureViewDimension_2DArray,
                                               .aspect = WGPUTextureAspect_DepthOnly});
        auto moment_view = moment_maps_->create_view(gpu::view_2d_array("shadow harness moments"));
        // ASSERT macros cannot be used in a function that returns a value, so the check is
        // reported here and the return follows by hand.
        EXPECT_TRUE(depth_view.ok() && moment_view.ok());
        if (!depth_view.ok() || !moment_view.ok()) return {};
        auto group0 = gpu::create_bind_group(device(), "shadow harness cases", cases_layout_,
                                             {gpu::buffer_entry(1, cases), gpu::buffer_entry(2, results)});
        // The same depth view serves the comparisons and the blocker search.
        auto group1 = gpu::create_bind_group(
            device(), "shadow harness maps", shadow_layout_,
            {gpu::buffer_entry(0, uniforms_), gpu::view_entry(1, *depth_view), gpu::sampler_entry(2, sampler_),
             gpu::view_entry(3, *moment_view), gpu::sampler_entry(4, moment_sampler_), gpu::view_entry(5, *depth_view)});
        EXPECT_TRUE(group0.ok()) << group0.error().display();
        EXPECT_TRUE(group1.ok()) << group1.error().display();
        if (!group0.ok() || !group1.ok()) return {};
        run_commands([&](const gpu::CommandEncoder& encoder) {
            gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "shadow harness");
            pass.set_pipeline(pipeline_);
            pass.set_bind_group(0, *group0);
            pass.set_bind_group(1, *group1);
            // With a workgroup size of 1, one workgroup per point makes the invocation id the
            // index of the point.
            pass.dispatch(static_cast<std::uint32_t>(points.size()));
        });
        const auto bytes = read_buffer(results, result_bytes);
        std::vector<float> out(points.size());
        if (bytes.size() == result_bytes) std::memcpy(out.data(), bytes.data(), result_bytes);
        return out;
    }

    // Runs the scenario on the GPU and on the host; returns the GPU results.
    std::vector<float> check(const Scenario& s) {
        SCOPED_TRACE(s.name);
        CsmUniforms u = base_uniforms();
        s.configure(u);
        if (s.moments != Moments::None) write_moments(s.moments);
        // The host takes the configured uniforms, not the base ones, so both sides evaluate the
        // same settings.
        host_.u = u;
        const std::vector<float> got = run(u, s.points);
        for (std::size_t i = 0; i < s.points.size(); ++i) {
            const Point& p = s.points[i];
            const float world[3] = {2.0f * p.tx / kSamplingSize - 1.0f, 1.0f - 2.0f * p.ty / kSamplingSize, p.depth};
            host_.ambiguous = false;
            const float want = host_.calculate(world, p.view_depth, p.normal.data());
            // On a border the two sides may pick different texels without either being wrong, so
            // such a point is reported as a badly chosen test input.
            EXPECT_FALSE(host_.ambiguous) << "point " << i << " samples a texel border";
            EXPECT_NEAR(got[i], want, s.tolerance) << "point " << i << " at (" << p.tx << ", " << p.ty << ", " << p.depth
                                                   << ") view depth " << p.view_depth;
        }
        return got;
    }

    Host host_;
    std::optional<gpu::resources::TrackedTexture> depth_;
    std::optional<gpu::resources::TrackedTexture> moment_maps_;
    gpu::ShaderModule module_;
    gpu::BindGroupLayout cases_layout_;
    gpu::BindGroupLayout shadow_layout_;
    gpu::ComputePipeline pipeline_;
    gpu::Buffer uniforms_;
    gpu::Sampler sampler_;
    gpu::Sampler moment_sampler_;
};

// The tests refer to these by index, so the order matters: 0 is in shadow, 1 at the occluder's
// edge, 3 on open ground, 4 at the corner texel, 7 in front of the occluder, and 8 to 11 off the
// map or the depth range.
const std::vector<Point> kEdgePoints = {
    {3.5f, 5.5f, 0.5f},   {7.5f, 5.5f, 0.5f},   {8.5f, 9.5f, 0.5f},  {12.5f, 5.5f, 0.5f},
    {15.5f, 15.5f, 0.5f}, {0.5f, 0.5f, 0.5f},   {7.75f, 5.25f, 0.5f}, {3.5f, 5.5f, 0.2f},
    {24.0f, 5.5f, 0.5f},  {3.5f, -4.0f, 0.5f},  {3.5f, 5.5f, 1.5f},  {3.5f, 5.5f, -0.2f},
};

TEST_P(SamplingTest, PercentageCloserFiltering) {
    const auto pcf = check({"pcf 3x3", [](CsmUniforms& u) { u.pcf_kernel_size = 3; }, Moments::None, kEdgePoints});
    ASSERT_EQ(pcf.size(), kEdgePoints.size());
    EXPECT_EQ(pcf[0], 0.0f);                 // inside the occluder's shadow
    EXPECT_NEAR(pcf[1], 1.0f / 3.0f, 1e-6);  // one column of three lit
    EXPECT_EQ(pcf[3], 1.0f);
    EXPECT_NEAR(pcf[4], 0.75f, 1e-6);        // at the corner only the four samples on the map count
    for (std::size_t i = 8; i < 12; ++i) EXPECT_EQ(pcf[i], 1.0f) << "off the map in u, v or depth: lit";

    // Kernel 1 is the hard comparison, whether the technique says Hard or PCF.
    const auto hard = check({"hard", [](CsmUniforms& u) { u.technique = 0; u.pcf_kernel_size = 1; }, Moments::None, kEdgePoints});
    const auto pcf1 = check({"pcf 1x1", [](CsmUniforms& u) { u.pcf_kernel_size = 1; }, Moments::None, kEdgePoints});
    // Compared exactly, since both settings take the same hard path.
    EXPECT_EQ(hard, pcf1);
    // Kernel 7 is the Poisson filter although the technique says PCF; it
    // counts samples off the map as lit.
    const auto poisson = check({"poisson", [](CsmUniforms& u) { u.pcf_kernel_size = 7; }, Moments::None, kEdgePoints});
    EXPECT_GT(poisson[4], 0.75f);
    // The hard bias is at most two texels, the slope bias three.
    check({"bias limits",
           [](CsmUniforms& u) {
               u.pcf_kernel_size = 1;
               // Caps the bias at 0.002, so 0.305 is compared as 0.303 and stays in shadow behind
               // 0.3. The full bias of 0.01 would give 0.295 and light it; the same holds for
               // 0.309.
               u.cascades[0].texel_size = 0.001f;
           },
           Moments::None, {{3.5f, 5.5f, 0.305f}, {3.5f, 5.5f, 0.309f}}});
    check({"slope bias",
           [](CsmUniforms& u) {
               // Adds 0.02 times the slope to the bias of 0.01. The three normals have slopes 0,
               // 0.75 and about 1.33, so the biases are 0.01, 0.025 and about 0.037.
               u.slope_bias = 0.02f;
               u.light_direction = {0.0f, -2.0f, 0.0f, 0.0f};  // normalised by the shader
           },
           Moments::None,
           {{3.5f, 5.5f, 0.32f}, {3.5f, 5.5f, 0.32f, 1.0f, {0.6f, 0.8f, 0.0f}}, {3.5f, 5.5f, 0.33f, 1.0f, {0.8f, 0.6f, 0.0f}}}});
}

TEST_P(SamplingTest, SoftShadowsFromBlockerDistance) {
    const auto pcss = check({"pcss",
                             [](CsmUniforms& u) {
                                 u.technique = 2;
                                 // Searches 3 texels around the point. From column 12.5 that
                                 // reaches no further left than 9.5, short of the occluder, which
                                 // ends at 8.
                                 u.technique_params = {3.0f, 4.0f, 0.0005f, 1.0f};
                             },
                             Moments::None, kEdgePoints});
    EXPECT_EQ(pcss[3], 1.0f);  // no stored depth in front of the receiver
    const std::vector<Point> near_edge = {{10.5f, 5.5f, 0.5f}, {9.5f, 6.5f, 0.7f}};
    const auto wide = check({"pcss radius 80",
                             [](CsmUniforms& u) {
                                 u.technique = 2;
                                 // Both radii exceed their limits of 50 and 100 texels, so this
                                 // run must equal the next one, which sets exactly those limits.
                                 u.technique_params = {80.0f, 150.0f, 0.0005f, 1.0f};
                             },
                             Moments::None, near_edge});
    const auto limited = check({"pcss radius 50",
                                [](CsmUniforms& u) {
                                    u.technique = 2;
                                    u.technique_params = {50.0f, 100.0f, 0.0005f, 1.0f};
                                },
                                Moments::None, near_edge});
    EXPECT_EQ(wide, limited);
}

TEST_P(SamplingTest, MomentTechniques) {
    // Behind the occluder, across its edge (at a texel centre and between
    // texels), on open ground and in front of the occluder.
    const std::vector<Point> points = {{3.5f, 5.5f, 0.7f},  {7.5f, 5.5f, 0.7f}, {7.75f, 5.25f, 0.7f},
                                       {12.5f, 5.5f, 0.5f}, {3.5f, 5.5f, 0.2f}, {0.5f, 15.5f, 0.7f},
                                       {24.0f, 5.5f, 0.5f}};
    const auto vsm = check({"vsm", [](CsmUniforms& u) { u.technique = 3; }, Moments::Vsm, points, 1e-4f});
    EXPECT_EQ(vsm[4], 1.0f);  // receiver in front of the mean, whatever the variance
    EXPECT_GT(vsm[1], 0.0f);
    EXPECT_LT(vsm[1], 1.0f);
    const auto biased = check({"vsm large moment bias",
                               [](CsmUniforms& u) {
                                   u.technique = 3;
                                   // At (7.5, 5.5) two of the three columns hold 0.3 and one 0.9:
                                   // mean 0.5, second moment 0.33, variance 0.08. The receiver at
                                   // 0.69 gets 0.08 / (0.08 + 0.0361), about 0.69, and subtracting
                                   // 0.95 clamps that to 0.
                                   u.technique_params[2] = 0.95f;
                               },
                               Moments::Vsm, points, 1e-4f});
    EXPECT_EQ(biased[1], 0.0f);  // a bias above the Chebyshev visibility
    check({"evsm", [](CsmUniforms& u) { u.technique = 4; }, Moments::Evsm, points, 1e-4f});
    // The widest tolerance of the three, as the solve divides differences of nearly equal numbers
    // by small pivots, which magnifies rounding.
    check({"msm", [](CsmUniforms& u) { u.technique = 5; }, Moments::Msm, points, 1e-3f});
}

TEST_P(SamplingTest, CascadesAndBlending) {
    std::vector<Point> points;
    // Two depths before the blend starts at 9, two within it, one exactly at the far distance of
    // 10, which still selects cascade 0 but with full weight on cascade 1, and one well inside the
    // last cascade.
    for (float view_depth : {5.0f, 8.9f, 9.5f, 9.9f, 10.0f, 50.0f})
        points.push_back({3.5f, 5.5f, 0.5f, view_depth});
    const auto blended = check({"blend",
                                [](CsmUniforms& u) {
                                    u.pcf_kernel_size = 1;
                                    u.cascade_blend_range = 0.1f;
                                },
                                Moments::None, points});
    // Layer 0 shadows the point, layer 1 does not: from 9 to 10 the
    // visibility climbs linearly; the last cascade never blends.
    EXPECT_EQ(blended[0], 0.0f);
    EXPECT_EQ(blended[1], 0.0f);
    EXPECT_NEAR(blended[2], 0.5f, 1e-5);
    // (9.9 - 9) / (10 - 9) = 0.9 of the way from layer 0's 0 to layer 1's 1.
    EXPECT_NEAR(blended[3], 0.9f, 1e-5);
    EXPECT_EQ(blended[5], 1.0f);

    // Without cascades every point is lit, also where the maps shadow it.
    const auto off = check({"no cascades", [](CsmUniforms& u) { u.cascade_count = 0; }, Moments::None, kEdgePoints});
    for (float v : off) EXPECT_EQ(v, 1.0f);
}

QV_GPU_TEST_ON_BACKENDS(SamplingTest);

}  // namespace
}  // namespace qv::render::shadows::testing
