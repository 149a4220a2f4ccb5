/*
 * Keeps one process-wide atomic flag per renderer: a fail_next call sets it, and the matching take
 * call reads and clears it in one step. Built without the test macro, every function returns false
 * and no flag exists.
 */
#include "render/screen_space/renderer_creation_fault.hpp"

#include <atomic>

namespace qv::render::screen_space {

#ifdef QUARVEX_SCREEN_SPACE_TEST_HOOKS

namespace {
std::atomic<bool> g_fail_ssr{false};
std::atomic<bool> g_fail_ssao{false};
}  // namespace

bool renderer_creation_fault_built() noexcept { return true; }

bool fail_next_ssr_renderer_creation() noexcept {
    g_fail_ssr.store(true);
    return true;
}

// A single exchange hands an armed fault to one caller only; arming twice before it still gives
// one failure.
bool take_ssr_renderer_creation_fault() noexcept { return g_fail_ssr.exchange(false); }

bool fail_next_ssao_renderer_creation() noexcept {
    g_fail_ssao.store(true);
    return true;
}

bool take_ssao_renderer_creation_fault() noexcept { return g_fail_ssao.exchange(false); }

#else

bool renderer_creation_fault_built() noexcept { return false; }
bool fail_next_ssr_renderer_creation() noexcept { return false; }
bool take_ssr_renderer_creation_fault() noexcept { return false; }
bool fail_next_ssao_renderer_creation() noexcept { return false; }
bool take_ssao_renderer_creation_fault() noexcept { return false; }

#endif

}  // namespace qv::render::screen_space
