#include "render/vector/coverage_ablation.hpp"

#include <string>
#include <utility>
#include <vector>

#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/textures.hpp"
#include "render/vector/line_renderer.hpp"
#include "render/vector/polygon_renderer.hpp"
#include "render/vector/vector_timestamps.hpp"

namespace qv::render::vector {

namespace {

namespace vcov = ::qv::vector::coverage;

struct PixelToClip {
    float width, height;
    qv::vector::store::VectorPoint operator()(const vcov::CoveragePoint& p) const {
        return {(p[0] + p[0]) / width - 1.0f, 1.0f - (p[1] + p[1]) / height};
    }
    qv::vector::store::VectorRing ring(const std::vector<vcov::CoveragePoint>& points) const {
        qv::vector::store::VectorRing out;
        out.reserve(points.size());
        for (const auto& p : points) out.push_back((*this)(p));
        return out;
    }
};

gpu::RenderPassSpec ablation_pass(const char* label, const gpu::TextureView& final_view,
                                  const gpu::TextureView* multisample_view) {
    gpu::RenderPassSpec spec;
    spec.label = label;
    gpu::ColorAttachment attachment{.view = multisample_view ? *multisample_view : final_view,
                                    .load = WGPULoadOp_Clear,
                                    .store = WGPUStoreOp_Store};
    if (multisample_view) attachment.resolve_target = final_view;
    spec.colors.push_back(std::move(attachment));
    return spec;
}

// Records the layer's one draw into `encoder`; returns its draw count.
Result<std::uint32_t> record_polygons(const gpu::Device& device, const gpu::Queue& queue,
                                      const vcov::CoverageLayerInput& layer, const PixelToClip& to_clip,
                                      std::uint32_t sample_count, const gpu::CommandEncoder& encoder,
                                      const gpu::TextureView& final_view, const gpu::TextureView* multisample_view,
                                      std::optional<PolygonRenderer>& renderer) {
    std::vector<PackedPolygon> packed;
    std::uint32_t indices = 0;
    auto made = PolygonRenderer::new_with_sample_count(device, WGPUTextureFormat_RGBA8Unorm, sample_count);
    QV_TRY(made);
    renderer = std::move(*made);
    for (const auto& polygon : layer.polygons) {
        qv::vector::store::PolygonDef def;
        def.exterior = to_clip.ring(polygon.exterior);
        for (const auto& hole : polygon.holes) def.holes.push_back(to_clip.ring(hole));
        def.style.fill_color = {1.0f, 1.0f, 1.0f, 1.0f};
        auto one = PolygonRenderer::vavadovote_polygon(def);
        QV_TRY(one);
        indices += static_cast<std::uint32_t>(one->indices.size());
        packed.push_back(std::move(*one));
    }
    QV_TRY(renderer->upload_polygons(device, queue, packed));
    gpu::RenderPass pass =
        gpu::begin_render_pass(encoder, ablation_pass("zk.Vector.RozovAblation.Polygon", final_view, multisample_view));
    QV_TRY(renderer->render(pass, queue, foundation::math::Mat4::identity(), {1, 1, 1, 1}, 0.0f, {0, 0, 0, 0}, indices));
    pass.end();
    return static_cast<std::uint32_t>(packed.size());
}

Result<std::uint32_t> record_polylines(const gpu::Device& device, const gpu::Queue& queue,
                                       const vcov::CoverageLayerInput& layer, const PixelToClip& to_clip,
                                       std::uint32_t sample_count, const gpu::CommandEncoder& encoder,
                                       const gpu::TextureView& final_view, const gpu::TextureView* multisample_view,
                                       std::optional<LineRenderer>& renderer) {
    std::vector<PolylineDef> defs;
    defs.reserve(layer.polylines.size());
    for (const auto& line : layer.polylines) {
        PolylineDef& def = defs.emplace_back();
        def.path = to_clip.ring(line.path);
        def.style.stroke_color = {1.0f, 1.0f, 1.0f, 1.0f};
        def.style.stroke_width = line.width;
    }
    auto made = LineRenderer::new_with_sample_count(device, WGPUTextureFormat_RGBA8Unorm, sample_count);
    QV_TRY(made);
    renderer = std::move(*made);
    auto instances = pack_polylines(defs);
    QV_TRY(instances);
    QV_TRY(renderer->upload_lines(device, queue, *instances));
    const auto count = static_cast<std::uint32_t>(instances->size());
    const float viewport[2] = {to_clip.width, to_clip.height};
    gpu::RenderPass pass =
        gpu::begin_render_pass(encoder, ablation_pass("zk.Vector.RozovAblation.Line", final_view, multisample_view));
    QV_TRY(renderer->render(pass, queue, foundation::math::Mat4::identity(), viewport, count));
    pass.end();
    return count;
}

}  // namespace

Result<void> check_ablation_sample_count(std::uint32_t sample_count) {
    if (sample_count != 1 && sample_count != 4)
        return unexpected(Error::invalid_argument("sample_count must be 1 (current) or 4 (MSAA ablation)"));
    return {};
}

Result<const vcov::CoverageLayerInput*> ablation_layer(const vcov::CoverageSceneInput& scene) {
    if (scene.layers.size() != 1)
        return unexpected(Error::invalid_argument("ROZOV ablation accepts exactly one torture-sheet layer"));
    const vcov::CoverageLayerInput& layer = scene.layers[0];
    if (layer.polygon_grid || layer.polygons.empty() == layer.polylines.empty())
        return unexpected(
            Error::invalid_argument("ROZOV ablation layer must contain polygons XOR polylines and no compact grid"));
    return &layer;
}

Result<VectorTarget> create_ablation_multisample_target(const gpu::Device& device, std::uint32_t width,
                                                        std::uint32_t height) {
    gpu::TextureSpec spec = gpu::texture_2d("zk.Vector.RozovAblation.Msaa", width, height,
                                            WGPUTextureFormat_RGBA8Unorm, WGPUTextureUsage_RenderAttachment);
    spec.samples = 4;
    auto texture = gpu::resources::tracked_create_texture(device, spec);
    QV_TRY(texture);
    gpu::TextureView view = texture->create_view();
    return VectorTarget{std::move(*texture), std::move(view)};
}

Result<AblationRun> render_coverage_ablation(const gpu::Device& device, const gpu::Queue& queue,
                                             const vcov::CoverageLayerInput& layer, std::uint32_t width,
                                             std::uint32_t height, std::uint32_t sample_count,
                                             const gpu::TextureView& final_view,
                                             const gpu::TextureView* multisample_view) {
    const PixelToClip to_clip{static_cast<float>(width), static_cast<float>(height)};
    gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "zk.Vector.RozovAblation.Encoder");
    AblationRun run;
    if (vector_timestamps_available(device)) run.timer.emplace(repro::timing::OneShotTiming::for_device(device, queue));
    // The renderers hold the buffers the pass reads until the work is done.
    std::optional<PolygonRenderer> polygons;
    std::optional<LineRenderer> lines;
    {
        auto scope = run.timer ? run.timer->begin(encoder, "vector.coverage.ablation") : std::nullopt;
        auto drawn = layer.polygons.empty()
                         ? record_polylines(device, queue, layer, to_clip, sample_count, encoder, final_view,
                                            multisample_view, lines)
                         : record_polygons(device, queue, layer, to_clip, sample_count, encoder, final_view,
                                           multisample_view, polygons);
        QV_TRY(drawn);
        run.draw_count = *drawn;
        if (run.timer) run.timer->end(encoder, std::move(scope), run.draw_count);
    }
    if (run.timer) {
        QV_TRY(run.timer->submit(queue, std::move(encoder)));
    } else {
        auto commands = gpu::finish_commands(device, encoder);
        QV_TRY(commands);
        gpu::submit(queue, {&*commands});
    }
    gpu::poll(device, gpu::PollMode::UntilIdle);
    return run;
}

}  // namespace qv::render::vector
