// The reflection captures. The glossy capture: the reflection test scene
// rendered with reflections off (the reference) and on, its composite
// images, the trace statistics, stripe contrasts, edge streaks and miss
// metrics, and the reflection section they make, replacing "ssr" in the
// report. The thickness ablation: the GI output with reflections off and
// with the march thickness at 0, thin and the viewer's own, the thin and
// own images side by side, and the undershoot before and after merged into
// "ssr"."thickness_ablation"; the viewer's thickness and switch are put
// back.
#pragma once

#include "foundation/core/error.hpp"

namespace qv::viewer {

class Viewer;

Result<void> capture_p53_ssr_glossy(Viewer& viewer);
Result<void> capture_p53_ssr_thickness_ablation(Viewer& viewer);

}  // namespace qv::viewer
