// Screen-space ambient occlusion of the scene: after the main pass, an
// occlusion estimate from the resolved normals and view depth, a bilateral
// blur of it, and the colour target darkened by the result. Part of every
// scene from construction, off until switched on.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/tracked.hpp"
#include "scene/raster/gpu/scene_family.hpp"
#include "scene/raster/gpu/texture_helpers.hpp"
#include "render/screen_space/ssao_settings.hpp"

namespace qv::scene {

struct SsaoParameters {
    float radius = 1.0f;
    float intensity = 1.0f;
    float bias = 0.025f;
};

// The settings block the three passes read: the screen-space chain's.
using SsaoSettingsBlock = render::screen_space::SsaoSettings;

// proj_scale: half the height in pixels times the projection's y scale.
SsaoSettingsBlock ssao_settings_block(const SsaoParameters& p, std::uint32_t width, std::uint32_t height,
                                      float proj_y_scale) noexcept;
// Floors: radius 0.05, intensity and bias 0 (a NaN takes the floor).
SsaoParameters clamped_ssao_parameters(double radius, double intensity, double bias) noexcept;
// The 4 x 4 rotation noise: texel i holds cos and sin of 2i * pi / 16 mapped to bytes.
std::array<std::uint8_t, 64> ssao_noise_bytes() noexcept;

class SsaoFamily : public SceneFamily {
public:
    static Result<std::unique_ptr<SsaoFamily>> create(const gpu::Device& device, const gpu::Queue& queue,
                                                      std::uint32_t width, std::uint32_t height);

    std::string_view stats_name() const override { return "ssao"; }
    bool enabled() const override { return enabled_; }
    int draw_order() const override { return family_order::kSsao; }
    Result<void> post_pass(FrameContext& frame) override;

    void set_enabled(bool on) noexcept { enabled_ = on; }
    const SsaoParameters& parameters() const noexcept { return parameters_; }
    void set_parameters(const gpu::Queue& queue, const SsaoParameters& parameters);
    std::uint32_t width() const noexcept { return width_; }
    std::uint32_t height() const noexcept { return height_; }

private:
    SsaoFamily() = default;
    void write_settings(const gpu::Queue& queue, float proj_y_scale) const;

    bool enabled_ = false;
    SsaoParameters parameters_;
    std::uint32_t width_ = 0, height_ = 0;
    std::optional<Target> ao_, blurred_, noise_, color_input_;
    std::optional<gpu::resources::TrackedBuffer> settings_, blur_settings_, camera_;
    gpu::BindGroupLayout ssao_layout_, blur_layout_, composite_layout_;
    gpu::ComputePipeline ssao_pipeline_, blur_pipeline_, composite_pipeline_;
    std::string shader_label_;
};

}  // namespace qv::scene
