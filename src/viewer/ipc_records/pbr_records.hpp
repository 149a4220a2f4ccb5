// The sky, tone-mapping and lens-effect records of the terrain-shading
// request, as a peer sends them: every member optional. Translation makes
// the complete viewer record, the defaults standing in for what was not
// given; values are copied as sent (the terrain scene limits them).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "viewer/commands/config_records.hpp"
#include "viewer/ipc_records/record_decoding.hpp"
#include "viewer/ipc_records/wire_copy.hpp"

namespace qv::viewer::ipc {

struct IpcSkyConfig {
    std::optional<bool> enabled;
    std::optional<float> turbidity;
    std::optional<float> ground_albedo;
    std::optional<float> sun_intensity;
    std::optional<bool> aerial_perspective;
    std::optional<float> sky_exposure;
    static constexpr std::string_view kName = "IpcSkyConfig";
    static std::span<const MemberDecl<IpcSkyConfig>> members();
};

struct IpcTonemapConfig {
    std::optional<std::string> operator_name;  // "operator" on the wire
    std::optional<float> white_point;
    std::optional<bool> white_balance_enabled;
    std::optional<float> temperature;
    std::optional<float> tint;
    static constexpr std::string_view kName = "IpcTonemapConfig";
    static std::span<const MemberDecl<IpcTonemapConfig>> members();
};

struct IpcDofConfig {
    std::optional<bool> enabled;
    std::optional<float> f_stop;
    std::optional<float> focus_distance;
    std::optional<float> focal_length;
    std::optional<float> tilt_pitch;
    std::optional<float> tilt_yaw;
    std::optional<std::string> quality;
    static constexpr std::string_view kName = "IpcDofConfig";
    static std::span<const MemberDecl<IpcDofConfig>> members();
};

struct IpcMotionBlurConfig {
    std::optional<bool> enabled;
    std::optional<std::uint32_t> samples;
    std::optional<float> shutter_open;
    std::optional<float> shutter_close;
    std::optional<float> cam_phi_delta;
    std::optional<float> cam_theta_delta;
    std::optional<float> cam_radius_delta;
    static constexpr std::string_view kName = "IpcMotionBlurConfig";
    static std::span<const MemberDecl<IpcMotionBlurConfig>> members();
};

struct IpcLensEffectsConfig {
    std::optional<bool> enabled;
    std::optional<float> distortion;
    std::optional<float> chromatic_aberration;
    std::optional<float> vignette_strength;
    std::optional<float> vignette_radius;
    std::optional<float> vignette_softness;
    static constexpr std::string_view kName = "IpcLensEffectsConfig";
    static std::span<const MemberDecl<IpcLensEffectsConfig>> members();
};

struct IpcDenoiseConfig {
    std::optional<bool> enabled;
    std::optional<std::string> method;
    std::optional<std::uint32_t> iterations;
    std::optional<float> sigma_color;
    static constexpr std::string_view kName = "IpcDenoiseConfig";
    static std::span<const MemberDecl<IpcDenoiseConfig>> members();
};

ViewerSkyConfig to_viewer(const IpcSkyConfig& wire);
ViewerTonemapConfig to_viewer(const IpcTonemapConfig& wire);
ViewerDofConfig to_viewer(const IpcDofConfig& wire);
ViewerMotionBlurConfig to_viewer(const IpcMotionBlurConfig& wire);
ViewerLensEffectsConfig to_viewer(const IpcLensEffectsConfig& wire);
ViewerDenoiseConfig to_viewer(const IpcDenoiseConfig& wire);

}  // namespace qv::viewer::ipc
