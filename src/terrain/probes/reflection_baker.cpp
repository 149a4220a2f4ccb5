#include "terrain/probes/reflection_baker.hpp"

#include <algorithm>
#include <cmath>

#include "terrain/probes/probe_math.hpp"

namespace qv::terrain::probes {

namespace {

constexpr float kPi = 3.14159265f;

}  // namespace

std::optional<float> HeightfieldTracer::sample_height_raw(float x, float y) const {
    if (!heights.present()) return std::nullopt;
    if (heights.width == 1 || heights.height == 1) {
        const float first = heights.samples[0];
        if (!std::isfinite(first)) return std::nullopt;
        return first;
    }
    const float u = x / span + 0.5f, v = y / span + 0.5f;
    if (!(u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f)) return std::nullopt;
    return finite_bilinear(heights, u * static_cast<float>(heights.width - 1),
                           v * static_cast<float>(heights.height - 1));
}

std::optional<SurfaceHit> HeightfieldTracer::trace_surface(const foundation::math::Vec3& origin, const foundation::math::Vec3& direction) const {
    const float length =
        std::max(std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]),
                 1e-6f);
    const float ax = direction[0] / length, ay = direction[1] / length, slope = direction[2] / length;
    const std::uint32_t steps = std::max(trace_steps, 8u);
    const float step = std::max(trace_distance, 0.001f) / static_cast<float>(steps);
    // Whether the terrain at distance s along the ray is on or above it;
    // nothing where the terrain has no height.
    float last_height = 0.0f;
    const auto ground_above = [&](float s) -> std::optional<bool> {
        const std::optional<float> h = sample_height_raw(origin[0] + s * ax, origin[1] + s * ay);
        if (!h) return std::nullopt;
        last_height = *h;
        return *h * height_scale >= slope * s + origin[2];
    };
    float miss = 0.0f;
    std::optional<float> hit;
    for (std::uint32_t k = 1; k <= steps; ++k) {
        const float s = static_cast<float>(k) * step;
        if (ground_above(s).value_or(false)) {
            hit = s;
            break;
        }
        miss = s;
    }
    if (!hit) return std::nullopt;
    for (std::uint32_t i = 0; i < refine_steps; ++i) {
        const float mid = 0.5f * (miss + *hit);
        const std::optional<bool> above = ground_above(mid);
        if (!above) continue;
        if (*above) {
            hit = mid;
        } else {
            miss = mid;
        }
    }
    SurfaceHit result;
    const float px = origin[0] + *hit * ax, py = origin[1] + *hit * ay;
    // A hit point without a sample of its own keeps the last height found
    // along the march.
    const float raw = sample_height_raw(px, py).value_or(last_height);
    result.raw_height = raw;
    result.position = {px, py, raw * height_scale};

    const float ex = std::max(heights.width > 1 ? span / static_cast<float>(heights.width - 1) : 1.0f, 1e-4f);
    const float ey = std::max(heights.height > 1 ? span / static_cast<float>(heights.height - 1) : 1.0f, 1e-4f);
    const std::optional<float> centre = sample_height_raw(px, py);
    const float fallback = centre ? *centre * height_scale : 0.0f;
    const auto scaled = [&](float x, float y) {
        const std::optional<float> h = sample_height_raw(x, y);
        return h ? *h * height_scale : fallback;
    };
    const float gx = -(scaled(px + ex, py) - scaled(px - ex, py)) / (2.0f * ex);
    const float gy = -(scaled(px, py + ey) - scaled(px, py - ey)) / (2.0f * ey);
    result.normal = probe_math::unit({gx, gy, 1.0f});
    return result;
}

foundation::math::Vec3 HeightfieldTracer::sample_environment(const foundation::math::Vec3& direction) const {
    const foundation::math::Vec3 d = probe_math::unit(direction);
    const float intensity = std::max(environment_intensity, 0.0f);
    if (!environment || !environment->usable()) {
        const float g = std::clamp(d[1] * 0.5f + 0.5f, 0.0f, 1.0f);
        const float t = std::clamp(intensity * g, 0.0f, 1.0f);
        return {0.46f * t + 0.12f, 0.60f * t + 0.14f, 0.82f * t + 0.18f};
    }
    const EnvironmentImage& image = *environment;
    const float c = std::cos(environment_rotation), s = std::sin(environment_rotation);
    const float azimuth = std::atan2(d[2] * c - d[0] * s, d[0] * c + d[2] * s);
    const float polar = std::acos(std::clamp(d[1], -1.0f, 1.0f));
    float u = 0.5f + azimuth / (2.0f * kPi);
    u -= std::floor(u);
    const float v = std::clamp(polar / kPi, 0.0f, 1.0f);
    const float tx = static_cast<float>(image.width - 1) * u, ty = static_cast<float>(image.height - 1) * v;
    const std::uint32_t x0 = probe_math::floor_index(tx, image.width - 1), y0 = probe_math::floor_index(ty, image.height - 1);
    const std::uint32_t x1 = (x0 + 1) % image.width, y1 = std::min(y0 + 1, image.height - 1);
    const float fx = std::clamp(tx - static_cast<float>(x0), 0.0f, 1.0f);
    const float fy = std::clamp(ty - static_cast<float>(y0), 0.0f, 1.0f);
    const auto texel = [&](std::uint32_t x, std::uint32_t y, int ch) {
        return image.rgb[(std::size_t{y} * image.width + x) * 3 + static_cast<std::size_t>(ch)];
    };
    foundation::math::Vec3 out{};
    for (int ch = 0; ch < 3; ++ch) {
        const float top = texel(x0, y0, ch) * (1.0f - fx) + texel(x1, y0, ch) * fx;
        const float bottom = texel(x0, y1, ch) * (1.0f - fx) + texel(x1, y1, ch) * fx;
        out[static_cast<std::size_t>(ch)] = (top * (1.0f - fy) + bottom * fy) * intensity;
    }
    return out;
}

}  // namespace qv::terrain::probes
