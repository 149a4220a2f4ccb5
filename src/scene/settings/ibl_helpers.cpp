/*
 * Small helpers around image-based lighting: they translate quality levels in both directions,
 * describe the generated maps as text, and evaluate two shading approximations on the CPU. They
 * are independent of each other and hold no state.
 */
#include "scene/settings/ibl_helpers.hpp"

#include <cmath>

#include "scene/settings/clamps.hpp"

namespace qv::scene::settings {
namespace {

std::string square(std::uint32_t side) { return std::to_string(side) + "x" + std::to_string(side); }

}  // namespace

Error ibl_not_enabled() { return Error::unsupported("IBL not enabled. Call enable_ibl() first."); }

render::ibl::IBLQuality ibl_quality(QualityLevel level) noexcept {
    switch (level) {
        case QualityLevel::Low: return render::ibl::IBLQuality::Low;
        case QualityLevel::Medium: return render::ibl::IBLQuality::Medium;
        case QualityLevel::High: return render::ibl::IBLQuality::High;
        case QualityLevel::Ultra: return render::ibl::IBLQuality::Ultra;
    }
    // Catches a value outside the four enumerators. The reverse mapping below has its own
    // fallback, Medium, so the two must be kept in mind together when a level is added.
    return render::ibl::kDefaultQuality;
}

QualityLevel ibl_quality_level(render::ibl::IBLQuality quality) noexcept {
    switch (quality) {
        case render::ibl::IBLQuality::Low: return QualityLevel::Low;
        case render::ibl::IBLQuality::Medium: return QualityLevel::Medium;
        case render::ibl::IBLQuality::High: return QualityLevel::High;
        case render::ibl::IBLQuality::Ultra: return QualityLevel::Ultra;
    }
    return QualityLevel::Medium;
}

// The sizes are looked up from the quality tier and not read from any texture; the flags merely
// choose between that text and "Not generated". The order is irradiance, specular, BRDF.
std::array<std::string, 3> ibl_texture_info(render::ibl::IBLQuality quality, IblMapsPresent present) {
    const render::ibl::TierSizes sizes = render::ibl::tier_sizes(quality);
    const std::string missing = "Not generated";
    return {
        present.irradiance ? square(sizes.irradiance_size) + " (6 faces)" : missing,
        present.specular ? square(sizes.specular_size) + " (6 faces, " + std::to_string(sizes.specular_mip_levels) +
                               " mips)"
                         : missing,
        present.brdf ? square(sizes.brdf_size) : missing,
    };
}

std::array<float, 2> sample_brdf_lut(float n_dot_v, float roughness) noexcept {
    const float n = clamp_keep_nan(n_dot_v, 0.0f, 1.0f);
    const float r = clamp_keep_nan(roughness, 0.0f, 1.0f);
    return {std::pow(1.0f - n, 5.0f) * (1.0f - r), r * n};
}

// Blends from a flat 0.04 at metallic 0 to the given colour at metallic 1. Metallic 0.5 with a red
// of 0.8 gives 0.4 + 0.02 = 0.42. The colour itself is not clamped.
std::array<float, 3> ibl_material_f0(float metallic, float r, float g, float b) noexcept {
    const float m = clamp_keep_nan(metallic, 0.0f, 1.0f);
    const float dielectric = (1.0f - m) * 0.04f;
    return {r * m + dielectric, g * m + dielectric, b * m + dielectric};
}

}  // namespace qv::scene::settings
