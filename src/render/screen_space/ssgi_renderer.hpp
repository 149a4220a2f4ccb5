// The screen-space global-illumination chain: one bounce of diffuse light.
// Each working cell (a pixel, or a 2 x 2 block in half resolution) traces
// one cosine-distributed ray against the depth pyramid, takes the previous
// frame's material colour where it hits and the environment's colour where
// it misses, blends the result over frames, brings it back to the viewport
// with an edge-aware upsample and adds it onto the material colour.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/resources/tracked.hpp"
#include "render/screen_space/camera_params.hpp"
#include "render/screen_space/compute_chain.hpp"
#include "render/screen_space/gbuffer.hpp"
#include "render/screen_space/ssgi_settings.hpp"

namespace qv::render::screen_space {

// The targets at the working size; remade when the resolution mode changes.
struct SsgiWorkingTextures {
    ViewedTexture hit;       // "ssgi_hit": hit uv, travelled distance, hit mask
    ViewedTexture radiance;  // "ssgi_texture": this frame's shaded radiance
    ViewedTexture history;   // "ssgi_history": last filtered radiance
    ViewedTexture filtered;  // "ssgi_filtered": temporally filtered radiance
    std::uint32_t width;
    std::uint32_t height;
};

// Every size-dependent target; made anew on a resize.
struct SsgiTargets {
    SsgiWorkingTextures working;
    ViewedTexture upscaled;    // "ssgi_upscaled": radiance at the viewport size
    ViewedTexture composited;  // "ssgi_composited": material plus indirect light
    // "ssgi_scene_history_a" / "_b": material colour of earlier frames.
    std::array<ViewedTexture, 2> scene_history;
};

class SsgiRenderer {
public:
    // At full resolution; the settings buffer starts with the defaults.
    static Result<SsgiRenderer> create(const gpu::Device& device, std::uint32_t width, std::uint32_t height,
                                       WGPUTextureFormat material_format);

    static Result<SsgiWorkingTextures> create_working_textures(const gpu::Device& device, std::uint32_t width,
                                                               std::uint32_t height);
    static Result<SsgiTargets> create_viewport_textures(const gpu::Device& device, std::uint32_t width,
                                                        std::uint32_t height, WGPUTextureFormat material_format,
                                                        bool half_resolution);

    // Records trace, shade, temporal step, upsample, composite and the copy
    // of this frame's material for the next. `depth_input` is the depth
    // pyramid, or the G-buffer depth without one.
    Result<void> execute(const gpu::Device& device, const gpu::CommandEncoder& encoder, const GBuffer& gbuffer,
                         const gpu::TextureView& depth_input);

    // Switches the working size; a creation error is returned with the flag
    // already switched and the previous textures kept.
    Result<void> set_half_resolution(const gpu::Device& device, const gpu::Queue& queue, bool half);
    // Installs targets made for a new viewport size; every history restarts.
    void install_targets(const gpu::Queue& queue, SsgiTargets targets, std::uint32_t width, std::uint32_t height);
    // Replaces the environment cube (six layers) and its sampler.
    Result<void> set_environment(const gpu::Device& device, const gpu::Texture& cube);

    // A new seed restarts every history and the frame count.
    void set_seed(const gpu::Queue& queue, std::uint32_t seed);
    // Writes the CPU copy with the resolution mode and seed the renderer
    // holds, whatever the copy said of them.
    void write_settings(const gpu::Queue& queue);
    void write_camera(const gpu::Queue& queue, const CameraParams& camera) const;
    // The multiplier of the indirect light in the composite (1 at first).
    void set_composite_intensity(const gpu::Queue& queue, float intensity);
    float composite_intensity() const noexcept { return composite_intensity_; }

    SsgiSettings& settings() noexcept { return settings_; }
    const SsgiSettings& settings() const noexcept { return settings_; }
    std::uint32_t seed() const noexcept { return seed_; }
    // The ray-direction seed the last frame traced with: the seed, plus the
    // number of frames traced before it since the seed was set while
    // temporal accumulation is on. One ray per cell and frame is noise; the
    // temporal blend averages it away only if each frame draws other rays.
    std::uint32_t traced_frame_index() const noexcept { return traced_frame_index_; }
    bool half_resolution() const noexcept { return half_resolution_; }
    bool history_valid() const noexcept { return history_valid_; }
    bool scene_history_valid() const noexcept { return scene_history_valid_; }
    unsigned scene_history_index() const noexcept { return scene_history_index_; }
    std::uint32_t width() const noexcept { return width_; }
    std::uint32_t height() const noexcept { return height_; }
    const SsgiTargets& targets() const noexcept { return *targets_; }

    // CPU milliseconds spent recording the last frame's steps.
    float trace_ms() const noexcept { return trace_ms_; }
    float shade_ms() const noexcept { return shade_ms_; }
    float temporal_ms() const noexcept { return temporal_ms_; }
    float upsample_ms() const noexcept { return upsample_ms_; }

    // Every history restarts with the next frame (the owner moved the
    // viewport's frame of reference); targets and settings stay.
    void invalidate_histories() noexcept;

private:
    SsgiRenderer() = default;

    SsgiSettings settings_;
    std::optional<gpu::resources::TrackedBuffer> settings_buffer_;
    std::optional<gpu::resources::TrackedBuffer> camera_buffer_;
    std::optional<gpu::resources::TrackedBuffer> composite_buffer_;
    // This frame's ray seed, copied into the settings buffer by the frame's
    // commands; kept until the next frame replaces it.
    std::optional<gpu::resources::TrackedBuffer> frame_index_staging_;

    std::optional<gpu::resources::shader_registry::LabeledShaderModule> trace_shader_, shade_shader_, temporal_shader_,
        upsample_shader_, composite_shader_;
    gpu::BindGroupLayout trace_layout_, shade_layout_, temporal_layout_, upsample_layout_, composite_layout_;
    gpu::ComputePipeline trace_pipeline_, shade_pipeline_, temporal_pipeline_, upsample_pipeline_,
        composite_pipeline_;

    // Always set once created; optional only because targets have no
    // empty state.
    std::optional<SsgiTargets> targets_;
    ChainEnvironment environment_;
    gpu::Sampler linear_sampler_;

    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint32_t seed_ = 0;
    // Frames traced with temporal accumulation on since the seed was set.
    std::uint32_t frames_since_seed_ = 0;
    std::uint32_t traced_frame_index_ = 0;
    unsigned scene_history_index_ = 0;
    float trace_ms_ = 0.0f;
    float shade_ms_ = 0.0f;
    float temporal_ms_ = 0.0f;
    float upsample_ms_ = 0.0f;
    float composite_intensity_ = 1.0f;
    bool history_valid_ = false;
    bool scene_history_valid_ = false;
    bool half_resolution_ = false;
};

}  // namespace qv::render::screen_space
