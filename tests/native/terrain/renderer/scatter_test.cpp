// Scatter batches on a real device: upload, per-frame preparation with its
// instance buffer growth and HLOD cover, the memory report, and the scatter
// pass drawing levels and clusters into a small target.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gpu/webgpu/sync.hpp"
#include "foundation/math/row_major.hpp"
#include "gpu/webgpu/texture_readback.hpp"
#include "gpu/webgpu/textures.hpp"
#include "render/mesh_render/mesh_scene.hpp"
#include "support/gpu_fixture.hpp"
#include "terrain/scatter/gpu/scatter_batch.hpp"
#include "terrain/scatter/gpu/scatter_pass.hpp"

namespace qv::terrain::renderer {
namespace {

using gpu::testing::GpuTest;
using scatter::render_scatter_pass;
using scatter::scatter_memory_report;
using scatter::ScatterInstanceBuffer;
using scatter::ScatterMemoryReport;
using scatter::ScatterPassTargets;
using scatter::ScatterSceneState;
using scatter::TerrainScatterBatch;
namespace mt = render::mesh_render::testing;
namespace ts = terrain::scatter;

constexpr float kFar = std::numeric_limits<float>::infinity();
constexpr foundation::math::Mat4 kIdentityColumns = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A quad of half-width h in the mesh's xy plane standing on y = 0 (2h
// high), or lying in its xz plane, with its normal.
mesh::TriangleMesh scatter_quad(float h, bool lying) {
    mesh::TriangleMesh m;
    if (lying) {
        m.positions = {{-h, 0, -h}, {h, 0, -h}, {h, 0, h}, {-h, 0, h}};
        m.normals.assign(4, {0, 1, 0});
    } else {
        m.positions = {{-h, 0, 0}, {h, 0, 0}, {h, 2 * h, 0}, {-h, 2 * h, 0}};
        m.normals.assign(4, {0, 0, 1});
    }
    m.indices = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};  // both faces
    return m;
}

foundation::math::Mat4 at(float x, float y, float z) {
    return foundation::math::from_row_major({1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1});
}

ts::TerrainScatterUploadBatch one_level_batch(std::vector<foundation::math::Mat4> transforms, bool lying = false) {
    ts::TerrainScatterUploadBatch config;
    config.transforms = std::move(transforms);
    config.levels.push_back({scatter_quad(0.25f, lying), std::nullopt});
    config.color = {1.0f, 0.0f, 0.0f, 1.0f};
    return config;
}

class TerrainScatterGpuTest : public GpuTest {
protected:
    TerrainScatterBatch make(ts::TerrainScatterUploadBatch config) {
        auto batch = TerrainScatterBatch::create(device(), queue(), std::move(config));
        EXPECT_TRUE(batch.ok()) << (batch.ok() ? "" : batch.error().message());
        return std::move(batch).value();
    }
};

TEST_P(TerrainScatterGpuTest, ABatchUploadsItsLevelsAndStartsWithoutInstanceBuffers) {
    const TerrainScatterBatch batch = make(one_level_batch({at(1, 2, 3)}));
    EXPECT_EQ(batch.max_draw_distance, kFar);
    EXPECT_FALSE(batch.hlod.has_value());
    ASSERT_EQ(batch.levels.size(), 1u);
    EXPECT_EQ(batch.levels[0].vertex_buffer_bytes, 4u * 24u);
    EXPECT_EQ(batch.levels[0].index_buffer_bytes, 12u * 4u);
    EXPECT_EQ(batch.levels[0].index_count, 12u);
    EXPECT_EQ(batch.levels[0].max_distance, kFar);
    EXPECT_EQ(batch.levels[0].y_max, 0.5f);
    EXPECT_EQ(batch.positions, (std::vector<foundation::math::Vec3>{{1, 2, 3}}));
    EXPECT_FALSE(batch.instance_buffers.at(0).buffer.has_value());
    EXPECT_EQ(batch.last_frame_stats, ts::ScatterFrameStats{});

    const ScatterMemoryReport report = scatter_memory_report(std::span<const TerrainScatterBatch>(&batch, 1));
    EXPECT_EQ(report, (ScatterMemoryReport{1, 1, 1, 96, 48, 0, 0, 0, 144}));
}

TEST_P(TerrainScatterGpuTest, RefusalsComeBackAsErrorsBeforeAnyUpload) {
    ts::TerrainScatterUploadBatch no_transforms = one_level_batch({});
    auto refused = TerrainScatterBatch::create(device(), queue(), std::move(no_transforms));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "terrain scatter requires at least one transform");

    ts::TerrainScatterUploadBatch empty_mesh = one_level_batch({at(0, 0, 0)});
    empty_mesh.levels[0].mesh.indices.clear();
    refused = TerrainScatterBatch::create(device(), queue(), std::move(empty_mesh));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "terrain scatter mesh level is empty");
}

TEST_P(TerrainScatterGpuTest, InstanceBuffersGrowByPowersOfTwoAndNeverShrink) {
    std::vector<foundation::math::Mat4> many;
    for (int i = 0; i < 65; ++i) many.push_back(at(static_cast<float>(i), 0, 0));
    TerrainScatterBatch batch = make(one_level_batch(many));
    ScatterInstanceBuffer& slot = batch.instance_buffers[0];

    // The camera's draw distance picks 3, then 65, then 3 instances again.
    batch.max_draw_distance = 2.0f;
    auto prepared = batch.prepare_draws(device(), queue(), {0, 0, 0}, kIdentityColumns, 1.0f);
    ASSERT_TRUE(prepared.ok());
    EXPECT_EQ(prepared->draws.size(), 1u);
    EXPECT_EQ(prepared->draws[0].instance_count, 3u);
    EXPECT_EQ(slot.capacity, 64u);
    EXPECT_EQ(slot.size_bytes, 4096u);
    EXPECT_EQ(prepared->stats.culled_instances, 62u);
    EXPECT_EQ(prepared->stats.effective_draws, 1u);
    EXPECT_EQ(batch.last_frame_stats, prepared->stats);

    batch.max_draw_distance = kFar;
    ASSERT_TRUE(batch.prepare_draws(device(), queue(), {0, 0, 0}, kIdentityColumns, 1.0f).ok());
    EXPECT_EQ(slot.capacity, 128u);
    EXPECT_EQ(slot.buffer->size(), 128u * 64u);

    batch.max_draw_distance = 2.0f;
    ASSERT_TRUE(batch.prepare_draws(device(), queue(), {0, 0, 0}, kIdentityColumns, 1.0f).ok());
    EXPECT_EQ(slot.capacity, 128u);

    const ScatterMemoryReport report = scatter_memory_report(std::span<const TerrainScatterBatch>(&batch, 1));
    EXPECT_EQ(report.instance_buffer_bytes, 8192u);
    EXPECT_EQ(report.total_instances, 65u);
}

TEST_P(TerrainScatterGpuTest, DistantCellsAreDrawnAsOneClusterInsteadOfTheirInstances) {
    ts::TerrainScatterUploadBatch config = one_level_batch({at(1, 0, 1), at(2, 0, 2), at(30, 0, 1)}, true);
    config.hlod_config = ts::HlodConfig{20.0f, 10.0f, 1.0f};
    TerrainScatterBatch batch = make(std::move(config));
    ASSERT_TRUE(batch.hlod.has_value());
    ASSERT_EQ(batch.hlod->clusters.size(), 1u);
    EXPECT_EQ(batch.hlod->instance_cluster,
              (std::vector<std::optional<std::uint32_t>>{0u, 0u, std::nullopt}));
    EXPECT_EQ(batch.hlod->total_bytes,
              batch.hlod->clusters[0].vertex_buffer_bytes + batch.hlod->clusters[0].index_buffer_bytes);

    // Near: every instance at its level. Far: the pair is one cluster.
    auto near = batch.prepare_draws(device(), queue(), {1.5f, 0, 1.5f}, kIdentityColumns, 1.0f);
    ASSERT_TRUE(near.ok());
    EXPECT_EQ(near->stats.hlod_cluster_draws, 0u);
    EXPECT_EQ(near->stats.lod_instance_counts, (std::vector<std::uint32_t>{3}));
    EXPECT_TRUE(batch.hlod_active_clusters({1.5f, 0, 1.5f}).empty());

    const foundation::math::Vec3 far = {1.5f, 0, -100.0f};
    auto distant = batch.prepare_draws(device(), queue(), far, kIdentityColumns, 1.0f);
    ASSERT_TRUE(distant.ok());
    EXPECT_EQ(distant->stats.visible_instances, 3u);
    EXPECT_EQ(distant->stats.hlod_covered_instances, 2u);
    EXPECT_EQ(distant->stats.lod_instance_counts, (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(distant->stats.effective_draws, 2u);
    EXPECT_EQ(batch.hlod_active_clusters(far), (std::vector<std::uint32_t>{0}));

    const ScatterMemoryReport report = scatter_memory_report(std::span<const TerrainScatterBatch>(&batch, 1));
    EXPECT_EQ(report.hlod_cluster_count, 1u);
    EXPECT_EQ(report.hlod_buffer_bytes, batch.hlod->total_bytes);
}

// Render space seen from straight above: clip (x, y) = render (x, y),
// depth 0.5 - 0.25 z. Batch space maps with s = 1 over a terrain of span 2:
// render = (x - 1, z - 1, y).
ts::ScatterRenderState top_down_state() {
    ts::ScatterRenderState state;
    state.view = kIdentityColumns;
    state.proj = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -0.25f, 0, 0, 0, 0.5f, 1};
    state.batch_to_render = {1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, -1, -1, 0, 1};
    state.world_to_uv_scale_bias = {0.5f, 0.5f, 0.5f, 0.5f};
    state.height_to_world = {1.0f, 0.0f, 0.0f, 0.0f};
    state.camera_batch = {1.0f, 10.0f, 1.0f};
    state.instance_scale = 1.0f;
    state.light_direction = {0.0f, 0.0f, 1.0f};  // toward a sun straight above the quads
    state.light_intensity = 1.0f;
    return state;
}

class ScatterPassGpuTest : public TerrainScatterGpuTest {
protected:
    static constexpr std::uint32_t kSize = 32;
    static constexpr WGPUTextureFormat kFormat = WGPUTextureFormat_RGBA8Unorm;

    // Clears the target, runs the scatter pass, reads the colour back.
    std::vector<float> draw(ScatterSceneState& scatter, const ts::ScatterRenderState& state, bool* encoded = nullptr) {
        const mt::Targets t = mt::make_targets(device(), kSize, kFormat);
        const gpu::Texture height = gpu::create_texture(device(), gpu::texture_2d("test.height", 1, 1,
                                                                                  WGPUTextureFormat_R32Float,
                                                                                  WGPUTextureUsage_TextureBinding))
                                        .value();
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(device(), "test");
        { gpu::RenderPass clear = gpu::begin_render_pass(encoder, mt::clearing_pass(t)); }
        const ScatterPassTargets targets{gpu::whole_view(t.color), std::nullopt, gpu::whole_view(t.depth), 1};
        const Result<void> done = render_scatter_pass(device(), queue(), encoder, scatter, renderer_, {kFormat, nullptr},
                                                      targets, gpu::whole_view(height), nullptr, state);
        EXPECT_TRUE(done.ok()) << (done.ok() ? "" : done.error().message());
        if (encoded != nullptr) *encoded = renderer_.has_value();
        mt::submit_and_wait(device(), queue(), encoder);
        return mt::read_rgba(device(), queue(), t.color, kFormat);
    }

    static std::array<float, 4> pixel(const std::vector<float>& image, std::uint32_t x, std::uint32_t y) {
        const std::size_t i = (std::size_t{y} * kSize + x) * 4;
        return {image[i], image[i + 1], image[i + 2], image[i + 3]};
    }

    std::optional<render::mesh_render::MeshInstancedRenderer> renderer_;
};

TEST_P(ScatterPassGpuTest, WithoutBatchesThePassZeroesTheStatisticsAndDrawsNothing) {
    ScatterSceneState scatter;
    scatter.stats.batch_count = 7;
    bool made_renderer = true;
    const auto image = draw(scatter, top_down_state(), &made_renderer);
    EXPECT_EQ(scatter.stats, ts::ScatterFrameStats{});
    EXPECT_FALSE(made_renderer);
    EXPECT_EQ(pixel(image, 8, 24), (std::array<float, 4>{0, 0, 0, 1}));
}

TEST_P(ScatterPassGpuTest, LevelInstancesLandWhereTheBatchTransformPutsThem) {
    ScatterSceneState scatter;
    scatter.batches.push_back(make(one_level_batch({at(0.5f, 0, 0.5f), at(1.5f, 0, 1.5f)}, true)));
    const auto image = draw(scatter, top_down_state());
    // Batch (0.5, 0.5) is render (-0.5, -0.5): lower left; (1.5, 1.5) upper
    // right. The quads lie on the ground (the mesh's xz plane is render xy),
    // lit from straight above.
    for (const auto& [x, y] : {std::pair{8u, 24u}, std::pair{24u, 8u}}) {
        const auto p = pixel(image, x, y);
        EXPECT_NEAR(p[0], 0.9f, 1.5f / 255.0f) << x << "," << y;
        EXPECT_EQ(p[1], 0.0f);
    }
    EXPECT_EQ(pixel(image, 8, 8)[0], 0.0f);
    EXPECT_EQ(pixel(image, 16, 16)[0], 0.0f);
    EXPECT_EQ(scatter.stats.batch_count, 1u);
    EXPECT_EQ(scatter.stats.rendered_batches, 1u);
    EXPECT_EQ(scatter.stats.effective_draws, 1u);
    EXPECT_EQ(scatter.stats.lod_instance_counts, (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(scatter.renderer_sample_count, 1u);
}

TEST_P(ScatterPassGpuTest, ClustersAreDrawnInBatchSpaceThroughTheBatchTransform) {
    ScatterSceneState scatter;
    ts::TerrainScatterUploadBatch config = one_level_batch({at(0.4f, 0, 1.4f), at(0.6f, 0, 1.6f)}, true);
    config.hlod_config = ts::HlodConfig{1.0f, 10.0f, 1.0f};
    config.color = {0.0f, 1.0f, 0.0f, 1.0f};
    scatter.batches.push_back(make(std::move(config)));
    ts::ScatterRenderState state = top_down_state();
    state.camera_batch = {0.5f, 30.0f, 1.5f};  // far above the pair: the cluster stands in
    const auto image = draw(scatter, state);
    // The pair's centre (0.5, 1.5) is render (-0.5, 0.5): upper left.
    const auto p = pixel(image, 8, 8);
    EXPECT_EQ(p[0], 0.0f);
    EXPECT_NEAR(p[1], 0.9f, 1.5f / 255.0f);
    EXPECT_EQ(pixel(image, 24, 24)[1], 0.0f);
    EXPECT_EQ(scatter.stats.hlod_cluster_draws, 1u);
    EXPECT_EQ(scatter.stats.hlod_covered_instances, 2u);
    EXPECT_EQ(scatter.stats.effective_draws, 1u);
}

TEST_P(ScatterPassGpuTest, ARendererForAnotherSampleCountIsMadeOnce) {
    ScatterSceneState scatter;
    scatter.batches.push_back(make(one_level_batch({at(1, 0, 1)})));
    const mt::Targets single = mt::make_targets(device(), 8, kFormat);
    auto msaa = gpu::create_texture(device(), [] {
        auto spec = gpu::texture_2d("test.msaa", 8, 8, kFormat, WGPUTextureUsage_RenderAttachment);
        spec.samples = 4;
        return spec;
    }());
    ASSERT_TRUE(msaa.ok());
    auto depth = gpu::create_texture(device(), [] {
        auto spec = gpu::texture_2d("test.msaa.depth", 8, 8, WGPUTextureFormat_Depth32Float,
                                    WGPUTextureUsage_RenderAttachment);
        spec.samples = 4;
        return spec;
    }());
    ASSERT_TRUE(depth.ok());
    const gpu::Texture height = gpu::create_texture(device(), gpu::texture_2d("test.height", 1, 1,
                                                                              WGPUTextureFormat_R32Float,
                                                                              WGPUTextureUsage_TextureBinding))
                                    .value();
    const ScatterPassTargets targets{gpu::whole_view(single.color), gpu::whole_view(*msaa), gpu::whole_view(*depth), 4};
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device(), "test");
    ASSERT_TRUE(render_scatter_pass(device(), queue(), encoder, scatter, renderer_, {kFormat, nullptr}, targets,
                                    gpu::whole_view(height), nullptr, top_down_state())
                    .ok());
    EXPECT_EQ(scatter.renderer_sample_count, 4u);
    ASSERT_TRUE(renderer_.has_value());
    EXPECT_EQ(renderer_->sample_count, 4u);
    EXPECT_EQ(renderer_->depth_compare, WGPUCompareFunction_LessEqual);
    mt::submit_and_wait(device(), queue(), encoder);
    EXPECT_TRUE(reports_.take_errors().empty());
}

QV_GPU_TEST_ON_BACKENDS(TerrainScatterGpuTest);
QV_GPU_TEST_ON_BACKENDS(ScatterPassGpuTest);

}  // namespace
}  // namespace qv::terrain::renderer
