// The GI stack's access to the viewer's device; its entry points live with
// the captures they serve (viewer_gi_reexec.cpp, viewer_gi_verification.cpp,
// viewer_ssgi_metrics.cpp, viewer_ssr_metrics.cpp, viewer_ssr_stats.cpp,
// viewer_gbuffer_dump.cpp, viewer_capture.cpp).
#include "viewer/core/gi_manager.hpp"

#include "viewer/core/viewer.hpp"

namespace qv::viewer {

const gpu::Device& GiManager::device() const { return viewer_.device(); }

const gpu::Queue& GiManager::queue() const { return viewer_.queue(); }

}  // namespace qv::viewer
