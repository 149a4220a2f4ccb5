#include "render/brdf_table/split_sum_table.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "foundation/util/parallel_chunks.hpp"

namespace qv::render::brdf_table {

namespace {

// Every operation below is one binary32 operation rounded on its own, in
// the order the pinned shader helpers take them; the library is compiled
// without contraction into fused multiply-adds, so each product is rounded
// before it is added.

constexpr float kTwoPi = 6.28318530718f;
constexpr std::size_t kRowsPerChunk = 4;

float bits_to_float(std::uint32_t bits) { return std::bit_cast<float>(bits); }
std::uint32_t float_to_bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// 1 / x from a bit-pattern seed on |x| and three Newton steps.
float rcp(float x) {
    const float ax = std::fabs(x);
    float y = bits_to_float(0x7ef311c3u - float_to_bits(ax));
    y = y * (2.0f - ax * y);
    y = y * (2.0f - ax * y);
    y = y * (2.0f - ax * y);
    return x < 0.0f ? -y : y;
}

float div(float a, float b) { return a * rcp(b); }

// 1 / sqrt(x) from the classic seed and three Newton steps, x at least the
// smallest normal.
float inverse_sqrt(float x) {
    const float xc = std::max(x, 1.17549435e-38f);
    const float half_x = 0.5f * xc;
    float y = bits_to_float(0x5f3759dfu - (float_to_bits(xc) >> 1u));
    y = y * (1.5f - half_x * (y * y));
    y = y * (1.5f - half_x * (y * y));
    y = y * (1.5f - half_x * (y * y));
    return y;
}

float sqrt_pinned(float x) { return x <= 0.0f ? 0.0f : x * inverse_sqrt(x); }

float clamp01(float x) { return std::min(std::max(x, 0.0f), 1.0f); }

float sin_poly(float r) {
    const float r2 = r * r;
    float p = 2.7557319e-6f;
    p = p * r2 + -1.9841270e-4f;
    p = p * r2 + 8.3333333e-3f;
    p = p * r2 + -0.16666667f;
    p = p * r2 + 1.0f;
    return p * r;
}

float cos_poly(float r) {
    const float r2 = r * r;
    float p = 2.4801587e-5f;
    p = p * r2 + -1.3888889e-3f;
    p = p * r2 + 4.1666667e-2f;
    p = p * r2 + -0.5f;
    return p * r2 + 1.0f;
}

// (sine, cosine) of x: the remainder after the nearest multiple q of pi/2
// (ties to even), taken out in two parts, and the quadrant q mod 4.
struct SinCos {
    float sin;
    float cos;
};

SinCos sin_cos(float x) {
    const float q = std::nearbyint(x * 0.63661977f);
    const float r0 = x - q * 1.5707963f;
    const float r = r0 - q * -4.3711388e-8f;
    const float s = sin_poly(r);
    const float c = cos_poly(r);
    switch (static_cast<std::int32_t>(q) & 3) {
        case 0: return {s, c};
        case 1: return {c, -s};
        case 2: return {-s, -c};
        default: return {-c, s};
    }
}

// Masking for image-based lighting, k = (alpha + 1)^2 / 8.
float g1(float x, float k) { return div(x, x * (1.0f - k) + k); }

// What every texel of a row shares: its roughness terms and the half
// vectors of all its samples.
struct RowTerms {
    float k = 0.0f;
    std::vector<float> hx, hy, hz;
};

void row_terms(RowTerms& row, std::uint32_t y, float size, std::span<const float> xi_x,
               std::span<const float> xi_y) {
    const float r = clamp01(div(static_cast<float>(y) + 0.5f, size));
    const float a = r * r;
    row.k = ((a + 1.0f) * (a + 1.0f)) * 0.125f;
    const float a2 = a * a;
    for (std::size_t i = 0; i < xi_x.size(); ++i) {
        const float phi = kTwoPi * xi_x[i];
        // 1 + (a^2 - 1) y, the GGX denominator, is formed as the blend of 1
        // and a^2 by y, as the table has always had it.
        const float one_minus_y = 1.0f - xi_y[i];
        const float cos_theta = sqrt_pinned(div(one_minus_y, one_minus_y + a2 * xi_y[i]));
        const float sin_theta = sqrt_pinned(std::max(1.0f - cos_theta * cos_theta, 0.0f));
        const SinCos sc = sin_cos(phi);
        row.hx[i] = sc.cos * sin_theta;
        row.hy[i] = sc.sin * sin_theta;
        row.hz[i] = cos_theta;
    }
}

// Lanes of neighbouring texels of a row, integrated together: they share
// every sample's half vector, and each lane takes the very operations one
// texel alone would. The lane count follows the widest vectors the
// processor has.
// (The vector types are spelled per width: a vector size that depends on
// a template argument is not carried through a typedef.)
template <int N>
struct VectorTypes;

template <>
struct VectorTypes<8> {
    typedef float Floats __attribute__((vector_size(8 * sizeof(float))));
    typedef std::uint32_t Words __attribute__((vector_size(8 * sizeof(float))));
    typedef std::int32_t Masks __attribute__((vector_size(8 * sizeof(float))));
};

template <>
struct VectorTypes<16> {
    typedef float Floats __attribute__((vector_size(16 * sizeof(float))));
    typedef std::uint32_t Words __attribute__((vector_size(16 * sizeof(float))));
    typedef std::int32_t Masks __attribute__((vector_size(16 * sizeof(float))));
};

template <int N>
struct Lanes {
    using Floats = typename VectorTypes<N>::Floats;
    using Words = typename VectorTypes<N>::Words;
    using Masks = typename VectorTypes<N>::Masks;

    [[gnu::always_inline]] static Floats splat(float v) { return Floats{} + v; }
    [[gnu::always_inline]] static Floats select(Masks m, Floats yes, Floats no) {
        return std::bit_cast<Floats>((std::bit_cast<Masks>(yes) & m) | (std::bit_cast<Masks>(no) & ~m));
    }
    [[gnu::always_inline]] static Floats vmax(Floats a, Floats b) { return select(a > b, a, b); }
    [[gnu::always_inline]] static Floats vmin(Floats a, Floats b) { return select(a < b, a, b); }
    [[gnu::always_inline]] static bool any(Masks m) {
        std::int32_t bits = 0;
        for (int lane = 0; lane < N; ++lane) bits |= m[lane];
        return bits != 0;
    }

    [[gnu::always_inline]] static Floats vrcp(Floats x) {
        const Floats ax = std::bit_cast<Floats>(std::bit_cast<Words>(x) & 0x7fffffffu);
        Floats y = std::bit_cast<Floats>(0x7ef311c3u - std::bit_cast<Words>(ax));
        y = y * (2.0f - ax * y);
        y = y * (2.0f - ax * y);
        y = y * (2.0f - ax * y);
        return select(x < 0.0f, -y, y);
    }

    [[gnu::always_inline]] static Floats vinverse_sqrt(Floats x) {
        const Floats xc = vmax(x, splat(1.17549435e-38f));
        const Floats half_x = 0.5f * xc;
        Floats y = std::bit_cast<Floats>(0x5f3759dfu - (std::bit_cast<Words>(xc) >> 1u));
        y = y * (1.5f - half_x * (y * y));
        y = y * (1.5f - half_x * (y * y));
        y = y * (1.5f - half_x * (y * y));
        return y;
    }

    // The sums of the texels x0 .. x0 + N - 1 of a row (lanes past the
    // row's end integrate texels that are not stored).
    [[gnu::always_inline]] static void integrate(const RowTerms& row, std::uint32_t x0, float size, float n,
                                                 float* scale, float* bias) {
        const std::size_t count = row.hx.size();
        float lane_n_dot_v[N], lane_vx[N], lane_g1_v[N];
        for (int lane = 0; lane < N; ++lane) {
            const float n_dot_v =
                clamp01(div(static_cast<float>(x0 + static_cast<std::uint32_t>(lane)) + 0.5f, size));
            lane_n_dot_v[lane] = n_dot_v;
            lane_vx[lane] = sqrt_pinned(std::max(1.0f - n_dot_v * n_dot_v, 0.0f));
            lane_g1_v[lane] = g1(n_dot_v, row.k);
        }
        Floats n_dot_v, vx, g1_v;
        std::memcpy(&n_dot_v, lane_n_dot_v, sizeof n_dot_v);
        std::memcpy(&vx, lane_vx, sizeof vx);
        std::memcpy(&g1_v, lane_g1_v, sizeof g1_v);
        const Floats vy = splat(0.0f);
        const Floats vz = n_dot_v;
        const float k = row.k;
        const float one_minus_k = 1.0f - k;
        Floats sum_scale = splat(0.0f);
        Floats sum_bias = splat(0.0f);
        for (std::size_t i = 0; i < count; ++i) {
            const float hx = row.hx[i], hy = row.hy[i], hz = row.hz[i];
            // v.h summed left to right, then l = normalize(2 (v.h) h - v).
            const Floats v_dot_h = (vx * hx + vy * hy) + vz * hz;
            const Floats twice = 2.0f * v_dot_h;
            const Floats dx = hx * twice - vx;
            const Floats dy = hy * twice - vy;
            const Floats dz = hz * twice - vz;
            // l.z has the sign of dz (the inverse square root is positive,
            // and a positive dz is at least vz's last place, far from
            // underflow), and a sample with l at or below the horizon adds
            // nothing: when no lane's l is above it, the sums stay as they
            // are.
            if (!any(dz > 0.0f)) continue;
            const Floats l_z = dz * vinverse_sqrt((dx * dx + dy * dy) + dz * dz);
            const Floats n_dot_l = vmax(l_z, splat(0.0f));
            const float n_dot_h = std::max(hz, 0.0f);
            const Floats vh = vmax(v_dot_h, splat(0.0f));
            const Floats g1_l = n_dot_l * vrcp(n_dot_l * one_minus_k + k);
            const Floats g = (g1_v * g1_l) * vh;
            const Floats g_vis = g * vrcp(vmax(n_dot_h * n_dot_v, splat(1e-5f)));
            const Floats t = 1.0f - vh;
            const Floats t2 = t * t;
            const Floats fc = (t2 * t2) * t;
            const Masks lit = n_dot_l > 0.0f;
            sum_scale = sum_scale + select(lit, (1.0f - fc) * g_vis, splat(0.0f));
            sum_bias = sum_bias + select(lit, fc * g_vis, splat(0.0f));
        }
        const Floats inv_n = splat(rcp(n));
        const Floats out_scale = vmin(vmax(sum_scale * inv_n, splat(0.0f)), splat(1.0f));
        const Floats out_bias = vmin(vmax(sum_bias * inv_n, splat(0.0f)), splat(1.0f));
        std::memcpy(scale, &out_scale, sizeof out_scale);
        std::memcpy(bias, &out_bias, sizeof out_bias);
    }
};

// The most texels one call integrates.
constexpr int kMostLanes = 16;

using IntegrateLanes = void (*)(const RowTerms&, std::uint32_t, float, float, float*, float*);

struct Integrator {
    IntegrateLanes integrate;
    std::uint32_t lanes;
};

void integrate_portable(const RowTerms& row, std::uint32_t x0, float size, float n, float* scale, float* bias) {
    Lanes<8>::integrate(row, x0, size, n, scale, bias);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void integrate_avx2(const RowTerms& row, std::uint32_t x0, float size, float n,
                                                    float* scale, float* bias) {
    Lanes<8>::integrate(row, x0, size, n, scale, bias);
}

// Sixteen lanes in one register, with mask registers for the selects: on
// processors that have them, a quarter of the eight-lane time.
__attribute__((target("avx512f"))) void integrate_avx512(const RowTerms& row, std::uint32_t x0, float size, float n,
                                                         float* scale, float* bias) {
    Lanes<16>::integrate(row, x0, size, n, scale, bias);
}
#endif

// The same bits whichever is chosen: only the number of lanes differs.
Integrator best_integrator() {
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx512f")) return {integrate_avx512, 16};
    if (__builtin_cpu_supports("avx2")) return {integrate_avx2, 8};
#endif
    return {integrate_portable, 8};
}

// The half of a value in [0, 1], rounded toward zero, as the table has
// always been stored.
std::uint16_t half_toward_zero(float value) {
    if (!(value > 0.0f)) return 0;
    if (value < 6.10351562e-5f)  // below the smallest normal half: a multiple of 2^-24
        return static_cast<std::uint16_t>(value * 16777216.0f);
    const std::uint32_t bits = float_to_bits(value);
    const std::uint32_t exponent = (bits >> 23u) - 127u + 15u;
    return static_cast<std::uint16_t>((exponent << 10u) | ((bits >> 13u) & 0x3ffu));
}

void store_half(std::uint8_t* at, float value) {
    const std::uint16_t half = half_toward_zero(value);
    at[0] = static_cast<std::uint8_t>(half & 0xffu);
    at[1] = static_cast<std::uint8_t>(half >> 8u);
}

// Rows first .. end - 1 into the table.
void integrate_rows(std::uint8_t* table, std::uint32_t size, std::uint32_t first, std::uint32_t end,
                    std::span<const float> xi_x, std::span<const float> xi_y, const Integrator& integrator) {
    const float size_f = static_cast<float>(size);
    const float n = static_cast<float>(xi_x.size());
    RowTerms row;
    row.hx.resize(xi_x.size());
    row.hy.resize(xi_x.size());
    row.hz.resize(xi_x.size());
    for (std::uint32_t y = first; y < end; ++y) {
        row_terms(row, y, size_f, xi_x, xi_y);
        for (std::uint32_t x0 = 0; x0 < size; x0 += integrator.lanes) {
            float scale[kMostLanes], bias[kMostLanes];
            integrator.integrate(row, x0, size_f, n, scale, bias);
            const std::uint32_t lanes = std::min<std::uint32_t>(integrator.lanes, size - x0);
            for (std::uint32_t lane = 0; lane < lanes; ++lane) {
                std::uint8_t* texel = table + (std::size_t{y} * size + x0 + lane) * 8;
                store_half(texel, scale[lane]);
                store_half(texel + 2, bias[lane]);
            }
        }
    }
}

}  // namespace

Result<std::vector<std::uint8_t>> split_sum_table_rgba16f(std::uint32_t size, std::uint32_t sample_count,
                                                          unsigned threads) {
    if (size == 0 || size > kMaxTableSize)
        return unexpected(Error::invalid_argument("BRDF table size must be 1-" + std::to_string(kMaxTableSize) +
                                                  ", got " + std::to_string(size)));
    if (sample_count == 0 || sample_count > kMaxSampleCount)
        return unexpected(Error::invalid_argument("BRDF table sample count must be 1-" +
                                                  std::to_string(kMaxSampleCount) + ", got " +
                                                  std::to_string(sample_count)));
    // Point i of the Hammersley set: i / n, and i's reversed bits as a
    // fraction (exact for counts up to 2^24).
    const float n = static_cast<float>(sample_count);
    std::vector<float> xi_x(sample_count), xi_y(sample_count);
    for (std::uint32_t i = 0; i < sample_count; ++i) {
        xi_x[i] = div(static_cast<float>(i), n);
        std::uint32_t reversed = i;
        reversed = ((reversed >> 1u) & 0x55555555u) | ((reversed & 0x55555555u) << 1u);
        reversed = ((reversed >> 2u) & 0x33333333u) | ((reversed & 0x33333333u) << 2u);
        reversed = ((reversed >> 4u) & 0x0f0f0f0fu) | ((reversed & 0x0f0f0f0fu) << 4u);
        reversed = ((reversed >> 8u) & 0x00ff00ffu) | ((reversed & 0x00ff00ffu) << 8u);
        reversed = (reversed >> 16u) | (reversed << 16u);
        xi_y[i] = static_cast<float>(reversed) * 2.3283064365386963e-10f;
    }
    std::vector<std::uint8_t> table(std::size_t{size} * size * 8, 0);
    const Integrator integrator = best_integrator();
    // Rows differ in cost (rough ones skip more samples that add nothing),
    // so small chunks taken in turn keep the threads equally busy.
    foundation::util::parallel_chunks(size, kRowsPerChunk, std::max(threads, 1u), [&](std::size_t begin, std::size_t end) {
        integrate_rows(table.data(), size, static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end), xi_x,
                       xi_y, integrator);
    });
    return table;
}

}  // namespace qv::render::brdf_table
