/*
 * Holds one process-wide atomic switch, present only under QUARVEX_SCREEN_SPACE_TEST_HOOKS;
 * without it the setter does nothing and the query answers false.
 */
#include "render/screen_space/depth_pyramid_build_fault.hpp"

#include <atomic>

namespace qv::render::screen_space {

#ifdef QUARVEX_SCREEN_SPACE_TEST_HOOKS

namespace {
std::atomic<bool> g_refused{false};
}  // namespace

// The result tells that the hook exists, not the new state: switching off also returns true.
bool refuse_depth_pyramid_builds(bool refuse) noexcept {
    g_refused.store(refuse);
    return true;
}

bool depth_pyramid_builds_refused() noexcept { return g_refused.load(); }

#else

bool refuse_depth_pyramid_builds(bool) noexcept { return false; }
bool depth_pyramid_builds_refused() noexcept { return false; }

#endif

}  // namespace qv::render::screen_space
