// Owns the screen-space effect chains that run after a scene has been
// rasterised into the G-buffer, together with that G-buffer and the depth
// pyramid they read. Effects run in the order in which they were enabled;
// a renderer is made on its effect's first enabling and kept when the
// effect is disabled, so enabling it again resumes with its history.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "render/screen_space/camera_params.hpp"
#include "render/screen_space/gbuffer.hpp"
#include "render/screen_space/hzb_pyramid.hpp"
#include "render/screen_space/ssao_renderer.hpp"
#include "render/screen_space/ssgi_renderer.hpp"
#include "render/screen_space/ssr_renderer.hpp"
#include "repro/timing/gpu_timing.hpp"

namespace qv::render::screen_space {

enum class ScreenSpaceEffect : std::uint8_t { SSAO = 0, SSGI = 1, SSR = 2 };

std::string_view debug_text(ScreenSpaceEffect effect) noexcept;

// Gate and tracing parameters of the reflection chain, set by the owner.
struct SsrParams {
    std::uint32_t max_steps = 64;
    float thickness = 0.05f;
    bool enabled = false;
};

// Targets made for a new viewport size, installed by commit_resize.
struct PreparedScreenSpaceTargets {
    GBuffer gbuffer;
    std::optional<PreparedHzbTargets> pyramid;
    std::optional<SsaoTargets> ssao;
    std::optional<SsgiTargets> ssgi;
    std::optional<SsrTargets> ssr;
    std::uint32_t width;
    std::uint32_t height;
};

class ScreenSpaceEffectsManager {
public:
    static Result<ScreenSpaceEffectsManager> create(const gpu::Device& device, std::uint32_t width,
                                                    std::uint32_t height);

    // Appends the effect unless it is listed and makes its renderer on
    // first use; a creation error is returned and the effect stays listed
    // without a renderer (execute passes over it).
    Result<void> enable_effect(const gpu::Device& device, ScreenSpaceEffect effect);
    // Unlists the effect; its renderer and history stay.
    void disable_effect(ScreenSpaceEffect effect);

    // Records the enabled chains in list order; the first error ends the
    // recording. The owner builds the pyramid and updates the camera first.
    // The reflection chain runs only while its parameters say enabled; a
    // statistics record has its counters cleared and copied for read-back.
    // With `timing` each chain runs inside its GPU timing scope ("p5.ssao",
    // "p5.ssgi", "p5.ssr").
    Result<void> execute(const gpu::Device& device, const gpu::CommandEncoder& encoder, SsrStats* stats = nullptr,
                         repro::timing::GpuTimingManager* timing = nullptr);
    // The same into an encoder of its own, submitted without waiting; on an
    // error nothing is submitted.
    Result<void> execute_and_submit(const gpu::Device& device, const gpu::Queue& queue,
                                    std::string_view encoder_label);

    // Records the pyramid build from the owner's depth. A failed build is
    // recorded as a degradation; the pyramid keeps its contents. The GI
    // chain compares the pyramid with linear view depths, so an owner that
    // runs it builds the pyramid from the G-buffer's linear depth.
    void build_hzb(const gpu::Device& device, const gpu::CommandEncoder& encoder, const gpu::TextureView& depth_view);

    // Writes the camera into every chain. AO history restarts only when the
    // camera differs from the last one written, so a still camera
    // accumulates.
    void update_camera(const gpu::Queue& queue, const CameraParams& camera);
    void set_gi_seed(const gpu::Queue& queue, std::uint32_t seed);
    // Applies a change to the AO settings and writes them; the history
    // restarts when the technique changed.
    void update_ssao_settings(const gpu::Queue& queue, const std::function<void(SsaoSettings&)>& change);
    void set_ssao_bias(const gpu::Queue& queue, float bias);
    // Applies a change to the GI settings and writes them; the resolution
    // mode and the seed stay the renderer's whatever the change did.
    void update_ssgi_settings(const gpu::Queue& queue, const std::function<void(SsgiSettings&)>& change);
    void set_ssgi_composite_intensity(const gpu::Queue& queue, float intensity);
    // Switches GI between the viewport size and half of it.
    Result<void> set_ssgi_half_res_with_queue(const gpu::Device& device, const gpu::Queue& queue, bool half);
    // Replaces the GI environment with a cube view of a six-layer texture.
    Result<void> set_ssgi_env(const gpu::Device& device, const gpu::Texture& cube);
    // The same for the reflections; announces itself on standard output.
    Result<void> set_ssr_env(const gpu::Device& device, const gpu::Texture& cube);
    // Takes the owner's reflection parameters and, with the reflection
    // chain made, writes the matching march settings: its steps and
    // thickness, a reach of 32, an intensity of 5 and the inverse viewport.
    // A chain made later while they are open starts with them.
    void set_ssr_params(const gpu::Queue& queue, const SsrParams& params);

    // Makes every size-dependent target for the new size, or returns the
    // first error having changed nothing.
    Result<PreparedScreenSpaceTargets> prepare_resize(const gpu::Device& device, std::uint32_t width,
                                                      std::uint32_t height) const;
    void commit_resize(const gpu::Queue& queue, PreparedScreenSpaceTargets prepared);
    // Restarts the history of every chain made, at the same size: for an
    // owner whose camera frame jumped, where last frame's pixels no longer
    // match this frame's.
    void invalidate_histories() noexcept;

    const std::vector<ScreenSpaceEffect>& enabled_effects() const noexcept { return enabled_; }
    const GBuffer& gbuffer() const noexcept { return *gbuffer_; }
    const HzbPyramid* pyramid() const noexcept { return pyramid_ ? &*pyramid_ : nullptr; }
    SsaoRenderer* ssao() noexcept { return ssao_ ? &*ssao_ : nullptr; }
    const SsaoRenderer* ssao() const noexcept { return ssao_ ? &*ssao_ : nullptr; }
    SsgiRenderer* ssgi() noexcept { return ssgi_ ? &*ssgi_ : nullptr; }
    const SsgiRenderer* ssgi() const noexcept { return ssgi_ ? &*ssgi_ : nullptr; }
    SsrRenderer* ssr() noexcept { return ssr_ ? &*ssr_ : nullptr; }
    const SsrRenderer* ssr() const noexcept { return ssr_ ? &*ssr_ : nullptr; }
    SsrParams& ssr_params() noexcept { return ssr_params_; }
    float hzb_build_ms() const noexcept { return hzb_build_ms_; }
    // The camera update_camera wrote last (none before the first).
    const std::optional<CameraParams>& last_camera() const noexcept { return last_camera_; }

private:
    ScreenSpaceEffectsManager(GBuffer gbuffer, std::optional<HzbPyramid> pyramid);

    std::vector<ScreenSpaceEffect> enabled_;
    // Always set; optional only because a G-buffer has no empty state.
    std::optional<GBuffer> gbuffer_;
    std::optional<SsaoRenderer> ssao_;
    std::optional<SsgiRenderer> ssgi_;
    std::optional<SsrRenderer> ssr_;
    std::optional<HzbPyramid> pyramid_;
    SsrParams ssr_params_;
    float hzb_build_ms_ = 0.0f;
    std::optional<CameraParams> last_camera_;
};

}  // namespace qv::render::screen_space
