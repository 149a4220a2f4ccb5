// Estimates renderers make of their own memory before choosing resolutions:
// the quality tier they chose, a per-category usage report they log, and the
// size of an image-based-lighting set.
#pragma once

#include <cstdint>
#include <string_view>

namespace qv::foundation::memory {

enum class TextureQualityTier : std::uint8_t { Low, Medium, High, Ultra };

// "Low", "Medium", "High", "Ultra".
std::string_view tier_name(TextureQualityTier tier) noexcept;

struct MemoryUsageReport {
    std::uint64_t material_textures = 0;
    std::uint64_t ibl_irradiance = 0;
    std::uint64_t ibl_specular = 0;
    std::uint64_t ibl_brdf_lut = 0;
    std::uint64_t other = 0;

    // Logs the total against 512 MiB (a warning above it) and one line per
    // category, under the target "quarvex::util::memory_budget".
    void log_summary(std::string_view tier) const;
};

// Bytes of a six-face cube map base and irradiance level (8-byte texels), a
// specular chain of `specular_mips` levels halving from `specular_size`, and
// a square BRDF table of 8-byte texels.
std::uint64_t total_ibl_bytes_explicit(std::uint32_t base_size, std::uint32_t specular_size,
                                       std::uint32_t specular_mips, std::uint32_t irradiance_size,
                                       std::uint32_t brdf_size);

}  // namespace qv::foundation::memory
