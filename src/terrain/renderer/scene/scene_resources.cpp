#include "terrain/renderer/scene/scene_resources.hpp"
#include "terrain/renderer/base/try_assign.hpp"

#include <cstring>
#include <vector>

#include "gpu/context/deterministic_filters.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/resources/tracked.hpp"

namespace qv::terrain::renderer {

Result<SharedBuffer> buffer_with(const gpu::Device& device, std::string label, std::span<const std::uint8_t> bytes,
                                 WGPUBufferUsage usage) {
    QV_TRY_ASSIGN(buffer, gpu::resources::tracked_create_buffer_init(device, {std::move(label), bytes, usage}));
    return share(std::move(buffer));
}

Result<SharedBuffer> empty_buffer(const gpu::Device& device, std::string label, std::uint64_t size,
                                  WGPUBufferUsage usage) {
    QV_TRY_ASSIGN(buffer, gpu::resources::tracked_create_buffer(device, {std::move(label), size, usage, false}));
    return share(std::move(buffer));
}

Result<ViewedTexture> small_texture(const gpu::Device& device, const gpu::Queue& queue, gpu::TextureSpec spec,
                                    std::span<const std::uint8_t> texel, std::string view_label) {
    QV_TRY_ASSIGN(texture, gpu::resources::tracked_create_texture(device, spec));
    if (!texel.empty()) {
        const std::uint64_t texels = std::uint64_t{spec.size.width} * spec.size.height * spec.size.depth_or_layers;
        std::vector<std::uint8_t> bytes;
        bytes.reserve(texels * texel.size());
        for (std::uint64_t i = 0; i < texels; ++i) bytes.insert(bytes.end(), texel.begin(), texel.end());
        gpu::write_texture(queue, {.texture = texture.texture()}, bytes,
                           {.bytes_per_row = static_cast<std::uint32_t>(spec.size.width * texel.size()),
                            .rows_per_image = spec.size.height},
                           spec.size);
    }
    gpu::TextureView view;
    if (view_label.empty()) {
        view = texture.create_view();
    } else {
        QV_TRY_ASSIGN(named, texture.create_view(gpu::TextureViewSpec{.label = std::move(view_label)}));
        view = std::move(named);
    }
    return ViewedTexture{share(std::move(texture)), std::move(view)};
}

std::array<std::uint8_t, 4> rgba8(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) { return {r, g, b, a}; }

std::array<std::uint8_t, 4> f32_bytes(float value) {
    std::array<std::uint8_t, 4> out;
    std::memcpy(out.data(), &value, 4);
    return out;
}

Result<gpu::Sampler> switched_sampler(const gpu::Device& device, gpu::SamplerSpec spec) {
    return gpu::create_sampler(device, gpu::context::deterministic_sampler(std::move(spec)));
}

gpu::SamplerSpec linear_spec(std::string label, WGPUMipmapFilterMode mipmap) {
    gpu::SamplerSpec spec = gpu::clamped_sampler(std::move(label), WGPUFilterMode_Linear);
    spec.mipmap_filter = mipmap;
    return spec;
}

Result<gpu::ComputePipeline> compute_pipeline(const gpu::Device& device, const std::string& module_label,
                                              const std::string& source, const std::string& layout_label,
                                              std::initializer_list<const gpu::BindGroupLayout*> groups,
                                              const std::string& label, const std::string& entry,
                                              std::vector<gpu::PipelineConstant> constants) {
    QV_TRY_ASSIGN(module, gpu::resources::shader_registry::create_labeled_shader_module(device, module_label, source));
    QV_TRY_ASSIGN(layout, gpu::create_pipeline_layout(device, layout_label, groups));
    return gpu::resources::shader_registry::create_compute_pipeline_scoped(
        device, {label, std::move(layout), {module.module, entry, std::move(constants)}});
}

}  // namespace qv::terrain::renderer
