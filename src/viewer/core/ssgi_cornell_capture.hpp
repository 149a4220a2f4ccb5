// The indirect-light capture of the box scene: the material view without
// and with indirect light side by side in "p5_ssgi_cornell.png", the miss
// statistics, the wall bounce, the stage timings and the fallback colour
// difference merged into the report. The box scene is put back and the
// indirect-light settings and switch restored, also when a step fails.
#pragma once

#include "foundation/core/error.hpp"

namespace qv::viewer {

class Viewer;

Result<void> capture_p52_ssgi_cornell(Viewer& viewer);

}  // namespace qv::viewer
