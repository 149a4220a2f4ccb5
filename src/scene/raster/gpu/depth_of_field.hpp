// The scene's depth of field: after the main passes the frame is blurred by
// each pixel's distance from the camera, like a lens focused at one
// distance. The blur reads the multisampled depth (the family refuses a
// one-sample frame) resolved into one distance a pixel, and the frame's colour; it writes
// its own image, which is then copied back into the colour target the
// readback reads, so no pass reads and writes one texture.
//
// The lens parameters Python set are kept on the family whether or not a
// renderer exists; the renderer's block holds the values the shader uses.
#pragma once

#include <memory>
#include <optional>

#include "foundation/core/error.hpp"
#include "render/depth_of_field/gpu/dof_renderer.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/tracked.hpp"
#include "scene/raster/gpu/scene_family.hpp"
#include "scene/raster/gpu/texture_helpers.hpp"

namespace qv::scene {

inline constexpr const char* kDofFailedPrefix = "Depth-of-field rendering failed: ";
inline constexpr const char* kDofNeedsDepth = "DOF requires depth buffer. Enable MSAA (samples > 1) for depth buffer.";

struct DofLens {
    float aperture = 0.1f;
    float focus_distance = 10.0f;
    float focal_length = 50.0f;
};

class DepthOfFieldFamily : public SceneFamily {
public:
    static DepthOfFieldFamily& of(Scene& scene);
    // The family, or the construction state when it was never installed.
    static const DepthOfFieldFamily& of(const Scene& scene);

    std::string_view stats_name() const override { return "dof"; }
    bool enabled() const override { return enabled_; }
    int draw_order() const override { return family_order::kDepthOfField; }
    // The blur resolves the multisampled depth: a frame of one sample is
    // refused (Unsupported, the whole sentence Python shows).
    Result<void> post_pass(FrameContext& frame) override;

    // A new renderer of the quality at the scene's size, with the default
    // block and the gather method; a refusal keeps the previous renderer
    // and switch.
    Result<void> enable(Scene& scene, render::depth_of_field::DofQuality quality);
    void disable() noexcept { enabled_ = false; }

    const DofLens& lens() const noexcept { return lens_; }
    // Each value must be finite and above 0 as a 32-bit float, checked in
    // the order given before anything is stored (InvalidArgument naming
    // it). The renderer's block, when there is one, takes the values with
    // the shader's floors.
    Result<void> set_lens(double aperture, double focus_distance, double focal_length);
    Result<void> set_f_stop(double f_stop);
    Result<void> set_focus_distance(double distance);
    Result<void> set_focal_length(double focal_length);

    // None until the first enable; kept by disable.
    render::depth_of_field::DofRenderer* renderer() noexcept { return renderer_ ? &*renderer_ : nullptr; }

private:
    Result<void> create_frame_io(const gpu::Device& device, std::uint32_t width, std::uint32_t height);

    bool enabled_ = false;
    DofLens lens_;
    std::optional<render::depth_of_field::DofRenderer> renderer_;
    // The distance image the blur reads and what fills it and copies the
    // result back; made with the first renderer.
    std::optional<Target> distance_;
    std::optional<gpu::resources::TrackedBuffer> projection_;
    gpu::BindGroupLayout distance_layout_, store_layout_;
    gpu::ComputePipeline distance_pipeline_, store_pipeline_;
    std::string distance_shader_, store_shader_;
};

}  // namespace qv::scene
