// One layer of an analytic coverage scene drawn through the raster
// renderers instead of the exact coverage passes: its polygons by the
// polygon fill, or its polylines by the feathered line renderer, white on
// transparent black, with 1 sample or with 4 samples resolved into the same
// single-sample target. The sample count is the only difference between the
// two, which makes the comparison of their coverage with the exact one an
// ablation of multisampling alone.
#pragma once

#include <cstdint>
#include <optional>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "render/vector/vector_targets.hpp"
#include "repro/timing/one_shot.hpp"
#include "vector/coverage/scene_input.hpp"

namespace qv::render::vector {

// InvalidArgument "sample_count must be 1 (current) or 4 (MSAA ablation)".
Result<void> check_ablation_sample_count(std::uint32_t sample_count);

// The scene's one layer, holding polygons or polylines (one of them, not
// both) and no grid; InvalidArgument otherwise.
Result<const qv::vector::coverage::CoverageLayerInput*> ablation_layer(const qv::vector::coverage::CoverageSceneInput& scene);

// "zk.Vector.RozovAblation.Msaa": rgba8unorm, 4 samples, render attachment.
Result<VectorTarget> create_ablation_multisample_target(const gpu::Device& device, std::uint32_t width,
                                                        std::uint32_t height);

struct AblationRun {
    std::optional<repro::timing::OneShotTiming> timer;  // none without timestamps
    std::uint32_t draw_count = 0;                // packed polygons or line instances
};

// Encoder "zk.Vector.RozovAblation.Encoder" with one pass ("...Polygon" or
// "...Line") clearing `final_view` (or `multisample_view`, resolved into it)
// and drawing the layer, pixels converted to clip space; submitted and
// waited for until the device is idle.
Result<AblationRun> render_coverage_ablation(const gpu::Device& device, const gpu::Queue& queue,
                                             const qv::vector::coverage::CoverageLayerInput& layer, std::uint32_t width,
                                             std::uint32_t height, std::uint32_t sample_count,
                                             const gpu::TextureView& final_view,
                                             const gpu::TextureView* multisample_view);

}  // namespace qv::render::vector
