#include "render/vector/vector_scene.hpp"

#include <utility>

#include "gpu/resources/offscreen_limits.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/sync.hpp"

namespace qv::render::vector {

namespace {

// The transparency and pick entries read only the transform, the least
// width and the viewport; the rest is what the colour draw writes.
LineUniform scene_line_uniform(std::uint32_t width, std::uint32_t height) {
    LineUniform uniform;
    uniform.viewport_size[0] = static_cast<float>(width);
    uniform.viewport_size[1] = static_cast<float>(height);
    return uniform;
}

}  // namespace

std::vector<PolylineDef> build_poly_defs(std::vector<std::vector<Point2>> paths, std::span<const Rgba> colors,
                                         std::span<const float> widths) {
    std::vector<PolylineDef> defs;
    defs.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        PolylineDef def;
        def.path = std::move(paths[i]);
        def.style.fill_color = {0.0f, 0.0f, 0.0f, 0.0f};
        def.style.stroke_color = i < colors.size() ? colors[i] : kDefaultPolylineColor;
        def.style.stroke_width = i < widths.size() ? widths[i] : kDefaultStrokeWidth;
        def.style.point_size = 4.0f;
        defs.push_back(std::move(def));
    }
    return defs;
}

void UploadedVectorScene::flush_uploads() const {
    const gpu::SubmissionIndex index = gpu::submit(queue, std::span<const gpu::CommandBuffer>{});
    gpu::poll_until(device, index);
}

Result<UploadedVectorScene> upload_vector_scene(const gpu::Device& device, const gpu::Queue& queue,
                                                std::span<const PointDef> points,
                                                std::span<const PolylineDef> polylines, LineView view) {
    auto point_renderer = PointRenderer::create(device, WGPUTextureFormat_RGBA8Unorm);
    QV_TRY(point_renderer);
    auto line_renderer = LineRenderer::new_with_sample_count(device, WGPUTextureFormat_RGBA8Unorm, 1);
    QV_TRY(line_renderer);
    QV_TRY(point_renderer->upload_points(device, queue, points));
    std::uint32_t line_instances = 0;
    if (!polylines.empty()) {
        auto packed = pack_polylines(polylines, view);
        QV_TRY(packed);
        QV_TRY(line_renderer->upload_lines(device, queue, *packed));
        line_instances = static_cast<std::uint32_t>(packed->size());
    }
    return UploadedVectorScene{std::move(*point_renderer), std::move(*line_renderer), device, queue,
                               static_cast<std::uint32_t>(points.size()), line_instances};
}

Result<void> check_vector_frame(const gpu::Device& device, std::string_view readback_label, std::uint32_t width,
                                std::uint32_t height) {
    auto limits = gpu::device_limits(device);
    QV_TRY(limits);
    QV_TRY(gpu::resources::check_target_sides(width, height, *limits));
    return gpu::resources::check_readback_budget(readback_label, width, height);
}

void prepare_oit_scene(const UploadedVectorScene& scene, std::uint32_t width, std::uint32_t height) {
    if (scene.line_instance_count != 0)
        gpu::write_value(scene.queue, scene.lines.uniform_buffer(), scene_line_uniform(width, height));
    if (scene.point_count != 0)
        gpu::write_value(scene.queue, scene.points.uniform_buffer(), scene.points.uniform_for_target(width, height));
}

void render_oit_scene(const UploadedVectorScene& scene, gpu::RenderPass& pass) {
    if (scene.line_instance_count != 0 && scene.lines.instance_buffer() != nullptr) {
        gpu::resources::shader_registry::record_shader_use(scene.lines.shader());
        if (scene.lines.oit_pipeline()) {
            pass.set_pipeline(scene.lines.oit_pipeline());
            pass.set_bind_group(0, scene.lines.bind_group());
            pass.set_vertex_buffer(0, *scene.lines.instance_buffer());
            pass.draw(4, scene.line_instance_count);
        }
    }
    if (scene.point_count != 0 && scene.points.instance_buffer() != nullptr) {
        gpu::resources::shader_registry::record_shader_use(scene.points.shader());
        if (scene.points.oit_pipeline()) {
            pass.set_pipeline(scene.points.oit_pipeline());
            pass.set_bind_group(0, scene.points.bind_group());
            pass.set_vertex_buffer(0, *scene.points.instance_buffer());
            pass.draw(4, scene.point_count);
        }
    }
}

void render_pick_scene(const UploadedVectorScene& scene, gpu::RenderPass& pass, std::uint32_t width,
                       std::uint32_t height, std::uint32_t base_pick_id) {
    std::uint32_t base = base_pick_id;
    if (scene.point_count != 0) {
        if (scene.points.instance_buffer() != nullptr) {
            gpu::write_value(scene.queue, scene.points.uniform_buffer(),
                             scene.points.uniform_for_target(width, height));
            gpu::write_value(scene.queue, scene.points.pick_uniform_buffer(), PickUniform{base});
            gpu::resources::shader_registry::record_shader_use(scene.points.shader());
            if (scene.points.pick_pipeline()) {
                pass.set_pipeline(scene.points.pick_pipeline());
                pass.set_bind_group(0, scene.points.pick_bind_group());
                pass.set_vertex_buffer(0, *scene.points.instance_buffer());
                pass.draw(4, scene.point_count);
            }
        }
        base += scene.point_count;  // wraps modulo 2^32
    }
    if (scene.line_instance_count != 0 && scene.lines.instance_buffer() != nullptr) {
        gpu::write_value(scene.queue, scene.lines.uniform_buffer(), scene_line_uniform(width, height));
        gpu::write_value(scene.queue, scene.lines.pick_uniform_buffer(), PickUniform{base});
        gpu::resources::shader_registry::record_shader_use(scene.lines.shader());
        if (scene.lines.pick_pipeline()) {
            pass.set_pipeline(scene.lines.pick_pipeline());
            pass.set_bind_group(0, scene.lines.pick_bind_group());
            pass.set_vertex_buffer(0, *scene.lines.instance_buffer());
            pass.draw(4, scene.line_instance_count);
        }
    }
}

std::vector<PointDef> demo_points() {
    PointDef a;
    a.position = {-0.5f, -0.5f};
    a.style = DrawStyle{{1.0f, 0.2f, 0.2f, 0.9f}, {0.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 24.0f};
    PointDef b;
    b.position = {0.4f, 0.2f};
    b.style = DrawStyle{{0.2f, 0.8f, 1.0f, 0.7f}, {0.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 32.0f};
    return {a, b};
}

std::vector<PolylineDef> demo_polylines() {
    PolylineDef line;
    line.path = {{-0.8f, -0.8f}, {0.8f, 0.5f}, {0.4f, 0.8f}};
    line.style = DrawStyle{{0.0f, 0.0f, 0.0f, 0.0f}, {0.1f, 0.9f, 0.3f, 0.6f}, 8.0f, 4.0f};
    return {line};
}

}  // namespace qv::render::vector
