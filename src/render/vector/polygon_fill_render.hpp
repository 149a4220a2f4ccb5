// The polygon fill render's GPU work: the polygons filled into triangles and
// uploaded to a one-sample polygon renderer, then one pass that clears the
// caller's rgba8unorm target and draws them all with one indexed draw,
// timed by a one-shot timer where timestamps are available.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "foundation/core/error.hpp"
#include "foundation/math/matrix.hpp"
#include "gpu/webgpu/handles.hpp"
#include "render/vector/polygon_renderer.hpp"
#include "repro/timing/one_shot.hpp"

namespace qv::render::vector {

struct UploadedPolygons {
    PolygonRenderer renderer;
    std::uint32_t index_count = 0;
};

// Fills every polygon in order (the first refusal ends the call) and
// uploads them all at once.
Result<UploadedPolygons> upload_polygon_fill(const gpu::Device& device, const gpu::Queue& queue,
                                             std::span<const qv::vector::store::PolygonDef> polygons);

struct PolygonFillDraw {
    foundation::math::Mat4 transform = foundation::math::Mat4::identity();
    std::array<float, 4> fill_color{};
    float stroke_width = 1.0f;
    std::array<float, 4> stroke_color{};
    std::uint32_t polygon_count = 0;  // the timer scope's draw count
};

// Encoder "zk.Vector.PolygonFill.Encoder", pass "zk.Vector.PolygonFill.Render",
// submitted and waited for until the device is idle. Returns the timer (to
// be recorded once the image is read), or nothing where the device has no
// timestamps.
Result<std::optional<repro::timing::OneShotTiming>> render_timed_polygon_fill(const gpu::Device& device,
                                                                       const gpu::Queue& queue,
                                                                       const UploadedPolygons& polygons,
                                                                       const gpu::TextureView& target,
                                                                       const PolygonFillDraw& draw);

}  // namespace qv::render::vector
