// The scene's rectangular area lights: each rectangle adds its diffuse light
// to the terrain facing it, after the main pass, from the shared light
// G-buffer.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "foundation/core/error.hpp"
#include "scene/raster/gpu/scene_family.hpp"
#include "scene/lights/gpu/rect_area_light_renderer.hpp"

namespace qv::scene {

class AreaLightFamily : public SceneFamily {
public:
    // Errors keep the renderer's own creation message (see
    // LTCRectAreaLightRenderer::creation_failure_message).
    static Result<std::unique_ptr<AreaLightFamily>> create(Scene& scene, const gpu::Device& device,
                                                           const gpu::Queue& queue,
                                                           std::optional<std::size_t> max_lights);

    std::string_view stats_name() const override { return "ltc_area_lights"; }
    bool enabled() const override { return true; }
    int draw_order() const override { return family_order::kLtcAreaLights; }
    Result<void> post_pass(FrameContext& frame) override;

    scene::lights::RectAreaLightList& lights() noexcept { return renderer_.lights(); }
    const scene::lights::RectAreaLightList& lights() const noexcept { return renderer_.lights(); }

private:
    explicit AreaLightFamily(scene::lights::LTCRectAreaLightRenderer renderer) : renderer_(std::move(renderer)) {}
    scene::lights::LTCRectAreaLightRenderer renderer_;
};

}  // namespace qv::scene
