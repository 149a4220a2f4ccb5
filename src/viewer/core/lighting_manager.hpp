// The viewer's lighting: the light, environment, BRDF and debug settings,
// the lit pass (its pipeline, uniforms and cached bind group), the
// environment loaded from an HDR file with the view and sampler the lit pass
// and the GI baseline read, and the sun set by hand or followed from the
// published sky observation, reaching the lit uniforms, the terrain and the
// reflections.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "render/ibl/renderer.hpp"
#include "render/screen_space/effects_manager.hpp"
#include "viewer/core/lighting_state.hpp"
#include "viewer/core/lit_pipeline.hpp"

namespace qv::viewer {

class Viewer;
struct ViewportTargets;

class LightingManager {
public:
    // Over the viewer's effects manager and window-sized targets, which
    // live as long as the viewer.
    LightingManager(Viewer& viewer, std::optional<render::screen_space::ScreenSpaceEffectsManager>& effects,
                    ViewportTargets& targets)
        : viewer_(viewer), effects_(effects), targets_(targets) {}
    LightingManager(const LightingManager&) = delete;
    LightingManager& operator=(const LightingManager&) = delete;

    LightingState& state() { return lighting_; }
    const LightingState& state() const { return lighting_; }

    void apply_manual_sun(float azimuth_deg, float elevation_deg, float intensity);
    // Rewrites the lit uniforms for the frame's camera.
    void update_lit_uniform();
    void sync_terrain_sun_to_lit();
    // Follows the published sky observation while the sun comes from it.
    void sync_astro_observation();
    void sync_ssr_params_to_gi();
    // Loads an environment from a Radiance HDR file; on failure the
    // previous one stays. The error is the text the command reports.
    Result<void> load_ibl(const std::string& path);
    const render::ibl::IBLRenderer* ibl_renderer() const { return ibl_renderer_ ? &*ibl_renderer_ : nullptr; }
    render::ibl::IBLRenderer* ibl_renderer() { return ibl_renderer_ ? &*ibl_renderer_ : nullptr; }

    // The lit pass into "viewer.lit.output" (its bind group made first when
    // missing); nothing without the pipeline, the group or the target.
    void run_lit_pass(const gpu::CommandEncoder& encoder, std::string_view label);

    // The lit pass's objects (made at construction) and the environment the
    // lit pass and the GI baseline read (the dummy one until an HDR loads).
    std::optional<LitResources>& lit() { return lit_; }
    gpu::TextureView& env_view() { return ibl_env_view_; }
    gpu::Sampler& env_sampler() { return ibl_env_sampler_; }
    // The cached group goes with the window-sized targets it reads.
    void drop_lit_bind_group() { lit_bind_group_.reset(); }

    // The GPU objects go in the viewer's teardown order: the group, then
    // the environment, then the pipeline.
    void release_environment() {
        ibl_env_view_.reset();
        ibl_env_sampler_.reset();
        ibl_renderer_.reset();
    }
    void release_lit() { lit_.reset(); }

private:
    void ensure_lit_bind_group();
    const gpu::Device& device() const;
    const gpu::Queue& queue() const;

    Viewer& viewer_;
    std::optional<render::screen_space::ScreenSpaceEffectsManager>& effects_;
    ViewportTargets& targets_;
    std::optional<LitResources> lit_;
    std::optional<gpu::BindGroup> lit_bind_group_;
    LightingState lighting_;
    std::optional<render::ibl::IBLRenderer> ibl_renderer_;
    gpu::TextureView ibl_env_view_;
    gpu::Sampler ibl_env_sampler_;
};

}  // namespace qv::viewer
