#include "terrain/renderer/passes/probes/probe_resources.hpp"
#include "terrain/renderer/base/try_assign.hpp"

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/textures.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/resources/tracked.hpp"
#include "terrain/renderer/base/layouts.hpp"
#include "terrain/renderer/base/records.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "terrain/renderer/scene/scene_resources.hpp"

namespace qv::terrain::renderer {

Result<void> create_probe_resources(TerrainScene& scene) {
    const gpu::Device& d = scene.device();
    const gpu::Queue& q = scene.queue();
    // Probes.
    {
        const auto grid = disabled_probe_grid();
        QV_TRY_ASSIGN(grid_buffer, buffer_with(d, "terrain.probes.grid_uniform_buffer", gpu::bytes_of(grid),
                                               kMaterialBlockUsage | WGPUBufferUsage_CopyDst));
        scene.probes.grid_uniforms = std::move(grid_buffer);
        const auto reflection_grid = disabled_reflection_probe_grid();
        QV_TRY_ASSIGN(reflection_buffer,
                      buffer_with(d, "terrain.reflection_probes.grid_uniform_buffer", gpu::bytes_of(reflection_grid),
                                  kMaterialBlockUsage | WGPUBufferUsage_CopyDst));
        scene.probes.reflection_grid_uniforms = std::move(reflection_buffer);
        const std::array<std::uint8_t, 144> record{};
        QV_TRY_ASSIGN(records, buffer_with(d, "terrain.probes.ssbo", record,
                                           WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst));
        scene.probes.records = std::move(records);
        QV_TRY_ASSIGN(sampler, switched_sampler(d, linear_spec("terrain.reflection_probes.sampler",
                                                               WGPUMipmapFilterMode_Linear)));
        scene.probes.reflection_sampler = std::move(sampler);
        gpu::TextureSpec spec = gpu::texture_2d_array("terrain.reflection_probes.fallback_texture", 1, 1, 6,
                                                      WGPUTextureFormat_RGBA16Float, kSampledCopyDst);
        QV_TRY_ASSIGN(texture, gpu::resources::tracked_create_texture(d, spec));
        const std::array<std::uint8_t, 48> zeros{};
        gpu::write_texture(q, {.texture = texture.texture()}, zeros, {.bytes_per_row = 8, .rows_per_image = 1}, spec.size);
        QV_TRY_ASSIGN(fallback_view, texture.create_view(gpu::view_2d_array("terrain.reflection_probes.fallback_view")));
        QV_TRY_ASSIGN(active_view, texture.create_view(gpu::view_2d_array("terrain.reflection_probes.active_view")));
        scene.probes.reflection_fallback = share(std::move(texture));
        scene.probes.reflection_fallback_view = std::move(fallback_view);
        scene.probes.reflection_active_view = std::move(active_view);
    }
    (void)q;
    return {};
}

}  // namespace qv::terrain::renderer
