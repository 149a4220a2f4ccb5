// The scene's image-based lighting: an environment image turned into the
// irradiance, specular and BRDF maps at a quality tier, and the
// environment's diffuse light added to the terrain after the main pass
// (irradiance along the surface normal times the albedo).
#pragma once

#include <memory>
#include <span>

#include "core/error.hpp"
#include "ibl/renderer.hpp"
#include "scene/scene_family.hpp"

namespace qv::scene {

class IblFamily : public SceneFamily {
public:
    // A renderer at `quality`, initialised from the built-in environment.
    // Creation errors come as they are; a failed initialisation is the
    // renderer's message as a Render error.
    static Result<std::unique_ptr<IblFamily>> create(Scene& scene, const gpu::Device& device,
                                                     const gpu::Queue& queue, ibl::IBLQuality quality);

    std::string_view stats_name() const override { return "ibl"; }
    bool enabled() const override { return true; }
    int draw_order() const override { return family_order::kIbl; }
    Result<void> post_pass(FrameContext& frame) override;

    ibl::IBLRenderer& renderer() noexcept { return renderer_; }
    const ibl::IBLRenderer& renderer() const noexcept { return renderer_; }

    // A change of tier drops the initialised state; then initialises again.
    Result<void> set_quality(const gpu::Device& device, const gpu::Queue& queue, ibl::IBLQuality quality);
    Result<void> load_environment(const gpu::Device& device, const gpu::Queue& queue, std::span<const float> hdr,
                                  std::uint32_t width, std::uint32_t height);
    // The three maps again from the current environment; stops at the first failure.
    Result<void> regenerate(const gpu::Device& device, const gpu::Queue& queue);

private:
    explicit IblFamily(ibl::IBLRenderer renderer) : renderer_(std::move(renderer)) {}

    ibl::IBLRenderer renderer_;
    std::string shader_label_;
    gpu::BindGroupLayout layout_;
    gpu::RenderPipeline pipeline_;
};

}  // namespace qv::scene
