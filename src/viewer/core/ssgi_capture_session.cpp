#include "viewer/core/ssgi_capture_session.hpp"

#include "viewer/core/effect_list.hpp"
#include "viewer/core/viewer.hpp"

namespace qv::viewer {

using render::screen_space::ScreenSpaceEffect;

Result<SsgiCaptureSession> begin_ssgi_capture(Viewer& viewer) {
    render::screen_space::ScreenSpaceEffectsManager* effects = viewer.effects_manager();
    if (!effects) return unexpected(Error::render("GI manager not available"));
    SsgiCaptureSession session;
    if (!effect_listed(*effects, ScreenSpaceEffect::SSGI)) {
        QV_TRY(effects->enable_effect(viewer.device(), ScreenSpaceEffect::SSGI));
        session.enabled_by_capture = true;
    }
    if (!effects->ssgi()) {
        if (session.enabled_by_capture) effects->disable_effect(ScreenSpaceEffect::SSGI);
        return unexpected(Error::render("SSGI settings unavailable"));
    }
    session.saved = effects->ssgi()->settings();
    return session;
}

void load_ssgi_capture_settings(Viewer& viewer, const render::screen_space::SsgiSettings& settings) {
    render::screen_space::ScreenSpaceEffectsManager* effects = viewer.effects_manager();
    if (!effects || !effects->ssgi()) return;
    effects->update_ssgi_settings(viewer.queue(), [&settings](render::screen_space::SsgiSettings& s) { s = settings; });
    effects->ssgi()->invalidate_histories();
}

void set_ssgi_capture_composite(Viewer& viewer, float intensity) {
    if (render::screen_space::ScreenSpaceEffectsManager* effects = viewer.effects_manager())
        effects->set_ssgi_composite_intensity(viewer.queue(), intensity);
}

void end_ssgi_capture(Viewer& viewer, const SsgiCaptureSession& session, bool restart_histories) {
    render::screen_space::ScreenSpaceEffectsManager* effects = viewer.effects_manager();
    if (!effects) return;
    if (restart_histories) {
        load_ssgi_capture_settings(viewer, session.saved);
    } else {
        effects->update_ssgi_settings(viewer.queue(),
                                      [&session](render::screen_space::SsgiSettings& s) { s = session.saved; });
    }
    effects->set_ssgi_composite_intensity(viewer.queue(), kSsgiDefaultCompositeIntensity);
    if (session.enabled_by_capture) {
        effects->disable_effect(ScreenSpaceEffect::SSGI);
    } else if (!effect_listed(*effects, ScreenSpaceEffect::SSGI)) {
        // A capture that failed while the chain was unlisted for its
        // reference picture; the renderer exists, so listing cannot fail.
        (void)effects->enable_effect(viewer.device(), ScreenSpaceEffect::SSGI);
    }
}

}  // namespace qv::viewer
