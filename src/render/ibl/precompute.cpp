// The three maps (the irradiance and prefiltered specular convolutions on
// the GPU, the BRDF table on the host) and the uploads that restore them
// from the cache.
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/device_results.hpp"
#include "render/ibl/gpu_objects.hpp"
#include "render/ibl/image_io.hpp"
#include "render/ibl/renderer.hpp"
#include "foundation/util/parallel_chunks.hpp"
#include "render/brdf_table/split_sum_table.hpp"

namespace qv::render::ibl {
namespace {

constexpr std::string_view kNoEnvironment = "Environment cube not available";
constexpr std::uint32_t kBrdfSampleCount = 1024;
// Texels of a row one invocation of the specular kernel prefilters
// (src/shaders/ibl/prefilter.wgsl).
constexpr std::uint32_t kSpecularTexelsPerInvocation = 4;

constexpr WGPUTextureUsage kComputedMap =
    WGPUTextureUsage_StorageBinding | WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopySrc;
// Restored maps stay readable like computed ones, so a renderer that
// restored its maps can still store them in another cache or be checked.
constexpr WGPUTextureUsage kRestoredMap =
    WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst | WGPUTextureUsage_CopySrc;

// One face (layer) of one level, from tight rows: queue writes take any row pitch.
void write_face(const gpu::Queue& queue, const gpu::resources::TrackedTexture& texture, std::uint32_t level,
                std::uint32_t layer, std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> bytes) {
    gpu::write_texture(queue, {.texture = texture.texture(), .mip_level = level, .z = layer}, bytes,
                       {0, width * kTexelBytes, height}, {width, height, 1});
}

}  // namespace

Result<void> IBLRenderer::generate_irradiance_map(const gpu::Device& device, const gpu::Queue& queue) {
    if (!environment_view_) return unexpected(Error::unsupported(kNoEnvironment));
    const std::uint32_t size = map_sizes().irradiance_size;
    auto map = detail::create_rgba16f_texture(device, "ibl.irradiance.cubemap", size, size, kCubeFaceCount, 1,
                                              kComputedMap);
    QV_TRY(map);
    auto view = detail::cube_view(*map, "ibl.irradiance.cubemap.view", 1);
    QV_TRY(view);
    auto storage = detail::layers_view(*map, "ibl.irradiance.storage.view", 0);
    QV_TRY(storage);

    uniforms_.env_size = size;
    uniforms_.sample_count = 128;
    uniforms_.mip_level = 0;
    uniforms_.roughness = 0.0f;
    write_uniforms(queue);

    auto group = gpu::create_bind_group(
        device, "ibl.irradiance.bind_group", convolve_layout_,
        {gpu::buffer_entry(0, uniform_buffer_->buffer()), gpu::view_entry(1, environment_view_),
         gpu::sampler_entry(2, env_sampler_), gpu::view_entry(3, *storage)});
    QV_TRY(group);
    auto pipeline = kernel_pipeline(device, Kernel::Irradiance);
    QV_TRY(pipeline);
    const std::uint32_t groups = detail::workgroups_for(size);
    QV_TRY(run_pass(device, queue, "ibl.irradiance.encoder", "ibl.irradiance.pass", prefilter_shader_, **pipeline,
                    *group, {groups, groups, kCubeFaceCount}));
    irradiance_map_.emplace(std::move(*map));
    irradiance_view_ = std::move(*view);
    return {};
}

Result<void> IBLRenderer::generate_specular_map(const gpu::Device& device, const gpu::Queue& queue) {
    if (!environment_view_) return unexpected(Error::unsupported(kNoEnvironment));
    const MapSizes sizes = map_sizes();
    const std::uint32_t size = sizes.specular_size;
    const std::uint32_t levels = sizes.specular_mip_levels;
    auto map = detail::create_rgba16f_texture(device, "ibl.specular.cubemap", size, size, kCubeFaceCount, levels,
                                              kComputedMap);
    QV_TRY(map);
    auto view = detail::cube_view(*map, "ibl.specular.cubemap.view", levels);
    QV_TRY(view);
    uniforms_.max_mip_levels = levels;
    write_uniforms(queue);
    auto pipeline = kernel_pipeline(device, Kernel::Specular);
    QV_TRY(pipeline);

    // Each level is written and submitted on its own after its uniforms, so
    // every pass reads the values written for it.
    for (std::uint32_t level = 0; level < levels; ++level) {
        const std::uint32_t edge = std::max<std::uint32_t>(level < 32 ? size >> level : 0, 1);
        uniforms_.env_size = edge;
        uniforms_.mip_level = level;
        uniforms_.sample_count = std::max<std::uint32_t>(level < 32 ? 1024u >> level : 0, 64);
        uniforms_.roughness =
            levels > 1 ? std::sqrt(static_cast<float>(level) / static_cast<float>(levels - 1)) : 0.0f;
        write_uniforms(queue);
        const std::string suffix = std::to_string(level);
        auto storage = detail::layers_view(*map, "ibl.specular.storage.mip" + suffix, level);
        QV_TRY(storage);
        auto group = gpu::create_bind_group(
            device, "ibl.specular.bind_group.mip" + suffix, convolve_layout_,
            {gpu::buffer_entry(0, uniform_buffer_->buffer()), gpu::view_entry(1, environment_view_),
             gpu::sampler_entry(2, env_sampler_), gpu::view_entry(3, *storage)});
        QV_TRY(group);
        const std::uint32_t rows = detail::workgroups_for(edge);
        const std::uint32_t columns =
            detail::workgroups_for((edge + kSpecularTexelsPerInvocation - 1) / kSpecularTexelsPerInvocation);
        QV_TRY(run_pass(device, queue, "ibl.specular.encoder", "ibl.specular.pass.mip" + suffix, prefilter_shader_,
                        **pipeline, *group, {columns, rows, kCubeFaceCount}));
    }
    specular_map_.emplace(std::move(*map));
    specular_view_ = std::move(*view);
    return {};
}

// The table depends only on its size and sample count, never on the
// environment: a renderer that already holds one of the size it would build
// keeps it, and one that has none uploads the copy of the table this device
// holds from the first renderer that made one at that size, so each size is
// integrated once per device. Either way the uniforms are left as building
// it would have.
Result<void> IBLRenderer::ensure_brdf_lut(const gpu::Device& device, const gpu::Queue& queue) {
    const std::uint32_t size = map_sizes().brdf_size;
    if (!brdf_lut_ || brdf_lut_->size().width != size || brdf_lut_->size().height != size) {
        gpu::CacheKey key;
        key.text("ibl.brdf_lut.split_sum").number(size).number(kBrdfSampleCount);
        const auto kept = gpu::find_device_result(device, key);
        if (!kept) {
            auto texels = integrate_brdf_lut(device, queue);
            QV_TRY(texels);
            // Without a copy the next renderer integrates the table again;
            // this one has it either way.
            brdf_texels_ = gpu::keep_device_result(device, std::move(key), std::move(*texels));
            return {};
        }
        auto uploaded = upload_2d(device, queue, size, size, *kept);
        QV_TRY(uploaded);
        brdf_lut_.emplace(std::move(uploaded->texture));
        brdf_view_ = std::move(uploaded->view);
        brdf_texels_ = kept;
    }
    uniforms_.brdf_size = size;
    uniforms_.sample_count = kBrdfSampleCount;
    write_uniforms(queue);
    return {};
}

Result<void> IBLRenderer::generate_brdf_lut(const gpu::Device& device, const gpu::Queue& queue) {
    auto texels = integrate_brdf_lut(device, queue);
    QV_TRY(texels);
    brdf_texels_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(*texels));
    return {};
}

// Integrated on the host, on the cores this process may use: the table is
// pure arithmetic, which a processor does faster than a software
// rasteriser's compute kernel, and it needs no pipeline compiled.
Result<std::vector<std::uint8_t>> IBLRenderer::integrate_brdf_lut(const gpu::Device& device,
                                                                  const gpu::Queue& queue) {
    const std::uint32_t size = map_sizes().brdf_size;
    auto texels = brdf_table::split_sum_table_rgba16f(size, kBrdfSampleCount, foundation::util::usable_thread_count());
    QV_TRY(texels);
    auto uploaded = upload_2d(device, queue, size, size, *texels);
    QV_TRY(uploaded);
    brdf_lut_.emplace(std::move(uploaded->texture));
    brdf_view_ = std::move(uploaded->view);
    uniforms_.brdf_size = size;
    uniforms_.sample_count = kBrdfSampleCount;
    write_uniforms(queue);
    return texels;
}

Result<UploadedTexture> IBLRenderer::upload_cubemap(const gpu::Device& device, const gpu::Queue& queue,
                                                    std::uint32_t size, std::uint32_t mip_levels,
                                                    std::span<const std::uint8_t> payload) {
    if (payload.size() != cubemap_data_len(size, mip_levels, kTexelBytes))
        return unexpected(Error::invalid_data("IBL cache cubemap payload size mismatch"));
    auto texture = detail::create_rgba16f_texture(device, "ibl.cache.cubemap", size, size, kCubeFaceCount, mip_levels,
                                                  kRestoredMap);
    QV_TRY(texture);
    std::uint64_t offset = 0;
    for (std::uint32_t level = 0; level < mip_levels; ++level) {
        const std::uint32_t edge = std::max<std::uint32_t>(level < 32 ? size >> level : 0, 1);
        const std::uint64_t face_bytes = std::uint64_t{edge} * edge * kTexelBytes;
        for (std::uint32_t face = 0; face < kCubeFaceCount; ++face) {
            write_face(queue, *texture, level, face, edge, edge, payload.subspan(offset, face_bytes));
            offset += face_bytes;
        }
    }
    auto view = detail::cube_view(*texture, "ibl.cache.cubemap.view", mip_levels);
    QV_TRY(view);
    return UploadedTexture{std::move(*texture), std::move(*view)};
}

Result<UploadedTexture> IBLRenderer::upload_2d(const gpu::Device& device, const gpu::Queue& queue, std::uint32_t width,
                                               std::uint32_t height, std::span<const std::uint8_t> payload) {
    if (payload.size() != std::uint64_t{width} * height * kTexelBytes)
        return unexpected(Error::invalid_data("IBL cache BRDF payload size mismatch"));
    auto texture = detail::create_rgba16f_texture(device, "ibl.cache.brdf", width, height, 1, 1, kRestoredMap);
    QV_TRY(texture);
    write_face(queue, *texture, 0, 0, width, height, payload);
    auto view = detail::image_view(*texture, "ibl.cache.brdf.view");
    QV_TRY(view);
    return UploadedTexture{std::move(*texture), std::move(*view)};
}

}  // namespace qv::render::ibl
