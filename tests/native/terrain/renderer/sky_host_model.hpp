// The sky as the host predicts it, for the GPU tests of the sky pass and of
// the background behind the terrain: the view direction of a sky texel, the
// three analytic models with the night blend, sun disk, glow, exposure and
// x / (x + 1) of the sky kernel, and the terrain's output transform (ACES,
// sRGB or gamma) that the background pass applies after it. The VODUZA
// kernel's host evaluation is terrain::sky::voduza_sky_texel.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "foundation/math/vector.hpp"
#include "render/camera/mat4.hpp"
#include "terrain/sky/sky_records.hpp"
#include "terrain/sky/voduza_sky.hpp"

namespace qv::terrain::renderer::testing {

using Rgb = std::array<float, 3>;
using foundation::math::dot;

// v / |v|, three divisions, as the sky kernel normalises.
inline foundation::math::Vec3 normalized(const foundation::math::Vec3& v) { return foundation::math::normalize_by_division(v); }

// The world direction through the centre of texel (x, y) of a width x height
// sky, from the camera block's inverse view-projection (NDC y up, from the
// near plane to the far plane).
inline foundation::math::Vec3 sky_texel_direction(const terrain::sky::SkyCameraBlock& camera, std::uint32_t x, std::uint32_t y,
                               std::uint32_t width, std::uint32_t height) {
    const float nx = (static_cast<float>(x) + 0.5f) / static_cast<float>(width) * 2.0f - 1.0f;
    const float ny = 1.0f - (static_cast<float>(y) + 0.5f) / static_cast<float>(height) * 2.0f;
    auto unproject = [&](float depth) {
        std::array<float, 4> p{};
        const float in[4] = {nx, ny, depth, 1.0f};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) p[r] += camera.inv_view_proj.at(r, c) * in[c];
        return foundation::math::Vec3{p[0] / p[3], p[1] / p[3], p[2] / p[3]};
    };
    const foundation::math::Vec3 far = unproject(1.0f), near = unproject(0.0f);
    return normalized({far[0] - near[0], far[1] - near[1], far[2] - near[2]});
}

inline float mix(float a, float b, float t) { return a + (b - a) * t; }
inline Rgb mix(const Rgb& a, const Rgb& b, float t) { return {mix(a[0], b[0], t), mix(a[1], b[1], t), mix(a[2], b[2], t)}; }
inline float positive_pow(float x, float y) { return x <= 0.0f ? 0.0f : std::pow(x, y); }

inline float perez(float theta, float gamma, float a, float b, float c, float d, float e) {
    const float cos_theta = std::max(std::cos(theta), 0.01f);
    const float cos_gamma = std::cos(gamma);
    return (1.0f + a * std::exp(b / cos_theta)) * (1.0f + c * std::exp(d * gamma) + e * cos_gamma * cos_gamma);
}

inline Rgb preetham(const foundation::math::Vec3& dir, const foundation::math::Vec3& sun, float turbidity) {
    constexpr float kPi = 3.14159265359f;
    const float t = std::clamp(turbidity, 1.0f, 10.0f);
    const float theta = std::acos(std::clamp(dir[2], 0.0f, 1.0f));
    const float theta_s = std::acos(std::clamp(sun[2], 0.0f, 1.0f));
    const float gamma = std::acos(std::clamp(dot(dir, sun), -1.0f, 1.0f));
    const float ay = 0.1787f * t - 1.463f, by = -0.3554f * t + 0.4275f, cy = -0.0227f * t + 5.3251f,
                dy = 0.1206f * t - 2.5771f, ey = -0.067f * t + 0.3703f;
    const float chi = (4.0f / 9.0f - t / 120.0f) * (kPi - 2.0f * theta_s);
    const float zenith = std::max((4.0453f * t - 4.971f) * std::tan(chi) - 0.2155f * t + 2.4192f, 0.0f) * 0.06f;
    const float luminance =
        zenith * perez(theta, gamma, ay, by, cy, dy, ey) / std::max(perez(0.0f, theta_s, ay, by, cy, dy, ey), 1e-4f);
    const float horizon = positive_pow(1.0f - std::clamp(dir[2], 0.0f, 1.0f), 3.0f);
    const float warm = std::clamp(horizon + positive_pow(std::max(dot(dir, sun), 0.0f), 8.0f) * 0.5f, 0.0f, 1.0f);
    const Rgb tint = mix(Rgb{0.45f, 0.65f, 1.0f}, Rgb{1.0f, 0.85f, 0.7f}, warm);
    return {tint[0] * luminance, tint[1] * luminance, tint[2] * luminance};
}

inline Rgb hosek(const terrain::sky::SkyParamsBlock& p, const foundation::math::Vec3& dir, const foundation::math::Vec3& sun) {
    const float cos_theta = std::max(dir[2], 0.0f);
    const float cos_gamma = std::clamp(dot(dir, sun), -1.0f, 1.0f);
    const float gamma = std::acos(cos_gamma);
    Rgb out{};
    for (std::size_t c = 0; c < 3; ++c) {
        const auto& abcd = p.hosek_a_to_d[c];
        const auto& efgh = p.hosek_e_to_h[c];
        const float i = p.hosek_i_radiance[c][0];
        const float chi = (1.0f + cos_gamma * cos_gamma) /
                          std::pow(std::max(1.0f + i * i - 2.0f * i * cos_gamma, 1e-4f), 1.5f);
        const float f = (1.0f + abcd[0] * std::exp(abcd[1] / (cos_theta + 0.01f))) *
                        (abcd[2] + abcd[3] * std::exp(efgh[0] * gamma) + efgh[1] * cos_gamma * cos_gamma +
                         efgh[2] * chi + efgh[3] * std::sqrt(cos_theta));
        out[c] = std::max(f * p.hosek_i_radiance[c][1], 0.0f) * 0.01f;
    }
    return out;
}

inline Rgb approximate(const terrain::sky::SkyParamsBlock& p, const foundation::math::Vec3& dir, const foundation::math::Vec3& sun) {
    const float up = std::clamp(dir[2], -1.0f, 1.0f);
    if (up < 0.0f) {
        const float albedo = std::max(p.model[2], 0.0f);
        return {0.3f * albedo, 0.28f * albedo, 0.25f * albedo};
    }
    const Rgb sky = mix(Rgb{0.75f, 0.82f, 0.9f}, Rgb{0.25f, 0.45f, 0.85f}, positive_pow(up, 0.5f));
    const float glow = positive_pow(std::max(dot(dir, sun), 0.0f), 16.0f) * 0.5f;
    return {sky[0] + glow, sky[1] + 0.8f * glow, sky[2] + 0.6f * glow};
}

constexpr Rgb kSunColour{1.0f, 0.95f, 0.85f};
constexpr Rgb kNightColour{0.002f, 0.003f, 0.008f};

// 0 above -4 degrees of solar altitude, 1 below -18, linear between.
inline float night_weight(const foundation::math::Vec3& sun) {
    const float altitude_deg = std::asin(std::clamp(sun[2], -1.0f, 1.0f)) * 180.0f / 3.14159265359f;
    return std::clamp((-4.0f - altitude_deg) / 14.0f, 0.0f, 1.0f);
}

// The exposed radiance of the analytic kernel before its tone map.
inline Rgb analytic_exposed(const terrain::sky::SkyParamsBlock& p, const foundation::math::Vec3& dir) {
    const foundation::math::Vec3 sun = normalized({p.sun_direction[0], p.sun_direction[1], p.sun_direction[2] + 1e-6f});
    const int model = static_cast<int>(p.model[0] + 0.5f);
    Rgb radiance = model == 0 ? preetham(dir, sun, p.model[1]) : model == 1 ? hosek(p, dir, sun) : approximate(p, dir, sun);
    const float intensity = std::max(p.sun_direction[3], 0.0f);
    const float cos_sun = dot(dir, sun);
    const float glow = 0.05f * positive_pow(std::max(cos_sun, 0.0f), 64.0f) * intensity;
    for (std::size_t c = 0; c < 3; ++c) radiance[c] += kSunColour[c] * glow;
    radiance = mix(radiance, kNightColour, night_weight(sun));
    if (dir[2] > 0.0f) {
        const float disk = terrain::sky::sun_disk_mask(cos_sun, p.size[2]) * intensity;
        for (std::size_t c = 0; c < 3; ++c) radiance[c] += kSunColour[c] * disk;
    }
    const float exposure = std::max(p.model[3], 0.0f);
    return {radiance[0] * exposure, radiance[1] * exposure, radiance[2] * exposure};
}

// x / (x + 1) per channel: what the analytic kernel stores.
inline Rgb reinhard(const Rgb& x) {
    return {x[0] / (x[0] + 1.0f), x[1] / (x[1] + 1.0f), x[2] / (x[2] + 1.0f)};
}

inline Rgb analytic_sky_texel(const terrain::sky::SkyParamsBlock& p, const foundation::math::Vec3& dir) {
    return reinhard(analytic_exposed(p, dir));
}

// The terrain's tone mapping: Narkowicz's ACES fit, clamped to [0, 1].
inline Rgb aces(const Rgb& x) {
    Rgb out;
    for (std::size_t c = 0; c < 3; ++c)
        out[c] = std::clamp(x[c] * (2.51f * x[c] + 0.03f) / (x[c] * (2.43f * x[c] + 0.59f) + 0.14f), 0.0f, 1.0f);
    return out;
}

// The terrain's display encoding of a tone-mapped colour.
struct DisplayEncoding {
    bool srgb = false;
    float gamma = 2.2f;
};

inline Rgb encode(const Rgb& mapped, const DisplayEncoding& e) {
    Rgb out;
    for (std::size_t c = 0; c < 3; ++c) {
        const float v = std::clamp(mapped[c], 0.0f, 1.0f);
        out[c] = e.srgb ? (v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f)
                        : std::pow(v, 1.0f / std::max(e.gamma, 0.1f));
    }
    return out;
}

inline std::array<float, 3> to_bytes(const Rgb& display) {
    return {display[0] * 255.0f, display[1] * 255.0f, display[2] * 255.0f};
}

}  // namespace qv::terrain::renderer::testing
