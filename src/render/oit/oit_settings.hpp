// The settings of order-independent transparency: which path composes the
// transparent layer (two-output "dual source" blending where the device can,
// weighted blended accumulation otherwise), how hard it weighs, and the two
// uniform blocks the shaders read. Device-free, so the scene class and the
// tests can switch and read it alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::render::oit {

enum class OitMode : std::uint32_t { Disabled = 0, DualSource = 1, WboitFallback = 2, Automatic = 3 };
enum class OitQuality : std::uint32_t { Low = 0, Medium = 1, High = 2, Ultra = 3 };

// Byte images of the WGSL blocks.
struct OitUniforms {
    float alpha_correction = 1.0f;
    float depth_weight_scale = 1.0f;
    float max_fragments = 8.0f;
    float premultiply_factor = 1.0f;
};
static_assert(sizeof(OitUniforms) == 16);

struct OitComposeUniforms {
    std::uint32_t use_dual_source = 0;
    std::uint32_t tone_mapping_mode = 1;  // 0 none, 1 Reinhard, 2 ACES approximation
    float exposure = 0.0f;                // stops
    float gamma = 2.2f;
};
static_assert(sizeof(OitComposeUniforms) == 16);

struct OitStats {
    std::uint64_t counters[3] = {0, 0, 0};
    float figures[3] = {0, 0, 0};
};

std::optional<OitMode> oit_mode_named(std::string_view name);
std::optional<OitQuality> oit_quality_named(std::string_view name);
std::string_view oit_mode_name(OitMode mode);
OitUniforms quality_preset(OitQuality quality);

class OitSettings {
public:
    explicit OitSettings(bool dual_source_supported) : dual_source_supported_(dual_source_supported) {}

    void enable(OitMode mode, OitQuality quality);
    void disable();
    void set_mode(OitMode mode);
    void set_quality(OitQuality quality);
    void set_params(const OitUniforms& params) { uniforms_ = params; }
    // How the composed picture is mapped for display. An owner composing over
    // a picture that is already display-ready passes (0, 0, 1) so that the
    // opaque background comes through unchanged.
    void set_output_mapping(std::uint32_t tone_mapping_mode, float exposure, float gamma) {
        compose_.tone_mapping_mode = tone_mapping_mode;
        compose_.exposure = exposure;
        compose_.gamma = gamma;
    }

    bool enabled() const { return enabled_; }
    bool dual_source_supported() const { return dual_source_supported_; }
    OitMode mode() const { return mode_; }
    OitQuality quality() const { return quality_; }
    // The path that really composes: "disabled" until enabled, and the
    // weighted blended fallback wherever two-output blending is missing.
    OitMode effective_mode() const;
    const OitUniforms& uniforms() const { return uniforms_; }
    const OitComposeUniforms& compose_uniforms() const { return compose_; }
    const OitStats& stats() const { return stats_; }

private:
    void derive_use_dual_source();

    bool dual_source_supported_;
    bool enabled_ = false;
    OitMode mode_ = OitMode::DualSource;
    OitQuality quality_ = OitQuality::Medium;
    OitUniforms uniforms_;
    OitComposeUniforms compose_;
    OitStats stats_;
};

}  // namespace qv::render::oit
