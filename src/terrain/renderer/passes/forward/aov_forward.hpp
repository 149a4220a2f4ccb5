// The terrain draw of an AOV frame: "terrain.render_pass.aov" with the
// beauty in slot 0, the albedo, normal and depth layers in slots 1 to 3 and
// the source id in slot 4 when asked for.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/commands.hpp"
#include "terrain/renderer/scene/aov_targets.hpp"
#include "terrain/renderer/draw/draw_pass.hpp"
#include "terrain/renderer/scene/targets.hpp"

namespace qv::terrain::renderer {

class TerrainScene;

// `keep_color` loads the beauty (the sky was drawn into it) instead of
// clearing it; the layers are always cleared. Returns its draw calls.
Result<std::uint32_t> encode_aov_forward_pass(TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                              const RenderTargets& targets, const TerrainAovTargets& layers,
                                              const TerrainPassGroups& groups, const std::string& culling,
                                              bool keep_color);

}  // namespace qv::terrain::renderer
