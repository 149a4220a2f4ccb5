#include "terrain/params/postfx_settings.hpp"

#include "terrain/params/light_settings.hpp"
#include "foundation/util/unicode_text.hpp"

namespace qv::terrain::params {

TonemapOperatorNative tonemap_operator_from_text(std::string_view text) {
    // The operator names are ASCII, and the only characters outside ASCII
    // whose lower case is ASCII map to letters none of them uses, so
    // lower-casing A-Z matches exactly the texts a full Unicode lower-casing
    // would.
    const std::string lowered = foundation::util::ascii_lower(text);
    if (lowered == "reinhard") return TonemapOperatorNative::Reinhard;
    if (lowered == "reinhard_extended") return TonemapOperatorNative::ReinhardExtended;
    if (lowered == "uncharted2") return TonemapOperatorNative::Uncharted2;
    if (lowered == "exposure") return TonemapOperatorNative::Exposure;
    return TonemapOperatorNative::Aces;
}

DofQualityNative dof_quality_from_text(std::string_view text) noexcept {
    if (text == "low") return DofQualityNative::Low;
    if (text == "high") return DofQualityNative::High;
    if (text == "ultra") return DofQualityNative::Ultra;
    return DofQualityNative::Medium;
}

DofMethodNative dof_method_from_text(std::string_view text) noexcept {
    return text == "separable" ? DofMethodNative::Separable : DofMethodNative::Gather;
}

DenoiseMethodNative denoise_method_from_text(std::string_view text) noexcept {
    if (text == "oidn") return DenoiseMethodNative::Oidn;
    if (text == "none") return DenoiseMethodNative::None;
    return DenoiseMethodNative::Atrous;
}

std::string_view tonemap_operator_name(TonemapOperatorNative op) noexcept {
    switch (op) {
        case TonemapOperatorNative::Reinhard: return "Reinhard";
        case TonemapOperatorNative::ReinhardExtended: return "ReinhardExtended";
        case TonemapOperatorNative::Aces: return "Aces";
        case TonemapOperatorNative::Uncharted2: return "Uncharted2";
        case TonemapOperatorNative::Exposure: return "Exposure";
    }
    return "Aces";
}

float tilt_degrees_to_radians(float degrees) noexcept { return degrees * kDegToRadF32; }

void derive_screen_space_enabled(ScreenSpaceSettingsNative& settings) noexcept {
    settings.enabled = settings.enabled || settings.ssao_enabled || settings.ssgi_enabled || settings.ssr_enabled ||
                       settings.taa_enabled;
}

}  // namespace qv::terrain::params
