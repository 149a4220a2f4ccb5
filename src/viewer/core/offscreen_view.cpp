#include "viewer/core/offscreen_view.hpp"

#include <utility>

#include "gpu/readback/texture_readback.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "gpu/webgpu/sync.hpp"
#include "viewer/core/rgba_order.hpp"

namespace qv::viewer {

Result<std::vector<std::uint8_t>> render_view_to_rgba8_ex(const OffscreenCompositeRequest& request) {
    const gpu::Device& device = *request.device;
    const float words[4] = {request.params[0], request.params[1], 0.0f, 0.0f};
    auto uniform = gpu::resources::tracked_create_buffer_init(
        device, gpu::BufferInitSpec{"p51.comp.params", gpu::bytes_of(words),
                                    WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst});
    if (!uniform) return unexpected(std::move(uniform).error());
    auto sampler = gpu::create_sampler(device, gpu::clamped_sampler("p51.comp.sampler", WGPUFilterMode_Nearest));
    if (!sampler) return unexpected(std::move(sampler).error());
    const OffscreenBindings& b = request.bindings;
    std::vector<WGPUBindGroupEntry> entries = {
        gpu::view_entry(b.colour, request.view0), gpu::buffer_entry(b.params, uniform->buffer()),
        gpu::view_entry(b.views[0], request.view3), gpu::view_entry(b.views[1], request.view4),
        gpu::view_entry(b.views[2], request.view5)};
    if (b.sampler) entries.push_back(gpu::sampler_entry(*b.sampler, *sampler));
    auto group = gpu::create_bind_group(device, "p51.comp.bg", request.layout, entries);
    if (!group) return unexpected(std::move(group).error());
    auto target = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("p51.offscreen", request.width, request.height, request.format,
                                WGPUTextureUsage_CopySrc | WGPUTextureUsage_RenderAttachment));
    if (!target) return unexpected(std::move(target).error());

    gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "p51.comp.encoder");
    {
        gpu::RenderPassSpec spec;
        spec.label = "p51.comp.pass";
        gpu::ColorAttachment colour;
        colour.view = target->create_view();
        colour.clear = {0.0, 0.0, 0.0, 1.0};
        spec.colors.push_back(std::move(colour));
        gpu::RenderPass pass = gpu::begin_render_pass(encoder, spec);
        pass.set_pipeline(request.pipeline);
        pass.set_bind_group(0, *group);
        pass.draw(3, 1);
        pass.end();
    }
    auto commands = gpu::finish_commands(device, encoder);
    if (!commands) return unexpected(std::move(commands).error());
    gpu::submit(*request.queue, {&*commands});

    auto bytes = gpu::readback::read_texture_tight(device, *request.queue, *target, request.width, request.height,
                                              request.format);
    if (!bytes) return unexpected(std::move(bytes).error().with_context("read back offscreen"));
    to_opaque_rgba(*bytes, request.format);
    return bytes;
}

}  // namespace qv::viewer
