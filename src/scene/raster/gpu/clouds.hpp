// The scene's real-time cloud layer: after the main pass and ambient
// occlusion, one pass blends the cloud renderer's full-screen quad into the
// resolved colour target. The family owns the renderer; its settings are
// changed through scene/settings/realtime_cloud_settings.hpp and reach the
// GPU with the next frame, or at once through the methods shared with the
// cloud shadows.
#pragma once

#include <memory>
#include <optional>

#include "render/clouds/gpu/cloud_renderer.hpp"
#include "foundation/core/error.hpp"
#include "scene/raster/gpu/scene_family.hpp"
#include "scene/settings/cloud_families.hpp"

namespace qv::scene {

class CloudsFamily : public SceneFamily {
public:
    explicit CloudsFamily(render::clouds::CloudRenderer renderer) : renderer_(std::move(renderer)) {}

    std::string_view stats_name() const override { return "clouds"; }
    bool enabled() const override { return true; }
    int draw_order() const override { return family_order::kClouds; }
    Result<void> post_pass(FrameContext& frame) override;

    render::clouds::CloudRenderer& renderer() noexcept { return renderer_; }

private:
    render::clouds::CloudRenderer renderer_;
};

// "low", "medium", "high", "ultra" or nothing for medium; builds a new
// renderer booked to the scene and replaces any present one. A failure
// leaves the previous renderer in place.
Result<void> enable_clouds(Scene& scene, std::optional<std::string_view> quality);
void disable_clouds(Scene& scene);
// The renderer, or nullptr while clouds are off.
render::clouds::CloudRenderer* cloud_renderer(Scene& scene);

// The record the frame writes before each draw: the camera, the sky colour,
// the sun (normalised; (0, 0, 0) when it has no direction) and its
// intensity (the exposure, at least 0.1; 0.1 for NaN).
void write_frame_cloud_uniforms(render::clouds::CloudUniforms& uniforms, const Mat4& view_proj,
                                const std::array<float, 3>& eye, const std::array<float, 4>& sun_exposure,
                                float density) noexcept;

// Both cloud families' settings, for the methods acting on either.
scene::settings::CloudTargets cloud_targets(Scene& scene);
// After such a method: refresh the real-time renderer's record from its
// settings (unless only the clock moved) and upload it, when it exists.
Result<void> upload_realtime_clouds(Scene& scene, bool refresh);

}  // namespace qv::scene
