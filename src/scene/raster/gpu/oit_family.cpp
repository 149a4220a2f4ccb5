/*
 * Composes a layer of translucent triangles over the scene's colour target once the main pass is
 * done. create sizes the renderer and a background texture to the scene, set_surfaces replaces the
 * vertex buffer, and post_pass accumulates the triangles, copies the frame and blends the layer
 * back into it.
 */
#include "scene/raster/gpu/oit_family.hpp"

#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/textures.hpp"
#include "scene/raster/gpu/scene.hpp"
#include "repro/timing/one_shot.hpp"

namespace qv::scene {

namespace {
constexpr const char* kOitScope = "scene.dual_source_oit";
}

Result<std::unique_ptr<OitFamily>> OitFamily::create(const Scene& scene, const gpu::Device& device,
                                                     render::oit::OitMode mode, render::oit::OitQuality quality) {
    auto renderer = render::screen_space::DualSourceOitRenderer::create(device, scene.width(), scene.height(), kColorFormat);
    if (!renderer) return unexpected(renderer.error());
    renderer->settings().enable(mode, quality);
    // The frame is display-ready when the layer is composed over it.
    renderer->settings().set_output_mapping(0, 0.0f, 1.0f);
    std::unique_ptr<OitFamily> f(new OitFamily(std::move(*renderer)));
    // Filled by a copy in post_pass and then sampled by compose, hence the two usages. A texture
    // copy needs matching formats, so it is made in the colour target's format.
    auto background = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("scene_oit_background", scene.width(), scene.height(), kColorFormat,
                                WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding));
    if (!background) return unexpected(background.error());
    f->background_ = Target{std::move(*background), {}};
    f->background_->view = f->background_->texture.create_view();
    return f;
}

Result<void> OitFamily::set_surfaces(const gpu::Device& device, std::span<const render::screen_space::OitVertex> vertices) {
    if (vertices.empty()) {
        vertices_.reset();
        vertex_count_ = 0;
        return {};
    }
    auto buffer = gpu::resources::tracked_create_buffer_init(
        device, {"scene_oit_surfaces", gpu::bytes_of(vertices), WGPUBufferUsage_Vertex});
    // On failure the earlier buffer and count both stay, so the previous surfaces go on being
    // drawn.
    if (!buffer) return unexpected(buffer.error());
    vertices_ = std::move(*buffer);
    vertex_count_ = static_cast<std::uint32_t>(vertices.size());
    return {};
}

Result<void> OitFamily::post_pass(FrameContext& frame) {
    // A count above zero means that vertices_ holds a buffer, because set_surfaces changes the two
    // together. The dereference below relies on this check.
    if (vertex_count_ == 0 || !renderer_.settings().enabled() ||
        renderer_.settings().effective_mode() == render::oit::OitMode::Disabled) {
        return {};
    }
    const Scene& scene = frame.scene;
    renderer_.upload_uniforms(frame.queue);
    auto scope = frame.timer.begin(frame.encoder, kOitScope);
    renderer_.accumulate(frame.encoder, vertices_->buffer(), vertex_count_);
    // compose reads the frame while it writes to the colour target, and WebGPU does not let one
    // pass sample the texture it renders to. The copy supplies the frame as it was before
    // composing.
    gpu::copy_texture_to_texture(frame.encoder, {scene.color_target().texture.texture()},
                                 {background_->texture.texture()}, {scene.width(), scene.height(), 1});
    QV_TRY(renderer_.compose(frame.device, frame.encoder, background_->view, scene.color_target().view));
    frame.timer.end(frame.encoder, std::move(scope), 2);
    return {};
}

}  // namespace qv::scene
