// The reflection captures. The glossy capture: the reflection test scene's
// material colour (the reference) and its reflection composite, the lit,
// specular and resolved buffers, the trace statistics, stripe contrasts,
// edge streaks and miss metrics, and the reflection section they make,
// replacing "ssr" in the report; reflections stay enabled and their switch
// is put back. The thickness ablation: the GI output with reflections off
// and with the march thickness at 0, thin and the baseline, the thin and
// baseline images side by side, and the undershoot before and after merged
// into "ssr"."thickness_ablation"; the viewer's thickness (limited to
// 0 ... 1) and switch are put back. A step that fails ends either capture
// with the settings as that step left them.
#pragma once

#include "foundation/core/error.hpp"

namespace qv::viewer {

class Viewer;

Result<void> capture_p53_ssr_glossy(Viewer& viewer);
Result<void> capture_p53_ssr_thickness_ablation(Viewer& viewer);

}  // namespace qv::viewer
