/*
 * Maps each quality to its name and settings through two tables indexed by the enum's value, so
 * the table order must match the enumerators.
 */
#include "render/planar_reflection/reflection_quality.hpp"

#include <array>

namespace qv::render::planar_reflection {
namespace {

constexpr std::array<std::string_view, 4> kNames = {"low", "medium", "high", "ultra"};

// "medium" keeps the 512-pixel target of "low": it buys a wider blur, not
// more texels.
constexpr std::array<ReflectionQualitySettings, 4> kSettings = {{
    {512, 3, 4.0f, 1.25f},
    {512, 5, 8.0f, 1.25f},
    {2048, 7, 12.0f, 20.0f},
    {4096, 9, 16.0f, 80.0f},
}};

}  // namespace

std::optional<ReflectionQuality> reflection_quality_from_name(std::string_view name) noexcept {
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i] == name) return static_cast<ReflectionQuality>(i);
    return std::nullopt;
}

std::string_view reflection_quality_name(ReflectionQuality quality) noexcept {
    return kNames[static_cast<std::size_t>(quality)];
}

ReflectionQualitySettings reflection_quality_settings(ReflectionQuality quality) noexcept {
    return kSettings[static_cast<std::size_t>(quality)];
}

// The result follows the kernel passed in, not the quality's own: High with 7 taps gives 7 / 5 *
// 20 = 28 ms, over budget, while High with 3 taps gives 12 ms and fits. A cost of exactly 15 ms
// still fits.
ReflectionCost reflection_cost(ReflectionQuality quality, std::uint32_t blur_kernel_size) noexcept {
    const float cost = static_cast<float>(blur_kernel_size) / 5.0f * reflection_quality_settings(quality).cost_factor;
    return {cost, cost <= kReflectionBudgetMs};
}

}  // namespace qv::render::planar_reflection
