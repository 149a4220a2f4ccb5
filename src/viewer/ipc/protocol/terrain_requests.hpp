// The members of the terrain and transparency commands, declared for the
// shared record decoder under the request alternatives' names. Defaults are
// the records' initialisers; every member but a required one may be left off
// the end of the array form.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/ipc_records/pbr_records.hpp"
#include "viewer/ipc_records/record_decoding.hpp"
#include "viewer/ipc_records/scatter_records.hpp"
#include "viewer/ipc_records/terrain_surface_records.hpp"
#include "viewer/ipc_records/volumetrics_records.hpp"

namespace qv::viewer::ipc::requests {

struct LoadTerrain {
    static constexpr std::string_view kName = "variant IpcRequest::LoadTerrain";
    std::string path;
    static std::span<const MemberDecl<LoadTerrain>> members();
};

struct SetTerrainCamera {
    static constexpr std::string_view kName = "variant IpcRequest::SetTerrainCamera";
    float phi_deg = 135.0f;
    float theta_deg = 45.0f;
    float radius = 1000.0f;
    float fov_deg = 55.0f;
    std::optional<std::array<double, 3>> target;
    static std::span<const MemberDecl<SetTerrainCamera>> members();
};

struct SetTerrainSun {
    static constexpr std::string_view kName = "variant IpcRequest::SetTerrainSun";
    float azimuth_deg = 135.0f;
    float elevation_deg = 35.0f;
    float intensity = 1.0f;
    std::optional<std::string> source;
    static std::span<const MemberDecl<SetTerrainSun>> members();
};

struct SetTerrain {
    static constexpr std::string_view kName = "variant IpcRequest::SetTerrain";
    std::optional<float> phi;
    std::optional<float> theta;
    std::optional<float> radius;
    std::optional<float> fov;
    std::optional<float> sun_azimuth;
    std::optional<float> sun_elevation;
    std::optional<float> sun_intensity;
    std::optional<float> ambient;
    std::optional<float> zscale;
    std::optional<float> shadow;
    std::optional<std::array<float, 3>> background;
    std::optional<float> water_level;
    std::optional<std::array<float, 3>> water_color;
    std::optional<std::array<double, 3>> target;
    static std::span<const MemberDecl<SetTerrain>> members();
};

struct SetTerrainScatter {
    static constexpr std::string_view kName = "variant IpcRequest::SetTerrainScatter";
    std::vector<IpcTerrainScatterBatch> batches;
    static std::span<const MemberDecl<SetTerrainScatter>> members();
};

// Every member optional: what a request leaves out keeps the viewer's
// setting. "hdr_rotate" is a second name of "hdr_rotate_deg".
struct SetTerrainPbr {
    static constexpr std::string_view kName = "variant IpcRequest::SetTerrainPbr";
    std::optional<bool> enabled;
    std::optional<std::string> hdr_path;
    std::optional<float> ibl_intensity;
    std::optional<float> hdr_rotate_deg;
    std::optional<std::string> shadow_technique;
    std::optional<std::uint32_t> shadow_map_res;
    std::optional<float> exposure;
    std::optional<std::uint32_t> msaa;
    std::optional<float> normal_strength;
    std::optional<IpcHeightAoConfig> height_ao;
    std::optional<IpcSunVisConfig> sun_visibility;
    std::optional<IpcMaterialLayerConfig> materials;
    std::optional<IpcVectorOverlayConfig> vector_overlay;
    std::optional<IpcTonemapConfig> tonemap;
    std::optional<IpcDofConfig> dof;
    std::optional<IpcMotionBlurConfig> motion_blur;
    std::optional<IpcLensEffectsConfig> lens_effects;
    std::optional<IpcDenoiseConfig> denoise;
    std::optional<IpcVolumetricsConfig> volumetrics;
    std::optional<IpcSkyConfig> sky;
    std::optional<std::uint32_t> debug_mode;
    static std::span<const MemberDecl<SetTerrainPbr>> members();
};

struct SetOitEnabled {
    static constexpr std::string_view kName = "variant IpcRequest::SetOitEnabled";
    bool enabled = false;
    std::string mode = "auto";
    static std::span<const MemberDecl<SetOitEnabled>> members();
};

struct SetTaaEnabled {
    static constexpr std::string_view kName = "variant IpcRequest::SetTaaEnabled";
    bool enabled = false;
    static std::span<const MemberDecl<SetTaaEnabled>> members();
};

struct SetTaaParams {
    static constexpr std::string_view kName = "variant IpcRequest::SetTaaParams";
    std::optional<float> history_weight;
    std::optional<float> jitter_scale;
    std::optional<bool> enable_jitter;
    static std::span<const MemberDecl<SetTaaParams>> members();
};
}  // namespace qv::viewer::ipc::requests
