// The two render passes of visibility-buffer shading. The first draws the
// clipmap terrain with no material work, keeping depth and each pixel's
// triangle identity; the second draws the same geometry again with an equal
// depth test and shades only the fragment whose triangle owns the pixel, so
// every visible pixel is shaded once.
#pragma once

#include <cstdint>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "terrain/renderer/draw/draw_pass.hpp"
#include "terrain/renderer/draw/draw_source.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "terrain/renderer/scene/targets.hpp"

namespace qv::terrain::renderer {

// Records "terrain.visibility.write_pass" into the visibility buffer's
// identities (cleared to 0 unless `keep_identities`) and the targets' depth
// (cleared to 1 unless `keep_depth`), drawing from `source`; returns the
// draw-call count. Fails before recording anything: "terrain geometry
// provider not prepared for this frame", "visibility write pipeline not
// initialized", "terrain visibility buffer not initialized".
Result<std::uint32_t> encode_visibility_draw_pass(TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                                  const RenderTargets& targets, const gpu::BindGroup& main_group,
                                                  bool keep_depth, bool keep_identities,
                                                  const TerrainDrawSource& source);

// Records "terrain.visibility.geometry_resolve" into the targets' colour
// (cleared to kTerrainClearColor unless `keep_color`) over the first pass's
// depth, drawing from `source` with the resolve pipeline that keeps the
// program paths `features` names (compiled first when no frame has shaded
// with it yet). Fails with "terrain visibility buffer not initialized",
// "visibility resolve pipeline not initialized" or the device's refusal of
// the variant before recording, and with "terrain geometry provider not
// prepared for this frame" after ending the pass empty.
Result<void> encode_visibility_resolve_pass(TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                            const RenderTargets& targets, const TerrainPassGroups& groups,
                                            const TerrainProgramFeatures& features, bool keep_color,
                                            const TerrainDrawSource& source);

}  // namespace qv::terrain::renderer
