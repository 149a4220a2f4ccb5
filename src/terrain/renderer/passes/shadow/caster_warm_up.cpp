#include "terrain/renderer/passes/shadow/caster_warm_up.hpp"

#include <array>
#include <cstdint>
#include <vector>

#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/adapter.hpp"
#include "gpu/webgpu/backend.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/textures.hpp"
#include "terrain/renderer/base/try_assign.hpp"
#include "terrain/renderer/draw/bind_groups.hpp"
#include "terrain/renderer/passes/shadow/shadow_math.hpp"
#include "terrain/renderer/passes/shadow/shadow_resources.hpp"
#include "terrain/renderer/passes/warm_up_triangle.hpp"
#include "terrain/renderer/scene/pipelines.hpp"
#include "terrain/renderer/scene/scene.hpp"

namespace qv::terrain::renderer {

bool clipmap_caster_warm_up_helps(const TerrainScene& scene) {
    if (scene.shadow.clipmap_depth_pipeline || !scene.height_curve) return false;
    const Result<gpu::AdapterInfo> info = gpu::adapter_info(scene.adapter());
    return info && info->device_type == gpu::DeviceType::Cpu;
}

Result<void> warm_up_clipmap_caster(TerrainScene& scene, HeightGridShape height_shape, const HeightPagingBinding* pages) {
    const gpu::Device& device = scene.device();
    QV_TRY_ASSIGN(pipeline, clipmap_shadow_depth_pipeline(scene));
    QV_TRY_ASSIGN(heights, create_warm_up_heights(device, "terrain.shadow.warm_up.heights", height_shape));
    const gpu::TextureView heights_view = heights.create_view();
    const gpu::TextureView curve_view = scene.height_curve->texture.create_view();
    const BoundHeightPages bound = bound_height_pages(scene, pages, heights_view);
    const ShadowPassUniforms uniforms{};
    QV_TRY_ASSIGN(uniform_buffer, gpu::resources::tracked_create_buffer_init(
                                      device, {"terrain.shadow.warm_up.uniforms", gpu::bytes_of(uniforms),
                                               WGPUBufferUsage_Uniform}));
    QV_TRY_ASSIGN(group, gpu::create_bind_group(device, "terrain.shadow.warm_up.bind_group", scene.shadow.depth_layout,
                                                {gpu::buffer_entry(0, uniform_buffer.buffer()),
                                                 gpu::view_entry(1, heights_view),
                                                 gpu::sampler_entry(2, scene.nearest_sampler),
                                                 gpu::view_entry(3, curve_view), gpu::buffer_entry(4, *bound.page_table),
                                                 gpu::view_entry(5, *bound.atlas), gpu::view_entry(6, *bound.coverage)}));
    QV_TRY_ASSIGN(triangle, create_warm_up_triangle(device, "terrain.shadow.warm_up"));
    QV_TRY_ASSIGN(depth, gpu::resources::tracked_create_texture(
                             device, gpu::texture_2d("terrain.shadow.warm_up.depth", 1, 1, WGPUTextureFormat_Depth32Float,
                                                     WGPUTextureUsage_RenderAttachment)));
    const gpu::TextureView depth_view = depth.create_view();
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "terrain.shadow.warm_up");
    {
        gpu::RenderPass pass = gpu::begin_render_pass(
            encoder, {.label = "terrain.shadow.warm_up.pass",
                      .depth = gpu::DepthAttachment{.view = depth_view, .depth_clear = 1.0f}});
        pass.set_pipeline(*pipeline);
        pass.set_bind_group(0, group);
        triangle.draw(pass);
        pass.end();
    }
    QV_TRY_ASSIGN(commands, gpu::finish_commands(device, encoder));
    // The stand-ins go with this call: the queue keeps what it still needs.
    gpu::submit(scene.queue(), {&commands});
    return {};
}

}  // namespace qv::terrain::renderer
