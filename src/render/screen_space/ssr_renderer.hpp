// The screen-space reflection chain: one mirror ray a pixel marched through
// the G-buffer's linear depth and refined by bisection, hits shaded with a
// Fresnel-weighted sample of a scene colour, misses filled from an
// environment cube, a blend with the previous frame and a composite over
// the material colour for display. The kernels count rays, hits, steps and
// misses for the owner to read back.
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
#include "render/screen_space/ssr_settings.hpp"

namespace qv::render::screen_space {

// The viewport-sized targets; made anew on a resize.
struct SsrTargets {
    ViewedTexture spec;        // "p5.ssr.spec": shaded reflection and its weight
    ViewedTexture final_colour;      // "p5.ssr.final": with the environment fallback; a 1 on hits
    ViewedTexture history;     // "p5.ssr.history": last filtered result
    ViewedTexture filtered;    // "p5.ssr.filtered": blended with the history
    ViewedTexture hit;         // "p5.ssr.hit": hit uv, share of the march, hit mask
    ViewedTexture composited;  // "p5.ssr.composited": for display
};

class SsrRenderer {
public:
    // The chain starts with `settings` in its uniform, so that a run before
    // the owner writes anything marches with them.
    static Result<SsrRenderer> create(const gpu::Device& device, std::uint32_t width, std::uint32_t height,
                                      const SsrSettings& settings);

    static Result<SsrTargets> create_viewport_textures(const gpu::Device& device, std::uint32_t width,
                                                       std::uint32_t height);

    // Records trace, shade, fallback, temporal blend and composite. With
    // `stats` the counters are cleared first and copied towards the
    // read-back buffer after, and the recording times are filled in;
    // without, the counters keep adding up across runs.
    Result<void> execute(const gpu::Device& device, const gpu::CommandEncoder& encoder, const GBuffer& gbuffer,
                         SsrStats* stats);

    // A lit scene colour for the next run only; without one the shade
    // samples the G-buffer material.
    void set_scene_colour(gpu::TextureView view) { scene_colour_ = std::move(view); }
    // Installs targets made for a new size: the history restarts and the
    // scene colour is dropped.
    void install_targets(const gpu::Queue& queue, SsrTargets targets, std::uint32_t width, std::uint32_t height);
    // Replaces the environment cube (six layers) and its sampler.
    Result<void> set_environment(const gpu::Device& device, const gpu::Texture& cube);

    void write_settings(const gpu::Queue& queue) const;
    void write_camera(const gpu::Queue& queue, const CameraParams& camera) const;
    void set_composite_params(const gpu::Queue& queue, const SsrCompositeParams& params);

    SsrSettings& settings() noexcept { return settings_; }
    const SsrSettings& settings() const noexcept { return settings_; }
    const SsrCompositeParams& composite_params() const noexcept { return composite_params_; }
    bool history_valid() const noexcept { return history_valid_; }
    // The next frame starts without a history; targets and settings stay.
    void invalidate_history() noexcept { history_valid_ = false; }
    bool has_scene_colour() const noexcept { return static_cast<bool>(scene_colour_); }
    std::uint32_t width() const noexcept { return width_; }
    std::uint32_t height() const noexcept { return height_; }
    const SsrTargets& targets() const noexcept { return *targets_; }
    // Where a counted run copies the five counters (map-readable), and
    // whether a counted run put counters there the owner has not taken yet.
    const gpu::Buffer& counters_readback() const noexcept { return counters_readback_->buffer(); }
    bool counters_pending() const noexcept { return counters_pending_; }
    void clear_counters_pending() noexcept { counters_pending_ = false; }

    float trace_ms() const noexcept { return trace_ms_; }
    float shade_ms() const noexcept { return shade_ms_; }
    float fallback_ms() const noexcept { return fallback_ms_; }

private:
    SsrRenderer() = default;

    SsrSettings settings_;
    SsrCompositeParams composite_params_;
    std::optional<gpu::resources::TrackedBuffer> settings_buffer_;
    std::optional<gpu::resources::TrackedBuffer> camera_buffer_;
    std::optional<gpu::resources::TrackedBuffer> counters_;
    std::optional<gpu::resources::TrackedBuffer> counters_readback_;
    std::optional<gpu::resources::TrackedBuffer> composite_buffer_;

    std::optional<gpu::resources::shader_registry::LabeledShaderModule> trace_shader_, shade_shader_, fallback_shader_,
        temporal_shader_, composite_shader_;
    gpu::BindGroupLayout trace_layout_, shade_layout_, fallback_layout_, temporal_layout_, composite_layout_;
    gpu::ComputePipeline trace_pipeline_, shade_pipeline_, fallback_pipeline_, temporal_pipeline_,
        composite_pipeline_;

    std::optional<SsrTargets> targets_;
    ChainEnvironment environment_;
    gpu::Sampler linear_sampler_;
    gpu::TextureView scene_colour_;

    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    float trace_ms_ = 0.0f;
    float shade_ms_ = 0.0f;
    float fallback_ms_ = 0.0f;
    bool history_valid_ = false;
    bool counters_pending_ = false;
};

}  // namespace qv::render::screen_space
