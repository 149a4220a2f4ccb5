// The ambient-occlusion captures, run at the end of a frame when queued:
// - the split of the box scene without and with occlusion side by side in
//   "p5_ssao_cornell.png", with the check that the highlights keep their
//   brightness ("specular_preservation"); the box scene and the user's
//   camera are put back, also when a step fails, and occlusion is left on;
// - the buffers grid of the current scene, raw, blurred and resolved
//   occlusion of both techniques in "p5_ssao_buffers_grid.png", with the
//   chain's settings, timings and measures in the report; it leaves GTAO
//   selected and occlusion on;
// - the sweep of the current scene over three radii and three intensities
//   in "p5_ssao_params_grid.png"; it leaves the last cell's radius and
//   intensity (0.8, 1.5) and does not switch occlusion on.
#pragma once

#include "foundation/core/error.hpp"

namespace qv::viewer {

class Viewer;

Result<void> capture_p51_cornell_split(Viewer& viewer);
Result<void> capture_p51_ao_grid(Viewer& viewer);
Result<void> capture_p51_param_sweep(Viewer& viewer);

}  // namespace qv::viewer
