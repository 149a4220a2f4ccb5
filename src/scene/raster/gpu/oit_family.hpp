// The scene's order-independent transparency: the translucent surfaces
// handed to it are accumulated after the main pass and composed over the
// frame, by two-output blending where the device offers it and by weighted
// blended accumulation otherwise, so their draw order does not matter.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/tracked.hpp"
#include "scene/raster/gpu/scene_family.hpp"
#include "scene/raster/gpu/texture_helpers.hpp"
#include "render/screen_space/dual_source_oit.hpp"

namespace qv::scene {

class OitFamily : public SceneFamily {
public:
    // A renderer of the scene's size composing into its colour target,
    // configured with `mode` and `quality` (enabled).
    static Result<std::unique_ptr<OitFamily>> create(const Scene& scene, const gpu::Device& device,
                                                     render::oit::OitMode mode, render::oit::OitQuality quality);

    std::string_view stats_name() const override { return "dual_source_oit"; }
    bool enabled() const override { return true; }
    int draw_order() const override { return family_order::kDualSourceOit; }
    Result<void> post_pass(FrameContext& frame) override;

    render::oit::OitSettings& settings() noexcept { return renderer_.settings(); }
    const render::oit::OitSettings& settings() const noexcept { return renderer_.settings(); }

    // The translucent triangles of the frame (clip-space positions), drawn
    // by every frame until replaced; an empty list draws nothing.
    Result<void> set_surfaces(const gpu::Device& device, std::span<const render::screen_space::OitVertex> vertices);
    std::uint32_t surface_vertex_count() const noexcept { return vertex_count_; }

private:
    explicit OitFamily(render::screen_space::DualSourceOitRenderer renderer) : renderer_(std::move(renderer)) {}

    render::screen_space::DualSourceOitRenderer renderer_;
    std::optional<Target> background_;
    std::optional<gpu::resources::TrackedBuffer> vertices_;
    std::uint32_t vertex_count_ = 0;
};

}  // namespace qv::scene
