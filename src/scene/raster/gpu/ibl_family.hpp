// The scene's image-based lighting: an environment image turned into the
// irradiance, specular and BRDF maps at a quality tier, and the
// environment's diffuse light added to the terrain after the main pass
// (irradiance along the surface normal times the albedo).
#pragma once

#include <memory>
#include <span>

#include "foundation/core/error.hpp"
#include "render/ibl/renderer.hpp"
#include "scene/raster/gpu/scene_family.hpp"

namespace qv::scene {

class IblFamily : public SceneFamily {
public:
    // Takes over a renderer the caller created and initialised.
    static Result<std::unique_ptr<IblFamily>> create(Scene& scene, const gpu::Device& device,
                                                     render::ibl::IBLRenderer renderer);

    std::string_view stats_name() const override { return "ibl"; }
    bool enabled() const override { return true; }
    int draw_order() const override { return family_order::kIbl; }
    Result<void> post_pass(FrameContext& frame) override;

    render::ibl::IBLRenderer& renderer() noexcept { return renderer_; }
    const render::ibl::IBLRenderer& renderer() const noexcept { return renderer_; }

    // The renderer's failures are Render errors carrying its message.
    // Restores or recomputes the maps at the renderer's current tier.
    Result<void> initialize(const gpu::Device& device, const gpu::Queue& queue);
    Result<void> load_environment(const gpu::Device& device, const gpu::Queue& queue, std::span<const float> hdr,
                                  std::uint32_t width, std::uint32_t height);
    // The three maps again from the current environment; stops at the first failure.
    Result<void> regenerate(const gpu::Device& device, const gpu::Queue& queue);

private:
    explicit IblFamily(render::ibl::IBLRenderer renderer) : renderer_(std::move(renderer)) {}

    render::ibl::IBLRenderer renderer_;
    std::string shader_label_;
    gpu::BindGroupLayout layout_;
    gpu::RenderPipeline pipeline_;
};

}  // namespace qv::scene
