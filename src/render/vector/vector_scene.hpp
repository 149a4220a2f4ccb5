// One call's vector scene on the GPU: a point renderer and a line renderer
// with their instances uploaded, and the draws the transparency and pick
// renders record from them. Nothing outlives the call that built it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "render/vector/draw_records.hpp"
#include "render/vector/line_renderer.hpp"
#include "render/vector/point_renderer.hpp"

namespace qv::render::vector {

// The defaults of a polyline record built from bare coordinates.
inline constexpr Rgba kDefaultPolylineColor{0.2f, 0.8f, 0.2f, 0.6f};
inline constexpr float kDefaultStrokeWidth = 2.0f;

// Records for each path: entry i of `colors` and `widths` where there is
// one, the defaults otherwise; entries beyond the paths are ignored.
std::vector<PolylineDef> build_poly_defs(std::vector<std::vector<Point2>> paths, std::span<const Rgba> colors,
                                         std::span<const float> widths);

struct UploadedVectorScene {
    PointRenderer points;
    LineRenderer lines;
    gpu::Device device;
    gpu::Queue queue;
    std::uint32_t point_count = 0;
    std::uint32_t line_instance_count = 0;  // packed segments

    // Submits nothing and waits for that submission: every queue write
    // made so far has reached the GPU.
    void flush_uploads() const;
};

// Renderers for rgba8unorm targets (lines single-sampled) with the points
// and the packed polylines uploaded, their segments clipped to the view of
// the W x H target. The first refusal is returned.
Result<UploadedVectorScene> upload_vector_scene(const gpu::Device& device, const gpu::Queue& queue,
                                                std::span<const PointDef> points,
                                                std::span<const PolylineDef> polylines, LineView view);

// What a W x H render can be before any target exists: sides within the
// device's largest texture, and the readback of its 4-byte texels within
// the host-visible budget (so a frame no readback could take is refused
// before gigabytes of targets are made for it).
Result<void> check_vector_frame(const gpu::Device& device, std::string_view readback_label, std::uint32_t width,
                                std::uint32_t height);

// The uniforms of the transparency draw on a W x H target.
void prepare_oit_scene(const UploadedVectorScene& scene, std::uint32_t width, std::uint32_t height);
// Lines, then points, into the accumulation pass.
void render_oit_scene(const UploadedVectorScene& scene, gpu::RenderPass& pass);
// Points (ids base + i), then segments (ids base + P + j), into a pick
// pass. The uniforms go through the queue: flush before submitting.
void render_pick_scene(const UploadedVectorScene& scene, gpu::RenderPass& pass, std::uint32_t width,
                       std::uint32_t height, std::uint32_t base_pick_id);

// The built-in demo: two points and one three-point polyline.
std::vector<PointDef> demo_points();
std::vector<PolylineDef> demo_polylines();

}  // namespace qv::render::vector
