// Screen-space text and labels drawn over a finished colour target: one
// quad per glyph, covered by a signed distance from a glyph atlas the owner
// baked or loaded (MSDF or single-channel SDF). The owner lays the glyphs
// out, uploads them as instances and draws inside its own colour pass.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/shader_registry.hpp"

namespace qv::render::overlay {

// The uniform block, written whole by write_uniforms.
struct TextOverlayUniforms {
    float resolution[2] = {1.0f, 1.0f};  // target size in pixels
    float alpha = 1.0f;                  // global opacity
    float enabled = 0.0f;                // draws when >= 0.5
    float channels = 3.0f;               // 3: MSDF, 1: SDF
    float smoothing = 1.0f;              // edge smoothing in pixels
};
static_assert(sizeof(TextOverlayUniforms) == 24);

// One glyph quad. Pixels are y-down from the target's top-left corner.
struct TextInstance {
    float rect_min[2];
    float rect_max[2];
    float uv_min[2];  // atlas coordinate at rect_min
    float uv_max[2];  // atlas coordinate at rect_max
    float color[4];
    float halo_color[4];
    float halo_width;  // in edge widths; 0: no halo
    float rotation;    // radians about the quad's centre
};
static_assert(sizeof(TextInstance) == 72);

class TextOverlayRenderer {
public:
    // Everything but the atlas: until one is bound the 1 x 1 placeholder
    // is read (transparent black, so nothing shows).
    static Result<TextOverlayRenderer> create(const gpu::Device& device, WGPUTextureFormat target_format);

    TextOverlayUniforms& uniforms() noexcept { return uniforms_; }
    void write_uniforms(const gpu::Queue& queue) const;

    // Stored for later rebinds; takes effect at recreate_bind_group.
    void set_atlas_view(gpu::TextureView view) { atlas_view_ = std::move(view); }
    // Binds `atlas`, else the stored atlas, else a fresh 1 x 1 placeholder.
    // A refused placeholder keeps the old bind group.
    Result<void> recreate_bind_group(const gpu::Device& device, const gpu::TextureView* atlas = nullptr);

    // Zero instances keep the old buffer and draw nothing. A refused buffer
    // is returned and nothing is drawn until an upload succeeds: the count
    // must never outrun the buffer it is drawn from.
    Result<void> upload_instances(const gpu::Device& device, std::span<const TextInstance> instances);
    std::uint32_t instance_count() const noexcept { return count_; }

    // Draws the instances, unless disabled or there are none.
    void render(gpu::RenderPass& pass) const;

private:
    TextOverlayRenderer() = default;

    gpu::Buffer uniform_buffer_;  // "text_overlay_uniforms"
    gpu::BindGroupLayout layout_;
    gpu::resources::shader_registry::LabeledShaderModule shader_;
    gpu::RenderPipeline pipeline_;
    gpu::BindGroup bind_group_;
    gpu::Sampler sampler_;
    gpu::Texture dummy_atlas_;
    gpu::TextureView dummy_view_;
    gpu::Buffer quad_;
    gpu::Buffer instances_;
    TextOverlayUniforms uniforms_;
    std::optional<gpu::TextureView> atlas_view_;
    std::uint32_t count_ = 0;
};

}  // namespace qv::render::overlay
