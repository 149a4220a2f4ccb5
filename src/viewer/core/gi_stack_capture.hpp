// The GI stack ablation capture: the stack's output with no effect, AO,
// AO and SSGI, and all three side by side in "p5_gi_stack_ablation.png",
// the composition record, the viewer's effects put back, then the
// verification run. The effect list, the GI weights and the reflection
// switch are put back also when a step fails.
#pragma once

#include "foundation/core/error.hpp"

namespace qv::viewer {

class Viewer;

Result<void> capture_p54_gi_stack(Viewer& viewer);

}  // namespace qv::viewer
