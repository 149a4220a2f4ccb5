// The volumetrics record of the terrain-shading request and its density
// volumes, as a peer sends them: every member optional except the volume
// list, which is a plain list (absent is empty, null is refused).
// Translation gives the complete viewer records, list order and length kept,
// nothing clamped (the terrain scene and its volumetrics pass limit values).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/commands/config_records.hpp"
#include "viewer/ipc_records/record_decoding.hpp"
#include "viewer/ipc_records/wire_copy.hpp"

namespace qv::viewer::ipc {

struct IpcDensityVolumeConfig {
    std::optional<std::string> preset;
    std::optional<std::array<float, 3>> center;
    std::optional<std::array<float, 3>> size;
    std::optional<std::array<std::uint32_t, 3>> resolution;
    std::optional<float> density_scale;
    std::optional<float> edge_softness;
    std::optional<float> noise_strength;
    std::optional<float> floor_offset;
    std::optional<float> ceiling;
    std::optional<float> plume_spread;
    std::optional<std::array<float, 3>> wind;
    std::optional<std::uint32_t> seed;
    static constexpr std::string_view kName = "IpcDensityVolumeConfig";
    static std::span<const MemberDecl<IpcDensityVolumeConfig>> members();
};

struct IpcVolumetricsConfig {
    std::optional<bool> enabled;
    std::optional<std::string> mode;
    std::optional<float> density;
    std::optional<float> height_falloff;
    std::optional<float> scattering;
    std::optional<float> absorption;
    std::optional<bool> light_shafts;
    std::optional<float> shaft_intensity;
    std::optional<std::uint32_t> steps;
    std::optional<bool> half_res;
    std::vector<IpcDensityVolumeConfig> density_volumes;
    static constexpr std::string_view kName = "IpcVolumetricsConfig";
    static std::span<const MemberDecl<IpcVolumetricsConfig>> members();
};

ViewerDensityVolumeConfig to_viewer(const IpcDensityVolumeConfig& wire);
ViewerVolumetricsConfig to_viewer(const IpcVolumetricsConfig& wire);

}  // namespace qv::viewer::ipc
