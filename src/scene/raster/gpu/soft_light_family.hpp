// The scene's soft light radius: one light whose strength falls off between
// an inner and an outer radius, added to every pixel of the frame whose
// world position it reaches (the depth of the shared light G-buffer).
#pragma once

#include <memory>

#include "foundation/core/error.hpp"
#include "scene/raster/gpu/scene_family.hpp"
#include "scene/lights/gpu/soft_light_radius_renderer.hpp"

namespace qv::scene {

class SoftLightFamily : public SceneFamily {
public:
    // A fresh renderer with the record's initial values.
    static Result<std::unique_ptr<SoftLightFamily>> create(Scene& scene, const gpu::Device& device);

    std::string_view stats_name() const override { return "soft_light_radius"; }
    bool enabled() const override { return true; }
    int draw_order() const override { return family_order::kSoftLightRadius; }
    Result<void> post_pass(FrameContext& frame) override;

    scene::lights::SoftLightRadius& light() noexcept { return renderer_.light(); }
    const scene::lights::SoftLightRadius& light() const noexcept { return renderer_.light(); }

private:
    explicit SoftLightFamily(scene::lights::SoftLightRadiusRenderer renderer) : renderer_(std::move(renderer)) {}
    scene::lights::SoftLightRadiusRenderer renderer_;
};

}  // namespace qv::scene
