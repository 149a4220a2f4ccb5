// The GI stack ablation capture: the stack's output with no effect, AO,
// AO and SSGI, and all three side by side in "p5_gi_stack_ablation.png",
// the composition record, the viewer's effects, GI weights and reflection
// switch put back, then the verification run. A step that fails before the
// effects are put back leaves them as that step switched them.
#pragma once

#include "foundation/core/error.hpp"

namespace qv::viewer {

class Viewer;

Result<void> capture_p54_gi_stack_ablation(Viewer& viewer);

}  // namespace qv::viewer
