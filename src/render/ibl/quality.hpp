// Quality tiers of image-based lighting and the map sizes each one fixes.
#pragma once

#include <cstdint>
#include <string_view>

namespace qv::render::ibl {

enum class IBLQuality : std::uint8_t { Low, Medium, High, Ultra };

inline constexpr IBLQuality kDefaultQuality = IBLQuality::Medium;
inline constexpr std::uint32_t kCubeFaceCount = 6;
inline constexpr std::uint32_t kCopyAlignment = 256;
inline constexpr std::uint32_t kTexelBytes = 8;  // RGBA 16-bit float
inline constexpr std::uint32_t kBrdfSize = 512;

// Texels per edge. The specular chain stops at 8 x 8 at every tier, and the
// environment cube's base size equals the specular size.
struct TierSizes {
    std::uint32_t irradiance_size;
    std::uint32_t specular_size;
    std::uint32_t specular_mip_levels;
    std::uint32_t brdf_size;
};

constexpr TierSizes tier_sizes(IBLQuality quality) noexcept {
    switch (quality) {
        case IBLQuality::Low: return {64, 128, 5, kBrdfSize};
        case IBLQuality::Medium: return {128, 256, 6, kBrdfSize};
        case IBLQuality::High: return {256, 512, 7, kBrdfSize};
        case IBLQuality::Ultra: return {256, 1024, 8, kBrdfSize};
    }
    return {128, 256, 6, kBrdfSize};
}

// "Low", "Medium", "High", "Ultra".
std::string_view quality_name(IBLQuality quality) noexcept;

}  // namespace qv::render::ibl
