// The scene's point and spot lights: up to 64 lights added over the terrain
// after the main pass, each lighting what lies within its range (spot
// lights within their cone), from the shared light G-buffer, and shadowed
// by the terrain where a light has its shadows on.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "foundation/core/error.hpp"
#include "scene/raster/gpu/point_spot_light_shadows.hpp"
#include "scene/raster/gpu/scene_family.hpp"
#include "scene/lights/gpu/point_spot_light_renderer.hpp"

namespace qv::scene {

class PointSpotLightFamily : public SceneFamily {
public:
    // A fresh renderer: no lights, the initial block, identifiers from 0.
    static Result<std::unique_ptr<PointSpotLightFamily>> create(Scene& scene, const gpu::Device& device,
                                                                std::optional<std::size_t> max_lights);

    std::string_view stats_name() const override { return "point_spot_lights"; }
    bool enabled() const override { return true; }
    int draw_order() const override { return family_order::kPointSpotLights; }
    Result<void> post_pass(FrameContext& frame) override;

    scene::lights::PointSpotLightList& lights() noexcept { return renderer_.lights(); }
    const scene::lights::PointSpotLightList& lights() const noexcept { return renderer_.lights(); }

private:
    explicit PointSpotLightFamily(scene::lights::PointSpotLightRenderer renderer) : renderer_(std::move(renderer)) {}
    scene::lights::PointSpotLightRenderer renderer_;
    PointSpotLightShadows shadows_;
};

}  // namespace qv::scene
