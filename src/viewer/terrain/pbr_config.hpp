// The terrain scene's PBR and effect configuration: what the terrain-PBR
// command may change, each member clamped into the range its stage can use
// as it is applied, and the one summary line an update prints. CPU only;
// the scene (gpu/) checks the shadow budget and builds what a new
// configuration needs before it installs one.
//
// Some members are validated and stored without any stage reading them yet:
// msaa (every terrain pass draws one sample), the tonemap record (the PBR
// shader always tone-maps with its fixed filmic curve), the material layers
// (the shader shades with its fixed height-and-slope palette) and denoise
// (its pass objects exist but no frame dispatches them).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "render/shadows/technique.hpp"
#include "viewer/commands/config_records.hpp"
#include "viewer/commands/viewer_cmd.hpp"
#include "viewer/post/dof_settings.hpp"

namespace qv::viewer::terrain {

struct ViewerTerrainPbrConfig {
    bool enabled = false;
    std::optional<std::string> hdr_path;
    float ibl_intensity = 1.0f;
    float hdr_rotate_deg = 0.0f;
    std::string shadow_technique = "pcss";
    std::uint32_t shadow_map_res = 2048;
    float exposure = 1.0f;
    std::uint32_t msaa = 1;
    float normal_strength = 1.0f;
    std::uint32_t debug_mode = 0;
    // Kept by the raster overlay commands, read by the PBR uniforms.
    float global_overlay_opacity = 1.0f;
    bool overlays_enabled = false;
    bool overlay_preserve_colors = false;
    bool overlay_solid = true;

    commands::ViewerHeightAoConfig height_ao;
    commands::ViewerSunVisConfig sun_visibility;
    commands::ViewerMaterialLayerConfig materials;
    commands::ViewerVectorOverlayConfig vector_overlay;
    commands::ViewerTonemapConfig tonemap;
    commands::ViewerLensEffectsConfig lens_effects;
    post::DofSettings dof;  // the depth-of-field pass's stored form
    commands::ViewerMotionBlurConfig motion_blur{false, 16, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f};
    commands::ViewerVolumetricsConfig volumetrics{false, "height", 0.01f, 0.01f, 0.5f, 0.1f, false, 1.0f, 32, false, {}};
    commands::ViewerDenoiseConfig denoise{false, "atrous", 3, 10.0f};
};

// The configuration with every member the update gives applied by its rule;
// absent members, the update's sky and the overlay members stay as they are.
ViewerTerrainPbrConfig apply_pbr_update(const ViewerTerrainPbrConfig& current, const commands::cmd::SetTerrainPbr& update);

// The shadow map resolution the shadow objects are built at: [512, 8192].
std::uint32_t clamped_shadow_resolution(std::uint32_t resolution) noexcept;

// The technique a name stands for, with "none" (any letter case) as nothing.
// "csm" and unknown names are PCF, the filter the shader falls back to.
std::optional<render::shadows::ShadowTechnique> pbr_shadow_technique(std::string_view name) noexcept;

// Whether the configuration's technique needs moment maps (VSM, EVSM, MSM).
bool pbr_needs_moment_maps(const ViewerTerrainPbrConfig& config) noexcept;

// "PBR: OFF | shadow=pcss res=2048 | ... | tonemap=aces", the text after
// "[terrain_pbr] updated: ".
std::string pbr_summary(const ViewerTerrainPbrConfig& config);

}  // namespace qv::viewer::terrain
