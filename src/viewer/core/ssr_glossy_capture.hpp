// The reflection glossy capture: the reflection test scene rendered with
// reflections off (the reference) and on, its composite images, the trace
// statistics, stripe contrasts, edge streaks and miss metrics, and the
// reflection section they make, replacing "ssr" in the report.
#pragma once

#include "foundation/core/error.hpp"

namespace qv::viewer {

class Viewer;

Result<void> capture_p53_ssr_glossy(Viewer& viewer);

}  // namespace qv::viewer
