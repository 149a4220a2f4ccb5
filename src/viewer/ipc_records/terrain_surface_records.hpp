// The terrain-surface records of the terrain-shading request (height-field
// ambient occlusion, sun visibility, material layers, vector-overlay depth
// and halo), as a peer sends them: every member optional. Translation makes
// the complete viewer record; values, texts included, are copied as sent.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "viewer/commands/config_records.hpp"
#include "viewer/ipc_records/record_decoding.hpp"
#include "viewer/ipc_records/wire_copy.hpp"

namespace qv::viewer::ipc {

struct IpcHeightAoConfig {
    std::optional<bool> enabled;
    std::optional<std::uint32_t> directions;
    std::optional<std::uint32_t> steps;
    std::optional<float> max_distance;
    std::optional<float> strength;
    std::optional<float> resolution_scale;
    static constexpr std::string_view kName = "IpcHeightAoConfig";
    static std::span<const MemberDecl<IpcHeightAoConfig>> members();
};

struct IpcSunVisConfig {
    std::optional<bool> enabled;
    std::optional<std::string> mode;
    std::optional<std::uint32_t> samples;
    std::optional<std::uint32_t> steps;
    std::optional<float> max_distance;
    std::optional<float> softness;
    std::optional<float> bias;
    std::optional<float> resolution_scale;
    static constexpr std::string_view kName = "IpcSunVisConfig";
    static std::span<const MemberDecl<IpcSunVisConfig>> members();
};

struct IpcMaterialLayerConfig {
    std::optional<bool> snow_enabled;
    std::optional<float> snow_altitude_min;
    std::optional<float> snow_altitude_blend;
    std::optional<float> snow_slope_max;
    std::optional<bool> rock_enabled;
    std::optional<float> rock_slope_min;
    std::optional<bool> wetness_enabled;
    std::optional<float> wetness_strength;
    static constexpr std::string_view kName = "IpcMaterialLayerConfig";
    static std::span<const MemberDecl<IpcMaterialLayerConfig>> members();
};

struct IpcVectorOverlayConfig {
    std::optional<bool> depth_test;
    std::optional<float> depth_bias;
    std::optional<bool> halo_enabled;
    std::optional<float> halo_width;
    std::optional<std::array<float, 4>> halo_color;
    static constexpr std::string_view kName = "IpcVectorOverlayConfig";
    static std::span<const MemberDecl<IpcVectorOverlayConfig>> members();
};

ViewerHeightAoConfig to_viewer(const IpcHeightAoConfig& wire);
ViewerSunVisConfig to_viewer(const IpcSunVisConfig& wire);
ViewerMaterialLayerConfig to_viewer(const IpcMaterialLayerConfig& wire);
ViewerVectorOverlayConfig to_viewer(const IpcVectorOverlayConfig& wire);

}  // namespace qv::viewer::ipc
