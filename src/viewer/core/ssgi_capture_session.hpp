// What the indirect-light captures of the box scene change in the viewer's
// indirect light and put back: the chain switched on for the capture when
// it was off, the user's settings record copied before the capture tunes
// it, and the composite intensity the capture lowers.
#pragma once

#include "foundation/core/error.hpp"
#include "render/screen_space/ssgi_settings.hpp"

namespace qv::viewer {

class Viewer;

struct SsgiCaptureSession {
    render::screen_space::SsgiSettings saved;
    // The chain was not in the effect list when the capture began.
    bool enabled_by_capture = false;
};

// Lists the indirect light when it is not listed (making its renderer) and
// copies its settings. "GI manager not available" without the effects,
// "SSGI settings unavailable" when no renderer exists afterwards, or the
// enabling's error.
Result<SsgiCaptureSession> begin_ssgi_capture(Viewer& viewer);

// Uploads `settings` (the renderer keeps its own resolution mode and frame
// index in them) and restarts every history of the chain.
void load_ssgi_capture_settings(Viewer& viewer, const render::screen_space::SsgiSettings& settings);

// The intensity the captures composite the indirect light with, and the
// composite's own.
inline constexpr float kSsgiCaptureCompositeIntensity = 0.5f;
inline constexpr float kSsgiDefaultCompositeIntensity = 1.0f;
void set_ssgi_capture_composite(Viewer& viewer, float intensity);

// The user's settings uploaded again (histories restarted too when
// `restart_histories`), the composite intensity back at its default and
// the chain unlisted again when the capture listed it, or listed again
// when the user had it listed. Nothing without the effects.
void end_ssgi_capture(Viewer& viewer, const SsgiCaptureSession& session, bool restart_histories);

}  // namespace qv::viewer
