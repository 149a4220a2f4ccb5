// The ambient-occlusion chain: an SSAO or GTAO kernel over the G-buffer, a
// separable depth- and normal-aware blur, a temporal resolve against the
// previous result and a composite of the material colour darkened by the
// AO. AO is one float per pixel in [ao_min, 1], 1 where nothing occludes.
#pragma once

#include <cstdint>
#include <optional>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/resources/tracked.hpp"
#include "render/screen_space/camera_params.hpp"
#include "render/screen_space/compute_chain.hpp"
#include "render/screen_space/gbuffer.hpp"
#include "render/screen_space/ssao_settings.hpp"

namespace qv::render::screen_space {

// The chain's viewport-sized targets; made anew on a resize.
struct SsaoTargets {
    ViewedTexture raw;         // "ssao_texture": kernel output
    ViewedTexture blurred;     // "ssao_blurred": after both blur passes
    ViewedTexture tmp;         // "ssao_tmp": after the horizontal pass
    ViewedTexture history;     // "ssao_history": last resolved AO
    ViewedTexture resolved;    // "ssao_resolved": the chain's result
    ViewedTexture composited;  // "ssao_composited": material x AO
};

class SsaoRenderer {
public:
    static Result<SsaoRenderer> create(const gpu::Device& device, std::uint32_t width, std::uint32_t height);

    static Result<SsaoTargets> create_viewport_textures(const gpu::Device& device, std::uint32_t width,
                                                        std::uint32_t height);

    // Records kernel, blur, temporal step and composite.
    Result<void> execute(const gpu::Device& device, const gpu::CommandEncoder& encoder, const GBuffer& gbuffer,
                         const gpu::TextureView& pyramid_view);

    // Installs targets made for a new size: the size, inverse resolution
    // and projection scale follow, the settings are written and the
    // history starts again.
    void install_targets(const gpu::Queue& queue, SsaoTargets targets, std::uint32_t width, std::uint32_t height);

    void write_settings(const gpu::Queue& queue) const;
    void write_camera(const gpu::Queue& queue, const CameraParams& camera) const;
    // The weight of the history, clamped to [0, 1], written at once.
    void set_temporal_alpha(const gpu::Queue& queue, float alpha);
    // How much of the AO the composite applies, clamped to [0, 1]: 0 leaves
    // the material colour as it is, 1 applies all of it.
    void set_ao_multiplier(const gpu::Queue& queue, float multiplier);
    // Flipping either switch restarts the history.
    void set_blur_enabled(bool enabled);
    void set_temporal_enabled(bool enabled);

    SsaoSettings& settings() noexcept { return settings_; }
    const SsaoSettings& settings() const noexcept { return settings_; }
    std::uint32_t seed() const noexcept { return seed_; }
    void set_seed(std::uint32_t seed) noexcept { seed_ = seed; }
    bool history_valid() const noexcept { return history_valid_; }
    void invalidate_history() noexcept { history_valid_ = false; }
    bool blur_enabled() const noexcept { return blur_enabled_; }
    bool temporal_enabled() const noexcept { return temporal_enabled_; }
    float temporal_alpha() const noexcept { return temporal_alpha_; }
    std::uint32_t width() const noexcept { return width_; }
    std::uint32_t height() const noexcept { return height_; }
    const SsaoTargets& targets() const noexcept { return *targets_; }

    // CPU milliseconds spent recording the last frame's steps.
    float kernel_ms() const noexcept { return kernel_ms_; }
    float blur_ms() const noexcept { return blur_ms_; }
    float temporal_ms() const noexcept { return temporal_ms_; }

private:
    SsaoRenderer() = default;

    std::optional<gpu::resources::TrackedBuffer> settings_buffer_;
    std::optional<gpu::resources::TrackedBuffer> camera_buffer_;
    std::optional<gpu::resources::TrackedBuffer> blur_buffer_;
    std::optional<gpu::resources::TrackedBuffer> temporal_buffer_;
    std::optional<gpu::resources::TrackedBuffer> composite_buffer_;
    // The per-frame settings copy; kept until the next frame replaces it so
    // its booking outlives the submission that reads it.
    std::optional<gpu::resources::TrackedBuffer> staging_;
    SsaoSettings settings_;

    std::optional<gpu::resources::shader_registry::LabeledShaderModule> ssao_shader_, gtao_shader_, blur_shader_, temporal_shader_,
        composite_shader_;
    gpu::BindGroupLayout kernel_layout_, blur_layout_, temporal_layout_, composite_layout_;
    gpu::ComputePipeline ssao_pipeline_, gtao_pipeline_, blur_h_pipeline_, blur_v_pipeline_, temporal_pipeline_,
        composite_pipeline_;

    // Always set once created; optional only because targets have no
    // empty state.
    std::optional<SsaoTargets> targets_;

    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint32_t seed_ = 0;
    float temporal_alpha_ = 0.2f;
    float kernel_ms_ = 0.0f;
    float blur_ms_ = 0.0f;
    float temporal_ms_ = 0.0f;
    bool temporal_enabled_ = true;
    bool blur_enabled_ = true;
    bool history_valid_ = false;
};

}  // namespace qv::render::screen_space
