// The ground plane drawn inside the scene's main pass: a large flat quad in
// its albedo with an anti-aliased two-level grid that fades with distance,
// pulled toward the camera by a small depth bias. The renderer keeps its
// parameter record and a CPU copy of the uniform block; the owner puts the
// camera into the block and uploads it before each draw.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "render/ground_plane/ground_plane_params.hpp"
#include "render/ground_plane/gpu/sheet_pipeline.hpp"
#include "gpu/resources/tracked.hpp"

namespace qv::render::ground_plane {

class GroundPlaneRenderer {
public:
    static constexpr const char* kShaderLabel = "ground_plane_shader";

    // The pipeline is built for the pass described by `format`. Errors of
    // the shader, pipeline and tracked buffer creation are returned.
    static Result<GroundPlaneRenderer> create(const gpu::Device& device, const SheetPassFormat& format);

    const GroundPlaneParams& params() const noexcept { return params_; }
    // Replaces the record (a preset or a setter's change) and refreshes the block.
    void set_params(const GroundPlaneParams& params);
    // Stores the mode; every mode but Disabled enables drawing.
    void set_mode(GroundPlaneMode mode);
    bool enabled() const noexcept { return enabled_; }
    std::uint32_t index_count() const noexcept { return 6; }
    const GroundPlaneUniforms& uniforms() const noexcept { return uniforms_; }

    // The frame's step before the draw: records the shader's use, stores the
    // camera's projection × view in the block and uploads the whole block.
    void upload(const gpu::Queue& queue, const foundation::math::Mat4& view_proj);
    // Draws the plane unless drawing is off.
    void render(gpu::RenderPass& pass) const;

private:
    GroundPlaneRenderer(gpu::resources::TrackedBuffer uniform_buffer, gpu::resources::TrackedBuffer vertices,
                        gpu::resources::TrackedBuffer indices)
        : uniform_buffer_(std::move(uniform_buffer)), vertices_(std::move(vertices)), indices_(std::move(indices)) {}

    gpu::resources::TrackedBuffer uniform_buffer_;
    gpu::resources::TrackedBuffer vertices_;
    gpu::resources::TrackedBuffer indices_;
    gpu::BindGroup bind_group_;
    gpu::RenderPipeline pipeline_;
    std::string shader_label_;
    GroundPlaneParams params_;
    GroundPlaneUniforms uniforms_;
    bool enabled_ = true;
};

}  // namespace qv::render::ground_plane
