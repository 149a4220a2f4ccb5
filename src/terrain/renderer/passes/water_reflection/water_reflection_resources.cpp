#include "terrain/renderer/passes/water_reflection/water_reflection_resources.hpp"
#include "terrain/renderer/base/try_assign.hpp"

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/textures.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/resources/tracked.hpp"
#include "terrain/renderer/base/layouts.hpp"
#include "terrain/renderer/base/records.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "terrain/renderer/scene/scene_resources.hpp"

namespace qv::terrain::renderer {

Result<void> create_water_reflection_resources(TerrainScene& scene) {
    const gpu::Device& d = scene.device();
    const gpu::Queue& q = scene.queue();
    // Water reflection.
    {
        QV_TRY_ASSIGN(layout, create_layout(d, water_reflection_layout_spec()));
        scene.water_reflection_layout = std::move(layout);
        const WaterReflectionRecord record = default_water_reflection_record();
        QV_TRY_ASSIGN(buffer, buffer_with(d, "terrain.water_reflection.uniform_buffer", gpu::bytes_of(record),
                                          WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst));
        scene.reflection.uniforms = std::move(buffer);
        QV_TRY_ASSIGN(texture, small_texture(d, q,
                                             gpu::texture_2d("terrain.water_reflection.texture", scene.reflection.size,
                                                             scene.reflection.size, scene.color_format(),
                                                             WGPUTextureUsage_TextureBinding |
                                                                 WGPUTextureUsage_RenderAttachment),
                                             {}));
        scene.reflection.texture = std::move(texture);
        QV_TRY_ASSIGN(depth, small_texture(d, q,
                                           gpu::texture_2d("terrain.water_reflection.depth", scene.reflection.size,
                                                           scene.reflection.size, WGPUTextureFormat_Depth32Float,
                                                           WGPUTextureUsage_RenderAttachment),
                                           {}));
        scene.reflection.depth = std::move(depth);
        QV_TRY_ASSIGN(sampler, switched_sampler(d, linear_spec("terrain.water_reflection.sampler",
                                                               WGPUMipmapFilterMode_Nearest)));
        scene.reflection.sampler = std::move(sampler);
        const std::vector<std::uint8_t> zero(scene.color_format() == WGPUTextureFormat_RGBA16Float ? 8 : 4, 0);
        QV_TRY_ASSIGN(fallback, small_texture(d, q, gpu::texture_2d("terrain.water_reflection.fallback", 1, 1,
                                                                    scene.color_format(), kSampledCopyDst),
                                              zero));
        scene.reflection.fallback = std::move(fallback);
    }
    (void)q;
    return {};
}

}  // namespace qv::terrain::renderer
