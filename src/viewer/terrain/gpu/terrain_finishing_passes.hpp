// The terrain scene's finishing passes (depth of field, and the lens with
// the post-process pass that also carries TAA and volumetrics into the
// target) with the settings the terrain-shading command gives them. Each
// pass is made on first need and kept for the scene's life; one that cannot
// be made is reported and left out. The chains that run them are the
// frames' own (terrain_post.cpp, offscreen_snapshot.cpp).
#pragma once

#include <optional>

#include "gpu/webgpu/handles.hpp"
#include "viewer/commands/config_records.hpp"
#include "viewer/commands/viewer_cmd.hpp"
#include "viewer/post/dof_settings.hpp"
#include "viewer/post/gpu/dof_pass.hpp"
#include "viewer/post/gpu/post_process_pass.hpp"

namespace qv::viewer::terrain {

struct TerrainFinishingPasses {
    void init_dof_pass(const gpu::Device& device, WGPUTextureFormat color_format);
    void init_post_process(const gpu::Device& device, WGPUTextureFormat color_format);
    // Stores the depth-of-field and lens members a terrain-shading command
    // carries and makes the passes they switch on.
    void apply_settings(const commands::cmd::SetTerrainPbr& config, const gpu::Device& device, WGPUTextureFormat color_format);

    std::optional<post::DofPass> dof_pass;
    std::optional<post::PostProcessPass> post_process;
    // The settings of the last terrain-shading command that carried them
    // (stored clamped). A blurred snapshot holds the lens off while it
    // renders its samples and applies it once to their average.
    post::DofSettings dof_settings;
    commands::ViewerLensEffectsConfig lens_effects;
};

}  // namespace qv::viewer::terrain
