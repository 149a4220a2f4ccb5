#include "viewer/core/surface_fault_hook.hpp"

#include <atomic>

namespace qv::viewer {

#ifdef QUARVEX_VIEWER_TEST_HOOKS

namespace {
// -1: nothing armed; otherwise the SurfaceError's value.
std::atomic<int> g_armed{-1};
}  // namespace

bool surface_fault_hook_built() noexcept { return true; }

bool inject_surface_error_once(SurfaceError error) noexcept {
    g_armed.store(static_cast<int>(error));
    return true;
}

std::optional<SurfaceError> take_injected_surface_error() noexcept {
    const int armed = g_armed.exchange(-1);
    if (armed < 0) return std::nullopt;
    return static_cast<SurfaceError>(armed);
}

#else

bool surface_fault_hook_built() noexcept { return false; }
bool inject_surface_error_once(SurfaceError) noexcept { return false; }
std::optional<SurfaceError> take_injected_surface_error() noexcept { return std::nullopt; }

#endif

}  // namespace qv::viewer
