// The full-screen overlay compositor: over an already rendered colour
// target it blends, in one pass, a draped overlay image (RGBA8, sRGB), an
// altitude ramp computed from a height texture and anti-aliased contour
// lines from the same heights. The owner edits the uniform block, writes it
// and draws inside its own colour pass.
#pragma once

#include <cstddef>
#include <optional>

#include "foundation/core/error.hpp"
#include "foundation/math/matrix.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/shader_registry.hpp"

namespace qv::render::overlay {

// The uniform block (176 bytes), as constructed. Contour and halo lines are
// black by default.
struct OverlayUniforms {
    foundation::math::Mat4 view_proj = foundation::math::Mat4::identity();
    float overlay_params[4] = {0, 1, 0, 0.35f};  // overlay on, overlay alpha, ramp on, ramp alpha
    float overlay_uv[4] = {0, 0, 1, 1};          // offset xy, scale zw
    float contour_params[4] = {0, 0.1f, 1, 0};   // contours on, interval, thickness multiplier, -
    float contour_color[4] = {0, 0, 0, 0.75f};
    float depth_params[4] = {0, 0.001f, 1, 0};   // depth test on, depth bias, -, -
    float halo_params[4] = {0, 2, 1, 0};         // halo on, width in overlay texels, -, -
    float halo_color[4] = {0, 0, 0, 0.5f};
};
static_assert(sizeof(OverlayUniforms) == 176);
static_assert(offsetof(OverlayUniforms, overlay_params) == 64);

class OverlayRenderer {
public:
    // `height_filterable` says whether the height texture the owner will
    // bind can be filtered (a float32 texture often cannot): the layout and
    // the height sampler follow it. Until rebinding, the overlay image, the
    // heights and the depth read as 1 x 1 transparent black placeholders.
    static Result<OverlayRenderer> create(const gpu::Device& device, WGPUTextureFormat target_format,
                                          bool height_filterable);

    OverlayUniforms& uniforms() noexcept { return uniforms_; }
    void write_uniforms(const gpu::Queue& queue) const;

    // Stores the overlay image (replacing an earlier one); bound at the next
    // recreate_bind_group.
    void set_overlay_texture(gpu::Texture texture, gpu::TextureView view);

    // Rebuilds the group: the given overlay view, else the stored overlay,
    // else a placeholder; the given height view or a placeholder; the given
    // page table or a placeholder. A refused placeholder keeps the old group.
    Result<void> recreate_bind_group(const gpu::Device& device, const gpu::TextureView* overlay_view = nullptr,
                                     const gpu::TextureView* height_view = nullptr,
                                     const gpu::Buffer* page_table = nullptr);

    // Draws the full-screen triangle unless overlay, ramp and contours are
    // all off.
    void render(gpu::RenderPass& pass) const;

    // For an owner that applies the same block and image with a program of
    // its own: the uniform buffer, the stored overlay image (the 1 x 1
    // transparent placeholder while none is stored) and its sampler.
    const gpu::Buffer& uniform_buffer() const noexcept { return uniform_buffer_; }
    const gpu::TextureView& overlay_view() const noexcept { return overlay_view_ ? *overlay_view_ : dummy_view_; }
    const gpu::Sampler& overlay_sampler() const noexcept { return overlay_sampler_; }

private:
    OverlayRenderer() = default;

    gpu::Buffer uniform_buffer_;  // "overlay_uniforms"
    gpu::BindGroupLayout layout_;
    gpu::Sampler overlay_sampler_, height_sampler_, depth_sampler_;
    gpu::Texture dummy_;
    gpu::TextureView dummy_view_;
    gpu::Buffer dummy_page_table_;
    gpu::BindGroup bind_group_;
    gpu::resources::shader_registry::LabeledShaderModule shader_;
    gpu::RenderPipeline pipeline_;
    OverlayUniforms uniforms_;
    std::optional<gpu::Texture> overlay_texture_;
    std::optional<gpu::TextureView> overlay_view_;
};

}  // namespace qv::render::overlay
