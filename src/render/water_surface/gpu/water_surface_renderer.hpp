// The water surface drawn inside the scene's main pass: a tinted,
// alpha-blended sheet raised by waves, optionally gated by a water mask with
// foam along its shore. The renderer keeps its parameter record and a CPU
// copy of the uniform block; the owner puts the camera into the block and
// uploads it before each draw.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "render/ground_plane/gpu/sheet_pipeline.hpp"
#include "gpu/resources/tracked.hpp"
#include "render/water_surface/water_surface_params.hpp"

namespace qv::render::water_surface {

class WaterSurfaceRenderer {
public:
    static constexpr const char* kShaderLabel = "water_surface_shader";

    // The pipeline is built for the pass described by `format`. Errors of
    // the shader, pipeline and tracked buffer and texture creation are
    // returned.
    static Result<WaterSurfaceRenderer> create(const gpu::Device& device, const render::ground_plane::SheetPassFormat& format);

    const WaterSurfaceParams& params() const noexcept { return params_; }
    // Replaces the record (a preset or a setter's change) and refreshes the
    // block; the time, the mask and the enabled flag stay.
    void set_params(const WaterSurfaceParams& params);
    // Stores the mode; every mode but Disabled enables drawing.
    void set_mode(WaterSurfaceMode mode);
    bool enabled() const noexcept { return enabled_; }
    // Advances the wave time by `delta_seconds` (any sign).
    void step_animation(float delta_seconds);
    float time() const noexcept { return time_; }
    std::uint32_t index_count() const noexcept { return index_count_; }
    const WaterSurfaceUniforms& uniforms() const noexcept { return uniforms_; }

    // Replaces the mask by `width` × `height` bytes, row by row, and turns
    // masking on. A wrong byte count or an empty side is refused
    // (water_mask.hpp) and a texture the device refuses is returned as an
    // error; either way the previous mask stays.
    Result<void> set_mask(const gpu::Device& device, const gpu::Queue& queue, std::uint32_t width,
                          std::uint32_t height, std::span<const std::uint8_t> bytes);
    std::array<std::uint32_t, 2> mask_size() const noexcept { return mask_size_; }

    // The frame's step before the draw: records the shader's use, stores the
    // camera's projection × view, its world position and the ground the
    // mask covers (smallest x and z, size along x and z) in the block and
    // uploads the whole block.
    void upload(const gpu::Queue& queue, const foundation::math::Mat4& view_proj,
                const std::array<float, 3>& camera_position, const std::array<float, 4>& mask_extent);
    // Draws the sheet unless drawing is off.
    void render(gpu::RenderPass& pass) const;

private:
    WaterSurfaceRenderer(gpu::resources::TrackedBuffer uniform_buffer, gpu::resources::TrackedTexture mask,
                         gpu::resources::TrackedBuffer vertices, gpu::resources::TrackedBuffer indices)
        : uniform_buffer_(std::move(uniform_buffer)),
          mask_texture_(std::move(mask)),
          vertices_(std::move(vertices)),
          indices_(std::move(indices)) {}

    gpu::resources::TrackedBuffer uniform_buffer_;
    gpu::resources::TrackedTexture mask_texture_;
    gpu::resources::TrackedBuffer vertices_;
    gpu::resources::TrackedBuffer indices_;
    gpu::BindGroup bind_group_;
    gpu::BindGroupLayout mask_layout_;
    gpu::Sampler mask_sampler_;
    gpu::BindGroup mask_bind_group_;
    gpu::RenderPipeline pipeline_;
    std::string shader_label_;
    WaterSurfaceParams params_;
    WaterSurfaceUniforms uniforms_;
    std::array<std::uint32_t, 2> mask_size_{1, 1};
    std::uint32_t index_count_ = 0;
    float time_ = 0.0f;
    bool enabled_ = true;
};

}  // namespace qv::render::water_surface
