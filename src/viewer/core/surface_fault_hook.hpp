// Test builds only: makes the next surface acquisition of any viewer in the
// process fail once with a chosen error, since no display server produces
// timeouts, lost surfaces or out-of-memory on demand.
#pragma once

#include <optional>

#include "viewer/core/presentation.hpp"

namespace qv::viewer {

// Whether this build carries the hook (test builds).
bool surface_fault_hook_built() noexcept;
// Arms the hook; false when the build has none.
bool inject_surface_error_once(SurfaceError error) noexcept;
// The armed error, disarming it; always nothing without the hook.
std::optional<SurfaceError> take_injected_surface_error() noexcept;

}  // namespace qv::viewer
