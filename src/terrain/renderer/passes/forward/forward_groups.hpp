// The bind groups the forward pass binds besides the IBL and shadow groups:
// group 0 (the terrain's inputs), 4 (atmosphere), 6 (material layers and
// probes), and group 5 with the planar water reflection it renders first.
#pragma once

#include <optional>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "terrain/renderer/passes/frame_types.hpp"
#include "terrain/renderer/passes/frame_context.hpp"
#include "terrain/renderer/draw/bind_groups.hpp"
#include "terrain/renderer/passes/prepare/frame_prepare.hpp"
#include "terrain/renderer/passes/sky/sky_pass.hpp"
#include "terrain/renderer/scene/targets.hpp"

namespace qv::terrain::renderer {

class TerrainScene;

struct FramePassGroups {
    TerrainPassBindGroups groups;
    gpu::BindGroup water_reflection;
};

// What the forward pass computed before its groups: whether height AO and
// sun visibility ran (their views are on the scene then), the sky and the
// aerial-perspective table.
struct FrameLightingPasses {
    bool height_ao_on = false;
    bool sun_visibility_on = false;
    std::optional<RenderedSky> sky;
    std::optional<ViewedTexture> aerial;
};

// Groups 0, 4 and 6 of the frame and the water-reflection group 5 (whose
// reflection pass, when the settings ask for one, is recorded into
// `encoder`), seen through the frame context's camera; without `lighting`
// the fallbacks stand in for those passes.
Result<FramePassGroups> create_frame_pass_groups(TerrainScene& scene, const TerrainFrameInputs& inputs,
                                                 const FrameContext& ctx, const PreparedFrame& prepared,
                                                 const RenderTargets& targets, const gpu::BindGroup* shadow_group,
                                                 const gpu::CommandEncoder& encoder,
                                                 const FrameLightingPasses* lighting = nullptr);


}  // namespace qv::terrain::renderer
