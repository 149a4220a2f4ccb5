// Temporal anti-aliasing: one compute pass resolves the jittered current
// image against the previous result. The history is reprojected by the
// velocity texture, clipped to the variance box of the current 3 x 3
// neighbourhood in YCoCg and blended in; the result lands in one of two
// ping-pong history textures, which is both the output and the next frame's
// history.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/tracked.hpp"
#include "render/taa/taa_settings.hpp"

namespace qv::render::taa {

// History textures of a new size, made before a resize and installed by
// the owner when it commits the resize.
struct PreparedTaaTargets {
    std::array<gpu::resources::TrackedTexture, 2> history;
    std::array<gpu::TextureView, 2> views;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

class TaaRenderer {
public:
    static constexpr const char* kShaderLabel = "taa.shader";

    // Every resource of the resolve for `width` x `height`; disabled, with
    // the history marked empty. Creation errors are returned.
    static Result<TaaRenderer> create(const gpu::Device& device, std::uint32_t width, std::uint32_t height);

    // History texture "taa.history.<index>": Rgba16Float, sampled, written
    // as storage and copyable (the owner copies or reads the result).
    static Result<gpu::resources::TrackedTexture> create_history_texture(const gpu::Device& device, std::uint32_t width,
                                                                     std::uint32_t height, std::uint32_t index);
    // Both history textures of the new size; the renderer is not changed.
    static Result<PreparedTaaTargets> prepare_resize(const gpu::Device& device, std::uint32_t width,
                                                     std::uint32_t height);
    // Installs prepared targets: new size, history index 0, history empty.
    void commit_resize(PreparedTaaTargets targets);

    void set_enabled(bool on) noexcept { enabled_ = on; }
    bool enabled() const noexcept { return enabled_; }
    // The owner stores the jitter offset and its frame counter here before
    // each resolve.
    TaaSettings& settings() noexcept { return settings_; }
    const TaaSettings& settings() const noexcept { return settings_; }
    void set_history_weight(float weight) noexcept { settings_.history_weight = clamp_history_weight(weight); }
    bool history_reset_pending() const noexcept { return history_reset_; }
    // The next resolve starts a fresh history.
    void request_history_reset() noexcept { history_reset_ = true; }

    // Records the resolve of `current` (filterable float colour) with
    // `velocity` (red and green: screen motion in half uv units) and `depth`
    // (bound, not read; both any float format, filterable or not) into the
    // encoder. False, and nothing recorded, while disabled; an error when
    // the views do not fit the resolve.
    Result<bool> execute(const gpu::Device& device, const gpu::CommandEncoder& encoder, const gpu::Queue& queue,
                         const gpu::TextureView& current, const gpu::TextureView& velocity,
                         const gpu::TextureView& depth);

    // The texture last written (after a resolve: its result).
    std::uint32_t history_index() const noexcept { return history_index_; }
    const gpu::resources::TrackedTexture& history_texture(std::uint32_t index) const { return history_[index & 1]; }
    const gpu::TextureView& history_view(std::uint32_t index) const { return history_views_[index & 1]; }
    std::array<std::uint32_t, 2> dispatch_size() const noexcept { return {width_, height_}; }

private:
    TaaRenderer(gpu::resources::TrackedBuffer settings_buffer, PreparedTaaTargets targets)
        : settings_buffer_(std::move(settings_buffer)),
          history_(std::move(targets.history)),
          history_views_(std::move(targets.views)),
          width_(targets.width),
          height_(targets.height) {}

    gpu::resources::TrackedBuffer settings_buffer_;
    std::array<gpu::resources::TrackedTexture, 2> history_;
    std::array<gpu::TextureView, 2> history_views_;
    gpu::Sampler sampler_;
    gpu::BindGroupLayout layout_;
    gpu::ComputePipeline pipeline_;
    TaaSettings settings_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint32_t history_index_ = 0;
    bool enabled_ = false;
    bool history_reset_ = true;
};

}  // namespace qv::render::taa
