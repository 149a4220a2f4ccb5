#include "terrain/sky/hosek_sky.hpp"

#include <algorithm>
#include <cmath>

#include "terrain/sky/hosek_tables.hpp"

namespace qv::terrain::sky {

namespace {

struct HosekFloatTables {
    std::array<std::array<float, kHosekConfigValues>, 3> config{};
    std::array<std::array<float, kHosekRadianceValues>, 3> radiance{};
};

const HosekFloatTables& float_tables() {
    static const HosekFloatTables converted = [] {
        HosekFloatTables t;
        const double* config[3] = {tables::kdatasetRGB1, tables::kdatasetRGB2, tables::kdatasetRGB3};
        const double* radiance[3] = {tables::kdatasetRGBRad1, tables::kdatasetRGBRad2, tables::kdatasetRGBRad3};
        for (std::size_t c = 0; c < 3; ++c) {
            for (std::size_t i = 0; i < kHosekConfigValues; ++i) t.config[c][i] = static_cast<float>(config[c][i]);
            for (std::size_t i = 0; i < kHosekRadianceValues; ++i) t.radiance[c][i] = static_cast<float>(radiance[c][i]);
        }
        return t;
    }();
    return converted;
}

// NaN falls to the lower bound, so the integer turbidity block stays valid.
float hosek_clamp(float value, float lo, float hi) {
    if (!(value >= lo)) return lo;
    return value > hi ? hi : value;
}

// Weights of the quintic Bezier through the six elevation control points.
std::array<float, 6> bezier_weights(float s) {
    const float t = 1.0f - s;
    return {t * t * t * t * t,         5.0f * s * t * t * t * t, 10.0f * s * s * t * t * t,
            10.0f * s * s * s * t * t, 5.0f * s * s * s * s * t, s * s * s * s * s};
}

// Blends the turbidity and albedo blocks around (k, r, a) of one table whose
// blocks are `block` values apart, evaluating each block with `value_at`.
template <class ValueAt>
float blend_blocks(int k, float r, float albedo, std::size_t block, std::size_t albedo_offset, ValueAt value_at) {
    const float low_weight = k == 10 ? 1.0f : 1.0f - r;
    const std::size_t low = block * static_cast<std::size_t>(k - 1);
    float result = (1.0f - albedo) * low_weight * value_at(low) + albedo * low_weight * value_at(albedo_offset + low);
    if (k < 10) {
        const std::size_t high = block * static_cast<std::size_t>(k);
        result += (1.0f - albedo) * r * value_at(high) + albedo * r * value_at(albedo_offset + high);
    }
    return result;
}

}  // namespace

std::span<const float, kHosekConfigValues> hosek_config_table(std::size_t channel) {
    return float_tables().config.at(channel);
}

std::span<const float, kHosekRadianceValues> hosek_radiance_table(std::size_t channel) {
    return float_tables().radiance.at(channel);
}

HosekSkyState hosek_rgb_sky(float turbidity, float ground_albedo, float solar_elevation) {
    const HosekFloatTables& t = float_tables();
    const float turbidity_clamped = hosek_clamp(turbidity, 1.0f, 10.0f);
    const int k = std::clamp(static_cast<int>(std::floor(turbidity_clamped)), 1, 10);
    const float r = turbidity_clamped - static_cast<float>(k);
    const float albedo = hosek_clamp(ground_albedo, 0.0f, 1.0f);
    const float s = std::pow(hosek_clamp(solar_elevation / 1.5707964f, 0.0f, 1.0f), 0.33333334f);
    const std::array<float, 6> w = bezier_weights(s);

    HosekSkyState state;
    for (std::size_t channel = 0; channel < 3; ++channel) {
        const auto& config = t.config[channel];
        for (std::size_t c = 0; c < 9; ++c) {
            state.configs[channel * 9 + c] = blend_blocks(k, r, albedo, 54, 540, [&](std::size_t base) {
                float sum = 0.0f;
                for (std::size_t j = 0; j < 6; ++j) sum += w[j] * config[base + 9 * j + c];
                return sum;
            });
        }
        const auto& radiance = t.radiance[channel];
        state.radiances[channel] = blend_blocks(k, r, albedo, 6, 60, [&](std::size_t base) {
            float sum = 0.0f;
            for (std::size_t j = 0; j < 6; ++j) sum += w[j] * radiance[base + j];
            return sum;
        });
    }
    return state;
}

}  // namespace qv::terrain::sky
