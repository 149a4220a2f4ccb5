// The test hooks' access to the viewer's device, and the effects manager
// taken away; the other hooks live beside the passes they draw.
#include "viewer/core/viewer_test_hooks.hpp"

#ifdef QUARVEX_VIEWER_TEST_HOOKS

#include "viewer/core/viewer.hpp"

namespace qv::viewer {

const gpu::Device& ViewerTestHooks::device() const { return v.device(); }

const gpu::Queue& ViewerTestHooks::queue() const { return v.queue(); }

void ViewerTestHooks::drop_effects_manager_for_test() { v.effects_.reset(); }

}  // namespace qv::viewer

#endif
