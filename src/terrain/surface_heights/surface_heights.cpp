#include "terrain/surface_heights/surface_heights.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv::terrain::surface_heights {

namespace {

// round(x), halves away from zero, as an unsigned index saturating at 0 and
// at the largest value.
std::size_t saturating_round_index(float x) {
    if (!(x > 0.0f)) return 0;
    const float rounded = std::round(x);
    if (rounded >= static_cast<float>(std::numeric_limits<std::size_t>::max()))
        return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(rounded);
}

float curve_of(const terrain::params::CoreSettings& settings, float t) {
    const std::string& mode = settings.height_curve_mode;
    if (mode == "smoothstep") return (t * t) * (3.0f - (t + t));
    if (mode == "pow") {
        const float power = std::isnan(settings.height_curve_power) ? 0.01f
                                                                     : std::max(settings.height_curve_power, 0.01f);
        return std::pow(t, power);
    }
    if (mode == "lut" && settings.height_curve_lut && !settings.height_curve_lut->empty()) {
        const std::vector<float>& table = *settings.height_curve_lut;
        const std::size_t k = saturating_round_index(static_cast<float>(table.size() - 1) * t);
        return k < table.size() ? table[k] : t;
    }
    return t;
}

}  // namespace

float apply_height_curve(const terrain::params::CoreSettings& settings, float height, float min, float max) {
    float range = max - min;
    if (!(range >= 1e-6f)) range = 1e-6f;
    const float t = std::clamp((height - min) / range, 0.0f, 1.0f);
    const float curved = curve_of(settings, t);
    const float strength = std::clamp(settings.height_curve_strength, 0.0f, 1.0f);
    return min + range * (t + (curved - t) * strength);
}

float sample_height_bilinear(std::span<const float> heights, std::uint32_t width, std::uint32_t height,
                             std::array<float, 2> uv) {
    // A grid shorter than its size says has no surface to sample.
    if (width == 0 || height == 0 || heights.size() < std::size_t{width} * height) return 0.0f;
    const float u = std::clamp(uv[0], 0.0f, 1.0f);
    const float v = std::clamp(uv[1], 0.0f, 1.0f);
    const std::uint32_t last_x = width - 1;
    const std::uint32_t last_y = height - 1;
    const float fx = u * static_cast<float>(last_x);
    const float fy = v * static_cast<float>(last_y);
    const auto floor_index = [](float f) { return f > 0.0f ? static_cast<std::uint32_t>(std::floor(f)) : 0u; };
    const std::uint32_t x0 = floor_index(fx);
    const std::uint32_t y0 = floor_index(fy);
    const std::uint32_t x1 = std::min(x0 + 1, last_x);
    const std::uint32_t y1 = std::min(y0 + 1, last_y);
    const float tx = fx - static_cast<float>(x0);
    const float ty = fy - static_cast<float>(y0);
    const auto h = [&](std::uint32_t x, std::uint32_t y) { return heights[std::size_t{y} * width + x]; };
    const float top = (1.0f - tx) * h(x0, y0) + tx * h(x1, y0);
    const float bottom = (1.0f - tx) * h(x0, y1) + tx * h(x1, y1);
    return (1.0f - ty) * top + ty * bottom;
}

}  // namespace qv::terrain::surface_heights
