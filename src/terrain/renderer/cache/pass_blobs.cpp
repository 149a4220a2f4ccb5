#include "terrain/renderer/cache/pass_blobs.hpp"

#include <memory>
#include <string>

#include "render/frames/frame_files.hpp"
#include "terrain/cache/depth_rle.hpp"
#include "terrain/renderer/scene/targets.hpp"

namespace qv::terrain::renderer {

namespace {

using terrain::cache::BlobDescriptor;
using terrain::cache::BlobKind;

Result<BlobDescriptor> blob_color_descriptor(const TerrainPassShapes& shapes, bool output) {
    const auto kind = color_blob_kind(shapes.color_format);
    if (!kind) {
        return unexpected(Error::unsupported("native terrain cache cannot store " +
                                             format_debug_name(shapes.color_format) + " images"));
    }
    return output ? BlobDescriptor{*kind, shapes.output_width, shapes.output_height, 1}
                  : BlobDescriptor{*kind, shapes.beauty_width, shapes.beauty_height, 1};
}

BlobDescriptor blob_shadow_descriptor(const TerrainPassShapes& shapes) {
    return {BlobKind::ShadowDepth32, shapes.shadow_size, shapes.shadow_size,
            shapes.shadows_enabled ? shapes.shadow_layers : 0};
}

}  // namespace

std::optional<BlobKind> color_blob_kind(WGPUTextureFormat format) noexcept {
    switch (format) {
        case WGPUTextureFormat_RGBA8Unorm:
        case WGPUTextureFormat_RGBA8UnormSrgb: return BlobKind::Rgba8;
        case WGPUTextureFormat_RGBA16Float: return BlobKind::Rgba16Float;
        default: return std::nullopt;
    }
}

Result<terrain::cache::Bytes> capture_prepared_blob(std::span<const std::uint8_t> prepared_uniforms) {
    return terrain::cache::encode_blob({BlobKind::Prepared, static_cast<std::uint32_t>(prepared_uniforms.size()), 1, 1},
                                      prepared_uniforms);
}

Result<void> restore_prepared_blob(const gpu::render_graph::RendererGraphExecution& execution, const gpu::Queue& queue,
                                   std::string_view pass, gpu::render_graph::ResourceHandle uniforms,
                                   terrain::cache::ByteView blob, const TerrainPassShapes& shapes) {
    auto payload = terrain::cache::require_blob(blob, {BlobKind::Prepared, shapes.uniform_bytes, 1, 1});
    QV_TRY(payload);
    return restore_buffer(execution, queue, pass, uniforms, *payload);
}

Result<terrain::cache::Bytes> capture_shadow_blob(gpu::render_graph::RendererGraphExecution& execution,
                                                 gpu::render_graph::ResourceHandle depth_array,
                                                 const TerrainPassShapes& shapes) {
    const BlobDescriptor descriptor = blob_shadow_descriptor(shapes);
    if (!shapes.shadows_enabled) return terrain::cache::encode_blob(descriptor, {});
    auto depth = execution.read_texture_tight(depth_array, shapes.shadow_size, shapes.shadow_size, shapes.shadow_layers,
                                              WGPUTextureAspect_DepthOnly);
    QV_TRY(depth);
    auto runs = terrain::cache::encode_depth_rle(*depth);
    QV_TRY(runs);
    return terrain::cache::encode_blob(descriptor, *runs);
}

Result<void> restore_shadow_blob(const gpu::render_graph::RendererGraphExecution& execution, const gpu::Device& device,
                                 const gpu::Queue& queue, std::string_view pass,
                                 gpu::render_graph::ResourceHandle depth_array, terrain::cache::ByteView blob,
                                 const TerrainPassShapes& shapes, const DepthRestorer* depth) {
    const BlobDescriptor descriptor = blob_shadow_descriptor(shapes);
    auto payload = terrain::cache::require_blob(blob, descriptor);
    QV_TRY(payload);
    if (descriptor.c == 0) return {};
    const std::uint64_t bytes = std::uint64_t{shapes.shadow_size} * shapes.shadow_size * shapes.shadow_layers * 4;
    auto words = terrain::cache::decode_depth_rle(*payload, bytes);
    QV_TRY(words);
    return restore_texture(execution, device, queue, pass, depth_array,
                           RestoredImage{*words, shapes.shadow_size, shapes.shadow_size, shapes.shadow_layers,
                                         WGPUTextureFormat_Depth32Float},
                           depth);
}

Result<std::optional<CheckedShadowBlob>> check_shadow_blob(const gpu::render_graph::RendererGraphExecution& execution,
                                                           std::string_view pass,
                                                           gpu::render_graph::ResourceHandle depth_array,
                                                           terrain::cache::Bytes&& blob,
                                                           const TerrainPassShapes& shapes) {
    const BlobDescriptor descriptor = blob_shadow_descriptor(shapes);
    auto payload = terrain::cache::require_blob(blob, descriptor);
    QV_TRY(payload);
    if (descriptor.c == 0) return std::optional<CheckedShadowBlob>();
    const std::uint64_t bytes = std::uint64_t{shapes.shadow_size} * shapes.shadow_size * shapes.shadow_layers * 4;
    QV_TRY(terrain::cache::check_depth_rle(*payload, bytes));
    auto target = check_restore_target(execution, pass, depth_array, shapes.shadow_size, shapes.shadow_size,
                                       shapes.shadow_layers, WGPUTextureFormat_Depth32Float, bytes, true);
    QV_TRY(target);
    const std::size_t runs_offset = static_cast<std::size_t>(payload->data() - blob.data());
    return std::optional(CheckedShadowBlob{std::move(*target), std::move(blob), runs_offset, shapes.shadow_size,
                                           shapes.shadow_layers});
}

Result<void> write_shadow_blob(const CheckedShadowBlob& checked, const gpu::Device& device, const gpu::Queue& queue,
                               const DepthRestorer& depth) {
    const std::size_t bytes = std::size_t{checked.size} * checked.size * checked.layers * 4;
    // Every word is written by the decode: no need to clear them first.
    const auto words = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
    terrain::cache::decode_checked_depth_rle(terrain::cache::ByteView(checked.blob).subspan(checked.runs_offset),
                                            std::span<std::uint8_t>(words.get(), bytes));
    return depth.restore(device, queue, *checked.target,
                         RestoredImage{std::span<const std::uint8_t>(words.get(), bytes), checked.size, checked.size,
                                       checked.layers, WGPUTextureFormat_Depth32Float});
}

Result<terrain::cache::Bytes> capture_color_blob(gpu::render_graph::RendererGraphExecution& execution,
                                                gpu::render_graph::ResourceHandle image, const TerrainPassShapes& shapes,
                                                bool output) {
    auto descriptor = blob_color_descriptor(shapes, output);
    QV_TRY(descriptor);
    auto texels = execution.read_texture_tight(image, descriptor->a, descriptor->b, 1, WGPUTextureAspect_All);
    QV_TRY(texels);
    return terrain::cache::encode_blob(*descriptor, *texels);
}

Result<void> restore_color_blob(const gpu::render_graph::RendererGraphExecution& execution, const gpu::Device& device,
                                const gpu::Queue& queue, std::string_view pass, gpu::render_graph::ResourceHandle image,
                                terrain::cache::ByteView blob, const TerrainPassShapes& shapes, bool output,
                                const DepthRestorer* depth) {
    auto descriptor = blob_color_descriptor(shapes, output);
    QV_TRY(descriptor);
    auto payload = terrain::cache::require_blob(blob, *descriptor);
    QV_TRY(payload);
    return restore_texture(execution, device, queue, pass, image,
                           RestoredImage{*payload, descriptor->a, descriptor->b, 1, shapes.color_format}, depth);
}

Result<render::frames::HostTexels> color_blob_texels(terrain::cache::Bytes&& blob, const TerrainPassShapes& shapes,
                                             bool output) {
    auto descriptor = blob_color_descriptor(shapes, output);
    QV_TRY(descriptor);
    auto payload = terrain::cache::require_blob(blob, *descriptor);
    QV_TRY(payload);
    const std::size_t offset = static_cast<std::size_t>(payload->data() - blob.data());
    const std::size_t size = payload->size();
    return render::frames::HostTexels{std::make_shared<const terrain::cache::Bytes>(std::move(blob)), offset, size};
}

std::shared_ptr<const formats::files::EncodedPng> color_blob_png(terrain::cache::ByteView blob,
                                                          const TerrainPassShapes& shapes, bool output) {
    auto descriptor = blob_color_descriptor(shapes, output);
    if (!descriptor || descriptor->kind != BlobKind::Rgba8) return nullptr;
    auto payload = terrain::cache::require_blob(blob, *descriptor);
    if (!payload) return nullptr;
    auto png = formats::files::encode_png_rgba8(*payload, descriptor->a, descriptor->b, render::frames::frame_png_settings(true));
    if (!png) return nullptr;
    return std::make_shared<const formats::files::EncodedPng>(std::move(*png));
}

}  // namespace qv::terrain::renderer
