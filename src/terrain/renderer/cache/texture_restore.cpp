#include "terrain/renderer/cache/texture_restore.hpp"

#include <string>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/fullscreen.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/textures.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "terrain/renderer/scene/targets.hpp"
#include "foundation/util/debug_text.hpp"

namespace qv::terrain::renderer {

namespace {

constexpr std::string_view kDepthRestorePath = "src/shaders/terrain/terrain_depth_restore.wgsl";

using RestoreBinding = gpu::render_graph::RendererGraphResource;

Result<const RestoreBinding*> restore_bound_resource(const gpu::render_graph::RendererGraphExecution& execution,
                                            std::string_view pass, gpu::render_graph::ResourceHandle handle,
                                            bool want_texture) {
    const auto found = execution.bindings().find(handle);
    const std::string quoted = foundation::util::debug_quote(pass);
    if (found == execution.bindings().end()) {
        return unexpected(Error::render("graph pass " + quoted + " requested unbound " +
                                        (want_texture ? "texture " : "buffer ") + handle.debug_text()));
    }
    const bool is_texture = std::holds_alternative<std::shared_ptr<gpu::resources::TrackedTexture>>(found->second);
    if (is_texture != want_texture) {
        return unexpected(Error::render("graph pass " + quoted + " requested " +
                                        (want_texture ? "texture " : "buffer ") + handle.debug_text() + ", but a " +
                                        (is_texture ? "texture" : "buffer") + " is bound"));
    }
    return &found->second;
}

bool is_restored_depth_format(WGPUTextureFormat format) {
    return format == WGPUTextureFormat_Depth32Float;
}

}  // namespace

std::optional<std::uint32_t> restorable_texel_bytes(WGPUTextureFormat format) noexcept {
    switch (format) {
        case WGPUTextureFormat_RGBA8Unorm:
        case WGPUTextureFormat_RGBA8UnormSrgb:
        case WGPUTextureFormat_BGRA8Unorm:
        case WGPUTextureFormat_R32Float:
        case WGPUTextureFormat_Depth32Float: return 4;
        case WGPUTextureFormat_RGBA16Float: return 8;
        case WGPUTextureFormat_RGBA32Float: return 16;
        default: return std::nullopt;
    }
}

Result<DepthRestorer> DepthRestorer::create(const gpu::Device& device) {
    auto layout = gpu::create_bind_group_layout(
        device, "terrain.cache.depth_restore.layout",
        {gpu::texture_layout_entry(0, WGPUShaderStage_Fragment, WGPUTextureSampleType_UnfilterableFloat,
                                   WGPUTextureViewDimension_2D)});
    QV_TRY(layout);
    auto pipeline_layout = gpu::create_pipeline_layout(device, "terrain.cache.depth_restore.pipeline_layout", {&*layout});
    QV_TRY(pipeline_layout);
    auto module = gpu::resources::shader_registry::create_library_module(device, "terrain.cache.depth_restore.shader",
                                                         {gpu::kFullscreenTrianglePath, kDepthRestorePath});
    QV_TRY(module);
    gpu::RenderPipelineSpec spec =
        gpu::fullscreen_pipeline("terrain.cache.depth_restore.pipeline", module->module, "restore_depth_fragment", {},
                                 std::move(*pipeline_layout));
    spec.depth_stencil = gpu::DepthStencilState{.format = WGPUTextureFormat_Depth32Float,
                                                .depth_write = true,
                                                .depth_compare = WGPUCompareFunction_Always};
    auto pipeline = gpu::resources::shader_registry::create_render_pipeline_scoped(device, spec);
    QV_TRY(pipeline);
    return DepthRestorer(std::move(*layout), std::move(*pipeline));
}

Result<void> DepthRestorer::restore(const gpu::Device& device, const gpu::Queue& queue,
                                    const gpu::resources::TrackedTexture& target, const RestoredImage& image) const {
    if (target.format() != WGPUTextureFormat_Depth32Float) {
        return unexpected(Error::invalid_argument("depth restore needs a Depth32Float target, not " +
                                                  format_debug_name(target.format())));
    }
    const WGPUTextureUsage source_usage =
        static_cast<WGPUTextureUsage>(WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding);
    auto source = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d_array("terrain.cache.depth_restore.source", image.width, image.height, image.layers,
                                      WGPUTextureFormat_R32Float, source_usage));
    QV_TRY(source);
    gpu::write_texture(queue, gpu::TextureRegion{.texture = source->texture()}, image.texels,
                       gpu::TexelLayout{.bytes_per_row = image.width * 4, .rows_per_image = image.height},
                       gpu::Extent3D{image.width, image.height, image.layers});

    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "terrain.cache.depth_restore");
    for (std::uint32_t layer = 0; layer < image.layers; ++layer) {
        auto source_view = source->create_view(gpu::view_2d("terrain.cache.depth_restore.source_layer", layer));
        QV_TRY(source_view);
        auto depth_view = target.create_view(gpu::view_2d("terrain.cache.depth_restore.target_layer", layer));
        QV_TRY(depth_view);
        auto group = gpu::create_bind_group(device, "terrain.cache.depth_restore.bind_group", layout_,
                                            {gpu::view_entry(0, *source_view)});
        QV_TRY(group);
        gpu::RenderPass pass = gpu::begin_render_pass(
            encoder, gpu::RenderPassSpec{.label = "terrain.cache.depth_restore.pass",
                                         .depth = gpu::DepthAttachment{.view = std::move(*depth_view)}});
        pass.set_viewport(0.0f, 0.0f, static_cast<float>(image.width), static_cast<float>(image.height));
        pass.set_pipeline(pipeline_);
        pass.set_bind_group(0, *group);
        pass.draw(3);
        pass.end();
    }
    auto commands = gpu::finish_commands(device, encoder);
    QV_TRY(commands);
    gpu::submit(queue, {&*commands});
    return {};
}

Result<std::shared_ptr<gpu::resources::TrackedTexture>> check_restore_target(
    const gpu::render_graph::RendererGraphExecution& execution, std::string_view pass, gpu::render_graph::ResourceHandle handle,
    std::uint32_t width, std::uint32_t height, std::uint32_t layers, WGPUTextureFormat format,
    std::uint64_t byte_count, bool have_depth) {
    auto bound = restore_bound_resource(execution, pass, handle, true);
    QV_TRY(bound);
    const auto& shared = std::get<std::shared_ptr<gpu::resources::TrackedTexture>>(**bound);
    const gpu::resources::TrackedTexture& texture = *shared;
    const std::string quoted = foundation::util::debug_quote(pass);
    if (format != texture.format()) {
        return unexpected(Error::invalid_data("graph pass " + quoted + " cannot restore texels stored as " +
                                              format_debug_name(format) + " into a " +
                                              format_debug_name(texture.format()) + " texture"));
    }
    const auto texel = restorable_texel_bytes(format);
    if (!texel) {
        return unexpected(Error::unsupported("graph pass " + quoted + " cannot restore " +
                                             format_debug_name(format) + " texels"));
    }
    const gpu::Extent3D& size = texture.size();
    if (width == 0 || height == 0 || layers == 0 || width > size.width || height > size.height ||
        layers > size.depth_or_layers) {
        return unexpected(Error::invalid_data(
            "graph pass " + quoted + " cannot restore " + std::to_string(width) + "x" + std::to_string(height) + "x" +
            std::to_string(layers) + " texels into a " + std::to_string(size.width) + "x" +
            std::to_string(size.height) + "x" + std::to_string(size.depth_or_layers) + " texture"));
    }
    const std::uint64_t expected = std::uint64_t{width} * height * layers * *texel;
    if (byte_count != expected) {
        return unexpected(Error::invalid_data("graph pass " + quoted + " restores " + std::to_string(byte_count) +
                                              " bytes where " + format_debug_name(format) + " texels need " +
                                              std::to_string(expected)));
    }
    if (is_restored_depth_format(format) && !have_depth) {
        return unexpected(Error::unsupported("graph pass " + quoted +
                                             " restores depth, which needs the depth restore pass"));
    }
    return shared;
}

Result<void> restore_texture(const gpu::render_graph::RendererGraphExecution& execution, const gpu::Device& device,
                             const gpu::Queue& queue, std::string_view pass, gpu::render_graph::ResourceHandle handle,
                             const RestoredImage& image, const DepthRestorer* depth) {
    auto target = check_restore_target(execution, pass, handle, image.width, image.height, image.layers, image.format,
                                       image.texels.size(), depth != nullptr);
    QV_TRY(target);
    const gpu::resources::TrackedTexture& texture = **target;
    if (is_restored_depth_format(image.format)) return depth->restore(device, queue, texture, image);
    const std::uint32_t texel = *restorable_texel_bytes(image.format);
    gpu::write_texture(queue, gpu::TextureRegion{.texture = texture.texture()}, image.texels,
                       gpu::TexelLayout{.bytes_per_row = image.width * texel, .rows_per_image = image.height},
                       gpu::Extent3D{image.width, image.height, image.layers});
    return {};
}

Result<void> restore_buffer(const gpu::render_graph::RendererGraphExecution& execution, const gpu::Queue& queue,
                            std::string_view pass, gpu::render_graph::ResourceHandle handle,
                            std::span<const std::uint8_t> bytes) {
    auto bound = restore_bound_resource(execution, pass, handle, false);
    QV_TRY(bound);
    const auto& buffer = *std::get<std::shared_ptr<gpu::resources::TrackedBuffer>>(**bound);
    if (bytes.size() > buffer.size() || bytes.size() % 4 != 0) {
        return unexpected(Error::invalid_data("graph pass " + foundation::util::debug_quote(pass) + " restores " +
                                              std::to_string(bytes.size()) + " bytes into a buffer of " +
                                              std::to_string(buffer.size())));
    }
    if (!bytes.empty()) gpu::write_buffer(queue, buffer.buffer(), 0, bytes);
    return {};
}

}  // namespace qv::terrain::renderer
