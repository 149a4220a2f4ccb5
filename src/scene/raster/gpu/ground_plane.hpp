// The scene's ground plane: a flat gridded quad under the terrain, drawn in
// the main pass before it. The family owns the renderer; its pipeline
// follows the main pass's attachment state.
#pragma once

#include <memory>
#include <optional>

#include "foundation/core/error.hpp"
#include "render/ground_plane/gpu/ground_plane_renderer.hpp"
#include "scene/raster/gpu/scene_family.hpp"

namespace qv::scene {

class GroundPlaneFamily : public SceneFamily {
public:
    static Result<std::unique_ptr<GroundPlaneFamily>> create(const gpu::Device& device, const MainPassFormat& format);

    std::string_view stats_name() const override { return "ground_plane"; }
    bool enabled() const override { return true; }
    int draw_order() const override { return family_order::kGroundPlane; }
    void draw_main(FrameContext& frame, gpu::RenderPass& pass) override;
    Result<void> main_pass_changed(Scene& scene, const MainPassFormat& format) override;

    render::ground_plane::GroundPlaneRenderer& renderer() noexcept { return *renderer_; }
    const render::ground_plane::GroundPlaneRenderer& renderer() const noexcept { return *renderer_; }

private:
    GroundPlaneFamily() = default;
    std::optional<render::ground_plane::GroundPlaneRenderer> renderer_;
};

// Builds a fresh renderer with every default, booked to the scene, and
// replaces any present one; a failure leaves the scene as it was.
Result<void> enable_ground_plane(Scene& scene);
void disable_ground_plane(Scene& scene);
// The renderer, or nullptr while the plane is off.
render::ground_plane::GroundPlaneRenderer* ground_plane_renderer(Scene& scene);
Error ground_plane_not_enabled();

}  // namespace qv::scene
