// The scene's planar reflections: before the main pass, the terrain is
// drawn as seen by the camera mirrored in the reflection plane into the
// reflection target; the main pass then blends that image in through the
// terrain program's reflection group, by a Fresnel term and a distance
// fade.
//
// The mirrored pass has its own terrain pipeline (one single-sample colour
// target and a Depth32Float depth, whatever the main pass's sample count),
// its own globals block and its own reflection block: every buffer write
// of a frame lands before the frame's one submission runs, so the main
// pass's camera and reflection mode cannot share a buffer with the
// mirrored pass's. Its reflection group binds stand-in images, since the
// reflection target is that pass's own attachment.
#pragma once

#include <memory>
#include <optional>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "render/planar_reflection/gpu/planar_reflection_renderer.hpp"
#include "gpu/resources/tracked.hpp"
#include "scene/raster/gpu/scene_family.hpp"
#include "scene/terrain_pipeline/terrain_pipeline.hpp"

namespace qv::scene {

inline constexpr const char* kReflectionsNotEnabled = "Reflections not enabled. Call enable_reflections() first.";
inline constexpr const char* kReflectionFailedPrefix = "Reflection rendering failed: ";

class PlanarReflectionFamily : public SceneFamily {
public:
    static PlanarReflectionFamily& of(Scene& scene);
    // The family, or the construction state when it was never installed.
    static const PlanarReflectionFamily& of(const Scene& scene);

    std::string_view stats_name() const override { return "reflections"; }
    bool enabled() const override { return enabled_ && renderer_.has_value(); }
    int draw_order() const override { return family_order::kReflections; }
    Result<void> pre_pass(FrameContext& frame) override;
    Result<void> main_pass_changed(Scene& scene, const MainPassFormat& format) override;

    // A new renderer of the quality, inheriting the plane and the tunable
    // values of the previous one; a refusal keeps the previous renderer and
    // switch.
    Result<void> enable(Scene& scene, render::planar_reflection::ReflectionQuality quality);
    // Switches off; the renderer and its values stay.
    void disable(Scene& scene);

    // Present while enabled; the setters go through it and then upload().
    render::planar_reflection::PlanarReflectionRenderer* active() noexcept { return enabled() ? &*renderer_ : nullptr; }
    const render::planar_reflection::PlanarReflectionRenderer* active() const noexcept {
        return enabled() ? &*renderer_ : nullptr;
    }
    void upload(const gpu::Queue& queue) const;

private:
    Result<void> create_mirrored_pass(const gpu::Device& device, bool height_filterable);
    Result<void> draw_mirrored(FrameContext& frame);

    bool enabled_ = false;
    std::optional<render::planar_reflection::PlanarReflectionRenderer> renderer_;
    // The mirrored pass's own pipeline, globals and reflection block, and
    // the stand-ins its reflection group binds; made with the first
    // renderer.
    std::optional<scene::terrain_pipeline::TerrainPipeline> mirrored_pipeline_;
    std::optional<gpu::resources::TrackedBuffer> mirrored_globals_, mirrored_block_;
    std::optional<gpu::resources::TrackedTexture> stand_in_color_, stand_in_depth_;
    gpu::BindGroup mirrored_globals_group_, mirrored_reflection_group_;
};

}  // namespace qv::scene
