// The terrain scene's volumetrics stage: the settings a terrain-shading
// command stores, the pass made on first use, the decision whether a frame
// runs it, and one run over a frame's colour and depth with the loaded
// terrain and the frame's camera. Both frames call it at their volumetrics
// step.
#pragma once

#include <cstdint>
#include <optional>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "viewer/camera/frame_camera.hpp"
#include "viewer/commands/config_records.hpp"
#include "viewer/commands/viewer_cmd.hpp"
#include "viewer/terrain/volumetrics/gpu/volumetrics_pass.hpp"

namespace qv::viewer::terrain {

struct ViewerTerrainData;

class TerrainVolumetricsStage {
public:
    // Stores the volumetrics member a terrain-shading command carries;
    // without volumes to run, publishes the empty report.
    void apply_settings(const commands::cmd::SetTerrainPbr& config);
    // Whether a frame runs volumetrics: enabled, with fog density or density
    // volumes.
    bool active() const noexcept;
    // The pass, made on first use; on failure the stage keeps none, does not
    // try again, and the frames skip volumetrics.
    void init_pass(const gpu::Device& device, const gpu::Queue& queue, WGPUTextureFormat color_format);
    const std::optional<volumetrics::VolumetricsPass>& pass() const noexcept { return pass_; }
    // The settings of the last terrain-shading command that carried them
    // (stored clamped).
    const commands::ViewerVolumetricsConfig& settings() const noexcept { return settings_; }

    // One run from `color` and `depth` into `output` over the terrain (its
    // generation tells the pass when the terrain changed).
    Result<void> apply(const gpu::CommandEncoder& encoder, const gpu::TextureView& color, const gpu::TextureView& depth,
                       const gpu::TextureView& output, std::uint32_t width, std::uint32_t height,
                       const camera::FrameCamera& camera, const ViewerTerrainData& terrain, std::uint64_t terrain_generation);

private:
    std::optional<volumetrics::VolumetricsPass> pass_;
    bool pass_refused_ = false;          // the device refused it once: not asked again
    commands::ViewerVolumetricsConfig settings_;  // the stored (clamped) settings
};

}  // namespace qv::viewer::terrain
