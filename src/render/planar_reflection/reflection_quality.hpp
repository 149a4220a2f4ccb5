// The four reflection qualities: the size of the square reflection target,
// the blur the main pass applies when it samples it, and what a frame of
// it is estimated to cost.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::render::planar_reflection {

enum class ReflectionQuality : std::uint32_t { Low = 0, Medium = 1, High = 2, Ultra = 3 };

struct ReflectionQualitySettings {
    std::uint32_t target_size = 0;       // pixels, square
    std::uint32_t blur_kernel_size = 0;  // taps across the blur
    float max_blur_radius = 0.0f;        // texels
    float cost_factor = 0.0f;            // relative cost of the target size
};

// "low", "medium", "high" or "ultra", exactly; anything else is none.
std::optional<ReflectionQuality> reflection_quality_from_name(std::string_view name) noexcept;
std::string_view reflection_quality_name(ReflectionQuality quality) noexcept;

ReflectionQualitySettings reflection_quality_settings(ReflectionQuality quality) noexcept;

// Milliseconds a frame of reflections is estimated to cost, and whether
// that fits the frame budget.
struct ReflectionCost {
    float milliseconds = 0.0f;
    bool within_budget = false;
};
inline constexpr float kReflectionBudgetMs = 15.0f;

// blur_kernel_size / 5 × the quality's cost factor, in single precision.
ReflectionCost reflection_cost(ReflectionQuality quality, std::uint32_t blur_kernel_size) noexcept;

}  // namespace qv::render::planar_reflection
