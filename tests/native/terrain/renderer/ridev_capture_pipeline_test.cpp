// The measurement capture's two pipelines compile against the terrain
// renderer's own layouts: the coverage draw over the seven terrain groups and
// the metric probe over group 0, six empty groups and its group 7.
#include <gtest/gtest.h>

#include "terrain/renderer/renderer.hpp"
#include "terrain/renderer/ridev_capture/probe_pipeline.hpp"
#include "terrain/renderer/scene/pipelines.hpp"

namespace qv::terrain::renderer {
namespace {

TEST(RidevCapturePipelines, CoverageAndProbePipelinesBuild) {
    auto renderer = TerrainRenderer::create();
    if (!renderer) GTEST_SKIP() << "no terrain renderer on this machine: " << renderer.error().full_text();
    TerrainScene& scene = renderer->scene();
    const TerrainGroupLayouts layouts = scene.group_layouts();
    auto coverage = create_ridev_coverage_pipeline(scene.device(), layouts,
                                                   gpu::ColorTarget{.format = WGPUTextureFormat_RGBA8Unorm});
    ASSERT_TRUE(coverage.ok()) << coverage.error().full_text();
    auto probe = create_ridev_probe_pipeline(scene.device(), *layouts.main);
    ASSERT_TRUE(probe.ok()) << probe.error().full_text();
}

}  // namespace
}  // namespace qv::terrain::renderer
