#include "render/vector/polygon_fill_render.hpp"

#include <utility>
#include <vector>

#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "render/vector/vector_timestamps.hpp"

namespace qv::render::vector {

Result<UploadedPolygons> upload_polygon_fill(const gpu::Device& device, const gpu::Queue& queue,
                                             std::span<const qv::vector::store::PolygonDef> polygons) {
    auto renderer = PolygonRenderer::new_with_sample_count(device, WGPUTextureFormat_RGBA8Unorm, 1);
    QV_TRY(renderer);
    std::vector<PackedPolygon> packed;
    packed.reserve(polygons.size());
    std::uint64_t indices = 0;
    for (const auto& polygon : polygons) {
        auto one = PolygonRenderer::vavadovote_polygon(polygon);
        QV_TRY(one);
        indices += one->indices.size();
        packed.push_back(std::move(*one));
    }
    QV_TRY(renderer->upload_polygons(device, queue, packed));
    // The upload checked the indices against the device's largest buffer,
    // so their count fits a u32.
    return UploadedPolygons{std::move(*renderer), static_cast<std::uint32_t>(indices)};
}

Result<std::optional<repro::timing::OneShotTiming>> render_timed_polygon_fill(const gpu::Device& device,
                                                                       const gpu::Queue& queue,
                                                                       const UploadedPolygons& polygons,
                                                                       const gpu::TextureView& target,
                                                                       const PolygonFillDraw& draw) {
    gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "zk.Vector.PolygonFill.Encoder");
    std::optional<repro::timing::OneShotTiming> timer;
    if (vector_timestamps_available(device)) timer.emplace(repro::timing::OneShotTiming::for_device(device, queue));
    {
        auto scope = timer ? timer->begin(encoder, "vector.polygon_fill") : std::nullopt;
        gpu::RenderPassSpec spec;
        spec.label = "zk.Vector.PolygonFill.Render";
        spec.colors.push_back(gpu::ColorAttachment{.view = target, .load = WGPULoadOp_Clear, .store = WGPUStoreOp_Store});
        gpu::RenderPass pass = gpu::begin_render_pass(encoder, spec);
        QV_TRY(polygons.renderer.render(pass, queue, draw.transform, draw.fill_color, draw.stroke_width,
                                        draw.stroke_color, polygons.index_count));
        pass.end();
        if (timer) timer->end(encoder, std::move(scope), draw.polygon_count);
    }
    if (timer) {
        QV_TRY(timer->submit(queue, std::move(encoder)));
    } else {
        auto commands = gpu::finish_commands(device, encoder);
        QV_TRY(commands);
        gpu::submit(queue, {&*commands});
    }
    gpu::poll(device, gpu::PollMode::UntilIdle);
    return timer;
}

}  // namespace qv::render::vector
