/*
 * Formats memory figures for the log and estimates the size of an image-based-lighting set. The
 * summary adds the report's categories with saturation, chooses the log level by comparing the sum
 * with a fixed limit, then logs the categories one after another. The size estimate is separate
 * arithmetic that uses nothing of the report.
 */
#include "foundation/memory/budget.hpp"

#include <cstdio>
#include <string>

#include "foundation/memory/registry.hpp"
#include "foundation/memory/saturating.hpp"
#include "foundation/util/log.hpp"

namespace qv::foundation::memory {
namespace {

constexpr std::string_view kBudgetTarget = "quarvex::util::memory_budget";

// Megabytes the way the summary prints them: bytes times 2^-20 in single
// precision, two decimals.
std::string mib_text(std::uint64_t bytes) {
    // The conversion to float rounds counts above 2^24 to 24 significant bits; the power-of-two
    // factor adds no rounding of its own. 1572864 bytes give "1.50".
    const float mib = static_cast<float>(bytes) * (1.0f / 1048576.0f);
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(mib));
    return text;
}

void info_line(std::string_view label, std::uint64_t bytes) {
    foundation::util::log::record(foundation::util::log::Level::Info, kBudgetTarget, [&] { return std::string(label) + mib_text(bytes) + " MiB"; });
}

}  // namespace

std::string_view tier_name(TextureQualityTier tier) noexcept {
    switch (tier) {
        case TextureQualityTier::Low: return "Low";
        case TextureQualityTier::Medium: return "Medium";
        case TextureQualityTier::High: return "High";
        case TextureQualityTier::Ultra: return "Ultra";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "Low";
}

void MemoryUsageReport::log_summary(std::string_view tier) const {
    std::uint64_t total = 0;
    for (std::uint64_t part : {material_textures, ibl_irradiance, ibl_specular, ibl_brdf_lut, other})
        total = saturating_add(total, part);
    // The threshold and the text stay 512 MiB whatever the registry's limit.
    if (total <= kHostVisibleLimitBytes) {
        foundation::util::log::record(foundation::util::log::Level::Info, kBudgetTarget, [&] {
            return "Memory usage: " + mib_text(total) + " MiB / 512 MiB (tier: " + std::string(tier) + ")";
        });
    } else {
        foundation::util::log::record(foundation::util::log::Level::Warn, kBudgetTarget, [&] {
            return "Memory usage EXCEEDS budget: " + mib_text(total) + " MiB / 512 MiB (tier: " + std::string(tier) + ")";
        });
    }
    info_line("  Material textures: ", material_textures);
    info_line("  IBL irradiance:    ", ibl_irradiance);
    info_line("  IBL specular:      ", ibl_specular);
    info_line("  IBL BRDF LUT:      ", ibl_brdf_lut);
    if (other != 0) info_line("  Other:             ", other);
}

std::uint64_t total_ibl_bytes_explicit(std::uint32_t base_size, std::uint32_t specular_size,
                                       std::uint32_t specular_mips, std::uint32_t irradiance_size,
                                       std::uint32_t brdf_size) {
    // 48 bytes per texel: six cube faces of 8-byte texels.
    auto square = [](std::uint64_t n) { return n * n; };
    // The lambda's parameter widens each side to 64 bits before squaring, so a side of 65536 gives
    // 2^32 where 32-bit arithmetic would give 0.
    std::uint64_t bytes = 48 * (square(base_size) + square(irradiance_size)) + 8 * square(brdf_size);
    for (std::uint32_t level = 0; level < specular_mips; ++level) {
        // Shifting a 32-bit value by 32 or more is undefined, so deeper levels count as size 0.
        // With specular_size 4 and 5 mips the sizes run 4, 2, 1 and then 0, which ends the loop
        // after 48 * 21 = 1008 bytes.
        const std::uint64_t size = level < 32 ? specular_size >> level : 0;
        if (size == 0) break;
        bytes += 48 * square(size);
    }
    return bytes;
}

}  // namespace qv::foundation::memory
