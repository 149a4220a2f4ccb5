// Test builds only: makes every depth-pyramid build in the process fail
// while switched on, since no driver fails one on demand. A failed build is
// recorded by its owner, which carries on with the pyramid as it was.
#pragma once

namespace qv::render::screen_space {

// Switches the refusal on or off; false when the build has no hook.
bool refuse_depth_pyramid_builds(bool refuse) noexcept;
// Whether builds are refused now; always false without the hook.
bool depth_pyramid_builds_refused() noexcept;

}  // namespace qv::render::screen_space
