// Test builds only: makes the next creation of the reflection or the
// ambient-occlusion renderer in the process fail once, since no device here
// runs out of memory on demand. An effect whose renderer could not be made
// stays in the enabled list, and what runs after that must do without the
// renderer.
#pragma once

namespace qv::render::screen_space {

// Whether this build carries the hook (test builds).
bool renderer_creation_fault_built() noexcept;
// Arms the hook; false when the build has none.
bool fail_next_ssr_renderer_creation() noexcept;
// Whether the hook was armed, disarming it; always false without the hook.
bool take_ssr_renderer_creation_fault() noexcept;
// The same for the ambient-occlusion renderer.
bool fail_next_ssao_renderer_creation() noexcept;
bool take_ssao_renderer_creation_fault() noexcept;

}  // namespace qv::render::screen_space
