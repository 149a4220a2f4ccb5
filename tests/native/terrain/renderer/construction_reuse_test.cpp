// A second terrain renderer on the process context compiles nothing: every
// module, layout and pipeline it asks for is one the first renderer built.
#include <gtest/gtest.h>

#include <mutex>

#include "gpu/context/gpu_context.hpp"
#include "gpu/webgpu/object_cache.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "terrain/renderer/renderer.hpp"

namespace qv::terrain_renderer {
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
    ASSERT_TRUE(scene.pipeline_cache.pending_main || scene.pipeline_cache.pending_surface_shade);
    EXPECT_FALSE(scene.reflection.pipeline);
    // A device that shades forward takes its pending default program with
    // the first forward lookup: taken here, it is not counted below.
    if (scene.pipeline_cache.pending_main) {
        std::lock_guard lock(scene.pipeline_mutex);
        ASSERT_TRUE(scene.forward_pipeline_locked(kDefaultFrameTerrainPaths, false).ok());
    }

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

// The default frame's forward program, where a device shades forward,
// compiles on the side from construction on: the first forward lookup of a
// one-sample cache takes it (it was compiled for one sample).
TEST(TerrainRendererConstruction, APendingDefaultForwardProgramIsTakenByTheFirstOneSampleLookup) {
    auto renderer = TerrainRenderer::create();
    if (!renderer) GTEST_SKIP() << "no terrain renderer on this machine: " << renderer.error().full_text();
    TerrainScene& scene = renderer->scene();
    const auto start_pending = [&] {
        auto spec = render_pipeline_spec(scene.device(), scene.group_layouts(), scene.color_format(), 1,
                                         kDefaultFrameTerrainPaths);
        ASSERT_TRUE(spec.ok()) << spec.error().message();
        scene.pipeline_cache.pending_main.emplace(gpu::BackgroundRenderPipeline::start(scene.device(), std::move(*spec)));
    };
    ASSERT_TRUE(scene.ensure_pipeline_sample_count(1).ok());
    scene.pipeline_cache.main.clear();

    start_pending();
    if (HasFatalFailure()) return;
    {
        std::lock_guard lock(scene.pipeline_mutex);
        auto every = scene.forward_pipeline_locked(kEveryTerrainPath, false);
        ASSERT_TRUE(every.ok()) << every.error().message();
    }
    EXPECT_FALSE(scene.pipeline_cache.pending_main);
    ASSERT_TRUE(scene.pipeline_cache.main.contains(kDefaultFrameTerrainPaths));
    EXPECT_TRUE(scene.pipeline_cache.main.at(kDefaultFrameTerrainPaths));

    // A four-sample lookup leaves it; the next one-sample lookup takes it.
    scene.pipeline_cache.main.clear();
    start_pending();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(scene.ensure_pipeline_sample_count(4).ok());
    {
        std::lock_guard lock(scene.pipeline_mutex);
        ASSERT_TRUE(scene.forward_pipeline_locked(kDefaultFrameTerrainPaths, false).ok());
    }
    EXPECT_TRUE(scene.pipeline_cache.pending_main);
    ASSERT_TRUE(scene.ensure_pipeline_sample_count(1).ok());
    EXPECT_TRUE(scene.pipeline_cache.main.empty());
    {
        std::lock_guard lock(scene.pipeline_mutex);
        ASSERT_TRUE(scene.forward_pipeline_locked(kDefaultFrameTerrainPaths, false).ok());
    }
    EXPECT_FALSE(scene.pipeline_cache.pending_main);
    EXPECT_EQ(scene.pipeline_cache.main.size(), 1u);
}

}  // namespace
}  // namespace qv::terrain_renderer
