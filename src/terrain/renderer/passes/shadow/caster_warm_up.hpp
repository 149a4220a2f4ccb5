// A software rasteriser (lavapipe) compiles a pipeline's shaders when its
// first draw runs on the queue, not when the pipeline is made: the first
// clipmap frame in sun shadows paid that compile inside its shadow
// submission, after its inputs were made. The caster's warm-up makes the
// clipmap caster pipeline and draws one degenerate triangle with it into a
// 1 x 1 depth target, with stand-ins formatted as the frame's bindings are
// (the driver keys its compiled shader on those formats), so the queue
// compiles it while the frame makes its geometry. It touches nothing the
// frame draws: its pixels are its own, and the pipeline is the one the
// shadow pass takes.
#pragma once

#include "foundation/core/error.hpp"
#include "terrain/renderer/passes/warm_up_heights.hpp"

namespace qv::terrain::frame_values {
struct HeightPagingBinding;
}  // namespace qv::terrain::frame_values

namespace qv::terrain::renderer {

class TerrainScene;
using frame_values::HeightPagingBinding;

// Whether the scene's device compiles shaders at their first draw (a
// software adapter) and the clipmap caster pipeline is not made yet: only
// then does a warm-up save anything.
bool clipmap_caster_warm_up_helps(const TerrainScene& scene);

// Makes the clipmap caster pipeline and submits its warm-up draw, binding
// stand-in heights of the heightmap's `height_shape` and `pages` (the
// frame's streamed heights, or none) as the shadow pass will.
Result<void> warm_up_clipmap_caster(TerrainScene& scene, HeightGridShape height_shape, const HeightPagingBinding* pages);

}  // namespace qv::terrain::renderer
