// What the scene's light passes read: the encoded normals of the normal
// target (the one ambient occlusion reads too), a copy of the colour the
// main pass left as albedo, and the projection's depth rebuilt from the
// normal target's view depth. Prepared once per frame, before any light
// adds to the colour, so every light sees the same unlit albedo; installed
// by the first light family enabled.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/tracked.hpp"
#include "scene/raster/gpu/scene_family.hpp"
#include "scene/raster/gpu/texture_helpers.hpp"
#include "scene/lights/gpu/light_pass.hpp"
#include "repro/timing/one_shot.hpp"

namespace qv::scene {

class LightGBuffer : public SceneFamily {
public:
    static Result<std::unique_ptr<LightGBuffer>> create(const gpu::Device& device, std::uint32_t width,
                                                        std::uint32_t height);
    // The light passes draw into the resolved colour target after the main
    // and forward passes: one sample, no depth.
    static scene::lights::LightPassTargets pass_targets() noexcept;

    int draw_order() const override { return family_order::kLightGBuffer; }
    // Copies the albedo and rebuilds the depth when some light family is on.
    Result<void> post_pass(FrameContext& frame) override;

    // The views of this frame (valid after post_pass ran).
    scene::lights::GBufferViews views(const Scene& scene) const noexcept;
    const gpu::TextureView& depth_view() const noexcept { return depth_->view; }
    const gpu::TextureView& albedo_view() const noexcept { return albedo_->view; }

    // A pass adding onto the scene's colour target.
    static gpu::RenderPass begin_additive_pass(const Scene& scene, const gpu::CommandEncoder& encoder,
                                               std::string label);
    // One light family's step of the frame: `draw(pass)` inside such a
    // pass, timed as the frame step `scope` with one draw call.
    template <class Draw>
    static void draw_additive(FrameContext& frame, std::string_view scope, std::string label, Draw&& draw) {
        auto timing = frame.timer.begin(frame.encoder, scope);
        {
            gpu::RenderPass pass = begin_additive_pass(frame.scene, frame.encoder, std::move(label));
            draw(pass);
            pass.end();
        }
        frame.timer.end(frame.encoder, std::move(timing), 1);
    }

    // Whether some family that reads the G-buffer is installed.
    static bool any_light_enabled(Scene& scene);

private:
    LightGBuffer() = default;

    std::optional<Target> albedo_, depth_;
    std::optional<gpu::resources::TrackedBuffer> projection_;
    gpu::BindGroupLayout layout_;
    gpu::ComputePipeline pipeline_;
    std::string shader_label_;
};

// The scene's G-buffer for light passes, installed on first use.
Result<LightGBuffer*> ensure_light_gbuffer(Scene& scene, const gpu::Device& device);
// Removes the light family of `type` and, when no family reading the
// G-buffer is left, the G-buffer with its textures.
void remove_light_family(Scene& scene, const std::type_info& type);

}  // namespace qv::scene
