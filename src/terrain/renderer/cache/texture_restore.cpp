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
