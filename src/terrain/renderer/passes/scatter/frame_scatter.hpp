// The scatter batches of a terrain frame, drawn over the terrain just drawn
// into the frame's colour and depth targets, on the same encoder.
#pragma once

#include "foundation/core/error.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "terrain/params/terrain_camera.hpp"
#include "terrain/params/terrain_params.hpp"
#include "terrain/renderer/inputs/height_inputs.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "terrain/renderer/scene/targets.hpp"

namespace qv::terrain::renderer {

// Builds the scatter state from `camera`, which must be the camera the
// terrain of this frame was drawn with (in every camera mode; any other
// camera lets the instances drift off the terrain), and runs the scene's
// scatter pass over the targets: multisampled colour resolving into the
// internal colour when the frame is multisampled, the frame's Depth32Float
// depth, the uploaded heightmap as the terrain the batches blend into.
// Without batches it only resets the scatter statistics.
Result<void> encode_frame_scatter(TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                  const terrain::params::TerrainParams& params,
                                  const terrain::params::TerrainCamera& camera, const RenderTargets& targets,
                                  const UploadedHeightInputs& heights, const gpu::BindGroup* shadow_group,
                                  float time_seconds);

}  // namespace qv::terrain::renderer
