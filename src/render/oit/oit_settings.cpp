/*
 * Turns a mode, a quality and the device's dual-source support into the values the two uniform
 * blocks carry. Changes to the enabled state or the mode end in derive_use_dual_source, which
 * stores the answer of effective_mode in the compose block. Quality touches only the weighting
 * block.
 */
#include "render/oit/oit_settings.hpp"

namespace qv::render::oit {
namespace {

// Indexed by the enum values in both directions, so the order must follow OitMode:
// "wboit_fallback" sits at 2, the value of WboitFallback.
constexpr std::string_view kModeNames[] = {"disabled", "dual_source", "wboit_fallback", "automatic"};
constexpr std::string_view kQualityNames[] = {"low", "medium", "high", "ultra"};

}  // namespace

// The match is exact and case-sensitive: "Automatic" finds nothing.
std::optional<OitMode> oit_mode_named(std::string_view name) {
    for (std::uint32_t i = 0; i < 4; ++i)
        if (kModeNames[i] == name) return static_cast<OitMode>(i);
    return std::nullopt;
}

std::optional<OitQuality> oit_quality_named(std::string_view name) {
    for (std::uint32_t i = 0; i < 4; ++i)
        if (kQualityNames[i] == name) return static_cast<OitQuality>(i);
    return std::nullopt;
}

// The mask keeps the index inside the four names: a stray value of 5 reads entry 1.
std::string_view oit_mode_name(OitMode mode) { return kModeNames[static_cast<std::uint32_t>(mode) & 3u]; }

OitUniforms quality_preset(OitQuality quality) {
    switch (quality) {
        case OitQuality::Low: return {1.0f, 0.5f, 4.0f, 1.0f};
        case OitQuality::Medium: return {1.1f, 1.0f, 8.0f, 1.0f};
        case OitQuality::High: return {1.2f, 1.5f, 16.0f, 1.0f};
        case OitQuality::Ultra: return {1.3f, 2.0f, 32.0f, 1.0f};
    }
    return {};
}

void OitSettings::enable(OitMode mode, OitQuality quality) {
    enabled_ = true;
    mode_ = mode;
    set_quality(quality);
    derive_use_dual_source();
}

void OitSettings::disable() {
    enabled_ = false;
    derive_use_dual_source();
}

void OitSettings::set_mode(OitMode mode) {
    mode_ = mode;
    derive_use_dual_source();
}

// Replaces the whole block, so values given earlier through set_params are lost, also when enable
// calls this.
void OitSettings::set_quality(OitQuality quality) {
    quality_ = quality;
    uniforms_ = quality_preset(quality);
}

OitMode OitSettings::effective_mode() const {
    if (!enabled_ || mode_ == OitMode::Disabled) return OitMode::Disabled;
    if (mode_ == OitMode::WboitFallback) return OitMode::WboitFallback;
    // DualSource and Automatic both end here: without device support either one becomes
    // WboitFallback.
    return dual_source_supported_ ? OitMode::DualSource : OitMode::WboitFallback;
}

void OitSettings::derive_use_dual_source() {
    compose_.use_dual_source = effective_mode() == OitMode::DualSource ? 1u : 0u;
}

}  // namespace qv::render::oit
