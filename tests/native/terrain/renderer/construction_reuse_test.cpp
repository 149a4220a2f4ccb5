// A second terrain renderer on the process context compiles nothing: every
// module, layout and pipeline it asks for is one the first renderer built.
#include <gtest/gtest.h>

#include "gpu/context/gpu_context.hpp"
#include "gpu/webgpu/object_cache.hpp"
#include "terrain/renderer/renderer.hpp"

namespace qv::terrain_renderer {
namespace {

TEST(TerrainRendererConstruction, ASecondRendererReusesEveryCompiledObject) {
    auto first = TerrainRenderer::create();
    if (!first) GTEST_SKIP() << "no terrain renderer on this machine: " << first.error().full_text();
    const context::GpuContext* ctx = context::existing_ctx();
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
    EXPECT_GT(after[gpu::CachedKind::ComputePipeline].reused, before[gpu::CachedKind::ComputePipeline].reused);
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

}  // namespace
}  // namespace qv::terrain_renderer
