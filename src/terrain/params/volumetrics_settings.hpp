// Volumetric fog and light shafts. Unreadable values keep these defaults;
// nothing is range-checked.
#pragma once

#include <cstdint>
#include <string_view>

namespace qv::terrain::params {

enum class VolumetricsModeNative : std::uint8_t { Uniform, Height, Exponential };

struct VolumetricsSettingsNative {
    float density = 0.01f;
    float height_falloff = 0.1f;
    float base_height = 0.0f;
    float scattering = 0.5f;
    float absorption = 0.1f;
    float phase_g = 0.0f;
    float shaft_intensity = 1.0f;
    std::uint32_t shaft_samples = 32;
    VolumetricsModeNative mode = VolumetricsModeNative::Uniform;
    bool enabled = false;
    bool light_shafts = false;
    bool use_shadows = true;
    bool half_res = false;

    bool operator==(const VolumetricsSettingsNative&) const = default;
};

// Exactly "height" or "exponential"; anything else is Uniform.
inline VolumetricsModeNative volumetrics_mode_from_text(std::string_view text) noexcept {
    if (text == "height") return VolumetricsModeNative::Height;
    if (text == "exponential") return VolumetricsModeNative::Exponential;
    return VolumetricsModeNative::Uniform;
}

}  // namespace qv::terrain::params
