// A second terrain renderer on the process context compiles nothing: every
// module, layout and pipeline it asks for is one the first renderer built.
#include <gtest/gtest.h>

#include <mutex>

#include "gpu/context/gpu_context.hpp"
#include "gpu/webgpu/object_cache.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "terrain/renderer/renderer.hpp"

namespace qv::terrain::renderer {
namespace {

TEST(TerrainRendererConstruction, ASecondRendererReusesEveryCompiledObject) {
    auto first = TerrainRenderer::create();
    if (!first) GTEST_SKIP() << "no terrain renderer on this machine: " << first.error().full_text();
    const gpu::context::GpuContext* ctx = gpu::context::existing_ctx();
    ASSERT_NE(ctx, nullptr);
    const gpu::ObjectCacheStats before = gpu::object_cache_stats(ctx->device());

    auto second = TerrainRenderer::create();
    ASSERT_TRUE(second.ok()) << second.error().full_text();
    const gpu::ObjectCacheStats after = gpu::object_cache_stats(ctx->device());

    for (std::size_t i = 0; i < gpu::kCachedKindCount; ++i) {
        const auto kind = static_cast<gpu::CachedKind>(i);
        EXPECT_EQ(after[kind].created, before[kind].created) << gpu::display_name(kind) << " compiled again";
    }
    EXPECT_GT(after[gpu::CachedKind::RenderPipeline].reused, before[gpu::CachedKind::RenderPipeline].reused);
    // Every compute kernel of the scene comes with its first use (the sky,
    // aerial-table and heightfield kernels with the first frame that runs
    // them, the offline ones with the first session): building a renderer
    // asks for none at all.
    EXPECT_EQ(after[gpu::CachedKind::ComputePipeline].reused, before[gpu::CachedKind::ComputePipeline].reused);
    EXPECT_GT(after[gpu::CachedKind::ShaderModule].reused, before[gpu::CachedKind::ShaderModule].reused);
}

// The water reflection draws with every program path: it comes with the
// first reflection pass, not with the renderer, and it is the very pipeline
// the forward pass gets for every path (one description, compiled once).
TEST(TerrainRendererConstruction, TheReflectionPipelineComesWithItsFirstPassAndIsShared) {
    auto renderer = TerrainRenderer::create();
    if (!renderer) GTEST_SKIP() << "no terrain renderer on this machine: " << renderer.error().full_text();
    TerrainScene& scene = renderer->scene();
    EXPECT_FALSE(scene.reflection.pipeline);

    const gpu::ObjectCacheStats before = gpu::object_cache_stats(scene.device());
    const gpu::RenderPipeline* reflection = nullptr;
    {
        std::lock_guard lock(scene.reflection.mutex);
        auto made = scene.reflection_pipeline_locked();
        ASSERT_TRUE(made.ok()) << made.error().message();
        reflection = *made;
        auto again = scene.reflection_pipeline_locked();
        ASSERT_TRUE(again.ok());
        EXPECT_EQ(*again, reflection);
    }
    ASSERT_TRUE(*reflection);
    std::lock_guard lock(scene.pipeline_mutex);
    auto every = scene.forward_pipeline_locked(kEveryTerrainPath, false);
    ASSERT_TRUE(every.ok()) << every.error().message();
    EXPECT_EQ((*every)->get(), reflection->get());
    const gpu::ObjectCacheStats after = gpu::object_cache_stats(scene.device());
    EXPECT_LE(after[gpu::CachedKind::RenderPipeline].created - before[gpu::CachedKind::RenderPipeline].created, 1u);
}

// Construction compiles no terrain program and begins none on the side:
// only a frame's settings say which programs it draws with, and a program
// begun for a frame that never comes competes for the cores with the one
// the first frame does need.
TEST(TerrainRendererConstruction, BuildingARendererCompilesNoTerrainProgram) {
    const std::size_t side_compiles = gpu::side_compiles_started();
    auto renderer = TerrainRenderer::create();
    if (!renderer) GTEST_SKIP() << "no terrain renderer on this machine: " << renderer.error().full_text();
    EXPECT_EQ(gpu::side_compiles_started(), side_compiles) << "construction began a compile on the side";
    const PipelineCache& cache = renderer->scene().pipeline_cache;
    EXPECT_TRUE(cache.main.empty() && cache.clipmap.empty());
    EXPECT_TRUE(cache.surface_write.empty() && cache.surface_write_clipmap.empty() && cache.surface_shade.empty());
    EXPECT_TRUE(cache.foreseen_surface.empty());
    EXPECT_FALSE(cache.visibility_write);
    EXPECT_FALSE(cache.ridev_coverage);
    // Nor a pipeline that only some frames draw with.
    EXPECT_FALSE(renderer->scene().voduza_depth_blit_pipeline);
    EXPECT_FALSE(renderer->scene().shadow.depth_pipeline);
    EXPECT_FALSE(renderer->scene().shadow.clipmap_depth_pipeline);
}

}  // namespace
}  // namespace qv::terrain::renderer
