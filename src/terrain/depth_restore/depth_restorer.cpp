#include "terrain/depth_restore/depth_restorer.hpp"

#include <string>
#include <string_view>

#include "gpu/readback/texture_formats.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/fullscreen.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/textures.hpp"

namespace qv::terrain::depth_restore {

namespace {

constexpr std::string_view kDepthRestorePath = "src/shaders/terrain/terrain_depth_restore.wgsl";

}  // namespace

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
                                                  gpu::readback::texture_format_name(target.format())));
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

}  // namespace qv::terrain::depth_restore
