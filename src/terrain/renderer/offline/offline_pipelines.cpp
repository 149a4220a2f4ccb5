#include "terrain/renderer/offline/offline_pipelines.hpp"

#include <mutex>
#include <span>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/textures.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "shaders/library.hpp"
#include "terrain/renderer/base/try_assign.hpp"

namespace qv::terrain::renderer {

namespace {

constexpr WGPUShaderStage kOfflineStage = WGPUShaderStage_Compute;

WGPUBindGroupLayoutEntry offline_float_texture(std::uint32_t binding) {
    return gpu::texture_layout_entry(binding, kOfflineStage, WGPUTextureSampleType_UnfilterableFloat,
                                     WGPUTextureViewDimension_2D);
}
WGPUBindGroupLayoutEntry offline_image(std::uint32_t binding, WGPUTextureFormat format) {
    return gpu::storage_texture_layout_entry(binding, kOfflineStage, format, WGPUTextureViewDimension_2D);
}
WGPUBindGroupLayoutEntry offline_uniform(std::uint32_t binding) {
    return gpu::buffer_layout_entry(binding, kOfflineStage, WGPUBufferBindingType_Uniform);
}

std::array<std::uint8_t, 16> offline_block(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    std::array<std::uint8_t, 16> out{};
    const std::uint32_t values[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) out[static_cast<std::size_t>(i * 4 + k)] = static_cast<std::uint8_t>(values[i] >> (8 * k));
    return out;
}

}  // namespace

Result<OfflineComputeResources> create_offline_compute_resources(const gpu::Device& device) {
    struct Kernel {
        const char* name;
        std::string source;
        std::vector<WGPUBindGroupLayoutEntry> entries;
        gpu::BindGroupLayout* layout;
        gpu::ComputePipeline* pipeline;
    };
    OfflineComputeResources r;
    auto text = [](const char* file) {
        return std::string(shaders::required_text(std::string("src/shaders/terrain/offline/") + file));
    };
    Kernel kernels[] = {
        {"accumulate", text("accumulate.wgsl"),
         {offline_float_texture(0), offline_float_texture(1), offline_image(2, WGPUTextureFormat_RGBA32Float),
          offline_uniform(3)},
         &r.accumulate_layout, &r.accumulate},
        {"resolve", text("resolve.wgsl"),
         {offline_float_texture(0), offline_image(1, WGPUTextureFormat_RGBA16Float), offline_uniform(2)},
         &r.resolve_layout, &r.resolve},
        {"depth_extract", text("depth_extract.wgsl"),
         {offline_float_texture(0), offline_image(1, WGPUTextureFormat_R32Float), offline_uniform(2)},
         &r.depth_extract_layout, &r.depth_extract},
        {"depth_expand", text("depth_expand.wgsl"),
         {offline_float_texture(0), offline_image(1, WGPUTextureFormat_RGBA16Float), offline_uniform(2)},
         &r.depth_expand_layout, &r.depth_expand},
        {"luminance", text("luminance.wgsl"),
         {offline_float_texture(0), offline_image(1, WGPUTextureFormat_R32Float), offline_uniform(2)},
         &r.luminance_layout, &r.luminance},
        {"tonemap", shaders::with_determinism_include("src/shaders/terrain/offline/tonemap.wgsl"),
         {offline_float_texture(0), offline_image(1, WGPUTextureFormat_RGBA8Unorm), offline_uniform(2)},
         &r.tonemap_layout, &r.tonemap},
    };
    for (Kernel& k : kernels) {
        const std::string base = std::string("terrain.offline.") + k.name;
        const std::string pipeline_label = base + ".pipeline";
        QV_TRY_ASSIGN(module, gpu::resources::shader_registry::create_labeled_shader_module(device, pipeline_label, k.source));
        QV_TRY_ASSIGN(layout, gpu::create_bind_group_layout(device, base + ".bind_group_layout",
                                                            std::span<const WGPUBindGroupLayoutEntry>(k.entries)));
        QV_TRY_ASSIGN(pipeline_layout, gpu::create_pipeline_layout(device, pipeline_label + ".layout", {&layout}));
        QV_TRY_ASSIGN(pipeline, gpu::resources::shader_registry::create_compute_pipeline_scoped(
                                    device, {pipeline_label, std::move(pipeline_layout), {module.module, "main"}}));
        *k.layout = std::move(layout);
        *k.pipeline = std::move(pipeline);
    }
    return r;
}

Result<void> ensure_offline_compute_resources(TerrainScene& scene) {
    std::lock_guard lock(scene.offline_kernels_mutex);
    if (scene.offline.accumulate) return {};
    QV_TRY_ASSIGN(made, create_offline_compute_resources(scene.device()));
    scene.offline = std::move(made);
    return {};
}

Result<OwnedTexture> create_offline_output_texture(const gpu::Device& device, const std::string& label,
                                                   std::uint32_t width, std::uint32_t height, WGPUTextureFormat format,
                                                   WGPUTextureUsage usage) {
    QV_TRY_ASSIGN(texture, gpu::resources::tracked_create_texture(device, gpu::texture_2d(label, width, height, format, usage)));
    gpu::TextureView view = texture.create_view();
    return OwnedTexture{std::move(texture), std::move(view)};
}

Result<AccumulationBuffer> AccumulationBuffer::create(const gpu::Device& device, std::uint32_t width,
                                                      std::uint32_t height) {
    constexpr WGPUTextureUsage usage = WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst |
                                       WGPUTextureUsage_TextureBinding | WGPUTextureUsage_StorageBinding |
                                       WGPUTextureUsage_RenderAttachment;
    QV_TRY_ASSIGN(a, create_offline_output_texture(device, "terrain.accumulation.texture_a", width, height,
                                                   WGPUTextureFormat_RGBA32Float, usage));
    QV_TRY_ASSIGN(b, create_offline_output_texture(device, "terrain.accumulation.texture_b", width, height,
                                                   WGPUTextureFormat_RGBA32Float, usage));
    return AccumulationBuffer{{std::move(a), std::move(b)}, 0, 0, width, height};
}

Result<gpu::resources::TrackedBuffer> offline_uniform_buffer(const gpu::Device& device, const std::string& label,
                                                        std::span<const std::uint8_t> bytes) {
    return gpu::resources::tracked_create_buffer_init(device, {label, bytes, WGPUBufferUsage_Uniform});
}

Result<void> dispatch_offline_accumulation_pass(const TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                                const gpu::TextureView& sample, AccumulationBuffer& buffer,
                                                std::uint32_t sample_index) {
    const auto block = offline_block(sample_index, buffer.width, buffer.height, 0);
    QV_TRY_ASSIGN(uniforms, offline_uniform_buffer(scene.device(), "terrain.offline.accumulate.uniforms", block));
    const std::uint32_t next = 1 - buffer.current;
    QV_TRY_ASSIGN(group, gpu::create_bind_group(scene.device(), "terrain.offline.accumulate.bind_group",
                                                scene.offline.accumulate_layout,
                                                {gpu::view_entry(0, sample), gpu::view_entry(1, buffer.sum_view()),
                                                 gpu::view_entry(2, buffer.textures[next].view),
                                                 gpu::buffer_entry(3, uniforms.buffer())}));
    {
        gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "terrain.offline.accumulate.pass");
        gpu::resources::shader_registry::record_shader_use("terrain.offline.accumulate.pipeline");
        pass.set_pipeline(scene.offline.accumulate);
        pass.set_bind_group(0, group);
        pass.dispatch(gpu::workgroups_for(buffer.width, 8), gpu::workgroups_for(buffer.height, 8), 1);
    }
    buffer.current = next;
    ++buffer.sample_count;
    return {};
}

Result<void> dispatch_offline_depth_copy_pass(const TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                              const gpu::TextureView& source, const gpu::TextureView& destination,
                                              std::uint32_t width, std::uint32_t height,
                                              const gpu::BindGroupLayout& layout, const gpu::ComputePipeline& pipeline,
                                              const std::string& label_prefix) {
    const auto block = offline_block(width, height, 0, 0);
    QV_TRY_ASSIGN(uniforms, offline_uniform_buffer(scene.device(), label_prefix + ".uniforms", block));
    QV_TRY_ASSIGN(group, gpu::create_bind_group(scene.device(), label_prefix + ".bind_group", layout,
                                                {gpu::view_entry(0, source), gpu::view_entry(1, destination),
                                                 gpu::buffer_entry(2, uniforms.buffer())}));
    gpu::ComputePass pass = gpu::begin_compute_pass(encoder, label_prefix + ".pass");
    gpu::resources::shader_registry::record_shader_use(label_prefix + ".pipeline");
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, group);
    pass.dispatch(gpu::workgroups_for(width, 8), gpu::workgroups_for(height, 8), 1);
    return {};
}

Result<void> dispatch_offline_resolve_pass(const TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                           const AccumulationBuffer& buffer, const gpu::TextureView& output,
                                           std::uint32_t sample_count, bool renormalize) {
    const auto block = offline_block(buffer.width, buffer.height, sample_count == 0 ? 1 : sample_count, renormalize ? 1 : 0);
    QV_TRY_ASSIGN(uniforms, offline_uniform_buffer(scene.device(), "terrain.offline.resolve.uniforms", block));
    QV_TRY_ASSIGN(group, gpu::create_bind_group(scene.device(), "terrain.offline.resolve.bind_group",
                                                scene.offline.resolve_layout,
                                                {gpu::view_entry(0, buffer.sum_view()), gpu::view_entry(1, output),
                                                 gpu::buffer_entry(2, uniforms.buffer())}));
    gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "terrain.offline.resolve.pass");
    gpu::resources::shader_registry::record_shader_use("terrain.offline.resolve.pipeline");
    pass.set_pipeline(scene.offline.resolve);
    pass.set_bind_group(0, group);
    pass.dispatch(gpu::workgroups_for(buffer.width, 8), gpu::workgroups_for(buffer.height, 8), 1);
    return {};
}

}  // namespace qv::terrain::renderer
