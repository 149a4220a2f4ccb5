// Post-processing and output groups: tone mapping, auxiliary outputs,
// screen-space effects, depth of field, motion blur, lens effects and
// denoising. None refuses a value: an unknown keyword maps to a fixed
// member, an unreadable value keeps its default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::terrain::params {

enum class TonemapOperatorNative : std::uint8_t { Reinhard, ReinhardExtended, Aces, Uncharted2, Exposure };
enum class DofQualityNative : std::uint8_t { Low, Medium, High, Ultra };
enum class DofMethodNative : std::uint8_t { Gather, Separable };
enum class DenoiseMethodNative : std::uint8_t { Atrous, Oidn, None };

struct TonemapSettingsNative {
    std::optional<std::string> lut_path;
    TonemapOperatorNative tonemap_operator = TonemapOperatorNative::Aces;
    float white_point = 4.0f;
    float lut_strength = 1.0f;
    float temperature = 6500.0f;
    float tint = 0.0f;
    bool lut_enabled = false;
    bool white_balance_enabled = false;

    bool operator==(const TonemapSettingsNative&) const = default;
};

struct AovSettingsNative {
    std::string format = "png";  // stored as given
    std::optional<std::string> output_dir;
    bool enabled = false;
    bool albedo = true;
    bool normal = true;
    bool depth = true;
    bool source_id = false;

    bool operator==(const AovSettingsNative&) const = default;
};

struct ScreenSpaceSettingsNative {
    float ssao_radius = 1.5f;
    float ssao_intensity = 1.0f;
    float ssgi_intensity = 1.0f;
    float ssr_intensity = 1.0f;
    float temporal_alpha = 0.1f;
    // The section's own switch or any of the four effects.
    bool enabled = false;
    bool ssao_enabled = false;
    bool ssgi_enabled = false;
    bool ssr_enabled = false;
    bool taa_enabled = false;

    bool operator==(const ScreenSpaceSettingsNative&) const = default;
};

struct DofSettingsNative {
    float f_stop = 5.6f;
    float focus_distance = 100.0f;
    float focal_length = 50.0f;
    float tilt_pitch = 0.0f;  // radians
    float tilt_yaw = 0.0f;    // radians
    std::uint32_t debug_mode = 0;
    DofQualityNative quality = DofQualityNative::Medium;
    bool enabled = false;
    DofMethodNative method = DofMethodNative::Gather;
    bool show_coc = false;

    bool operator==(const DofSettingsNative&) const = default;
};

struct MotionBlurSettingsNative {
    std::optional<std::uint64_t> seed;
    std::uint32_t samples = 8;
    float shutter_open = 0.0f;
    float shutter_close = 0.5f;
    float cam_phi_delta = 0.0f;
    float cam_theta_delta = 0.0f;
    float cam_radius_delta = 0.0f;
    bool enabled = false;

    bool operator==(const MotionBlurSettingsNative&) const = default;
};

struct LensEffectsSettingsNative {
    float distortion = 0.0f;
    float chromatic_aberration = 0.0f;
    float vignette_strength = 0.0f;
    float vignette_radius = 0.7f;
    float vignette_softness = 0.3f;
    bool enabled = false;

    bool operator==(const LensEffectsSettingsNative&) const = default;
};

struct DenoiseSettingsNative {
    std::uint32_t iterations = 3;
    float sigma_color = 0.1f;
    float sigma_normal = 0.1f;
    float sigma_depth = 0.1f;
    float edge_stopping = 1.0f;
    DenoiseMethodNative method = DenoiseMethodNative::Atrous;
    bool enabled = false;

    bool operator==(const DenoiseSettingsNative&) const = default;
};

// The text lower-cased, then "reinhard", "reinhard_extended", "aces",
// "uncharted2" or "exposure"; anything else is Aces.
TonemapOperatorNative tonemap_operator_from_text(std::string_view text);
// Exactly "low", "medium", "high" or "ultra"; anything else is Medium.
DofQualityNative dof_quality_from_text(std::string_view text) noexcept;
// Exactly "separable"; anything else is Gather.
DofMethodNative dof_method_from_text(std::string_view text) noexcept;
// Exactly "oidn" or "none"; anything else is Atrous.
DenoiseMethodNative denoise_method_from_text(std::string_view text) noexcept;

std::string_view tonemap_operator_name(TonemapOperatorNative op) noexcept;

// Degrees to radians for the lens tilt, in single precision.
float tilt_degrees_to_radians(float degrees) noexcept;

// The section's switch or'ed with the four effect switches.
void derive_screen_space_enabled(ScreenSpaceSettingsNative& settings) noexcept;

}  // namespace qv::terrain::params
