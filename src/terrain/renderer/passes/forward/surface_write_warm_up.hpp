// A software rasteriser (lavapipe) compiles a pipeline's shaders when its
// first draw runs on the queue: the first clipmap frame shaded through the
// surface samples paid the write program's compile inside its forward
// submission, after its inputs were made, while the queue had been idle
// since the frame began. The write program's warm-up takes that program (the
// one the frame draws with) as the frame starts and draws one triangle
// without area with it into 1 x 1 targets of the frame's formats, with the
// scene's samplers and stand-ins formatted as the frame's bindings are (the
// driver keys its compiled shader on the pipeline, the formats of the
// textures its stages read and the samplers' states, not on sizes or
// contents), so the queue compiles it while the frame makes its geometry.
// No fragment is drawn: nothing the frame reads or shows is touched.
#pragma once

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "terrain/renderer/base/program_features.hpp"
#include "terrain/renderer/passes/warm_up_heights.hpp"

namespace qv::terrain::frame_values {
struct HeightPagingBinding;
}  // namespace qv::terrain::frame_values

namespace qv::terrain::renderer {

class TerrainScene;
using frame_values::HeightPagingBinding;

// Whether the scene's device compiles shaders at their first draw (a
// software adapter) and the clipmap write program for the program paths
// `features` is not made yet: only then does a warm-up save anything.
bool clipmap_surface_write_warm_up_helps(TerrainScene& scene, const TerrainProgramFeatures& features);

// Takes (or makes) the clipmap write program for `features` and submits its
// warm-up draw, binding stand-in heights of the heightmap's `height_shape`
// and `pages` (the frame's streamed heights, or none) as the write pass
// will, and a stand-in lighting group (the program samples no lighting
// map), so it runs before the frame's lighting maps are made.
Result<void> warm_up_clipmap_surface_write(TerrainScene& scene, const TerrainProgramFeatures& features,
                                           HeightGridShape height_shape, const HeightPagingBinding* pages);

}  // namespace qv::terrain::renderer
