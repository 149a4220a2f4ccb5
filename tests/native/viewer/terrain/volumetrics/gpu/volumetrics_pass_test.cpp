// The volumetrics pass on a headless device, over a small frame whose depth
// is one cleared value: what it passes through untouched (no fog at all,
// sky pixels), that fog does reach the geometry, and the life of its
// density atlas and report (kept while only the placement changes,
// rebuilt for a new seed, released without volumes, published every run).
#include "viewer/terrain/volumetrics/gpu/volumetrics_pass.hpp"

#include <gtest/gtest.h>

#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/texture_readback.hpp"
#include "gpu/webgpu/textures.hpp"
#include "support/gpu_fixture.hpp"
#include "viewer/ipc_state/ipc_state.hpp"

namespace qv::viewer::terrain::volumetrics {
namespace {

constexpr std::uint32_t kW = 16, kH = 8;

class VolumetricsPassTest : public gpu::testing::GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (IsSkipped()) return;
        // wgpu's OpenGL ES back-end cannot sample a depth texture without a
        // comparison, which the pass needs; there it is never created.
        if (GetParam() == gpu::Backend::Gl) GTEST_SKIP() << "no plain depth sampling on OpenGL ES";
        auto pass = VolumetricsPass::create(device(), queue(), WGPUTextureFormat_RGBA8Unorm);
        ASSERT_TRUE(pass) << pass.error().display();
        pass_.emplace(std::move(*pass));
        // A colour ramp in every channel, so that any change shows.
        input_ = make_texture(kW, kH, WGPUTextureFormat_RGBA8Unorm,
                              static_cast<WGPUTextureUsage>(WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst));
        for (std::uint32_t y = 0; y < kH; ++y)
            for (std::uint32_t x = 0; x < kW; ++x) {
                const std::uint8_t px[4] = {static_cast<std::uint8_t>(x * 16 + 3), static_cast<std::uint8_t>(y * 30 + 7),
                                            static_cast<std::uint8_t>(200 - x * 5), 255};
                pixels_.insert(pixels_.end(), px, px + 4);
            }
        gpu::write_texture(queue(), {input_}, pixels_, {0, kW * 4, kH}, {kW, kH, 1});
        depth_ = make_texture(kW, kH, WGPUTextureFormat_Depth32Float,
                              static_cast<WGPUTextureUsage>(WGPUTextureUsage_RenderAttachment |
                                                            WGPUTextureUsage_TextureBinding));
        heights_ = {0.0f, 10.0f, 20.0f, 30.0f};
        heightmap_ = make_texture(2, 2, WGPUTextureFormat_R32Float,
                                  static_cast<WGPUTextureUsage>(WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst));
        gpu::write_texture(queue(), {heightmap_}, gpu::bytes_of(std::span<const float>(heights_)), {0, 8, 2}, {2, 2, 1});
        output_ = make_texture(kW, kH, WGPUTextureFormat_RGBA8Unorm,
                               static_cast<WGPUTextureUsage>(WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc));
        // A camera at the origin looking down -z; the depth plane is a wall in front of it.
        for (int i = 0; i < 16; ++i) view_.inv_view_proj[i] = (i % 5 == 0) ? 1.0f : 0.0f;
        view_.camera_position = {0.0f, 0.0f, 200.0f};
        view_.sun_direction = {0.0f, 1.0f, 0.0f};
        view_.terrain_params = {200.0f, 0.0f, 1.0f, 30.0f};
        view_.render_origin_span = {-100.0f, -100.0f, 200.0f, 200.0f};
        view_.output_width = kW;
        view_.output_height = kH;
    }
    void TearDown() override {
        pass_.reset();
        GpuTest::TearDown();
    }

    void clear_depth(float value) {
        run_commands([&](const gpu::CommandEncoder& encoder) {
            gpu::RenderPassSpec spec;
            spec.label = "test.depth_clear";
            spec.depth = gpu::DepthAttachment{make_view(depth_), WGPULoadOp_Clear, WGPUStoreOp_Store, value};
            gpu::begin_render_pass(encoder, spec).end();
        });
    }

    // One run; the output's pixels, or nothing when the run failed.
    std::optional<std::vector<std::uint8_t>> run(const commands::ViewerVolumetricsConfig& settings, std::uint64_t generation = 1) {
        Result<void> applied;
        const gpu::TextureView color = make_view(input_), depth = make_view(depth_), heights = make_view(heightmap_),
                               out = make_view(output_);
        run_commands([&](const gpu::CommandEncoder& encoder) {
            applied = pass_->apply(encoder, {color, depth, heights, out}, {heights_, 2, 2, 0.0f, 1.0f}, generation,
                                   view_, settings);
        });
        EXPECT_TRUE(applied) << applied.error().display();
        if (!applied) return std::nullopt;
        auto pixels = gpu::read_texture(device(), queue(), output_, 4);
        EXPECT_TRUE(pixels) << pixels.error().display();
        if (!pixels) return std::nullopt;
        return std::move(*pixels);
    }

    static ipc_state::TerrainVolumetricsReport published() {
        auto& shared = ipc_state::get_terrain_volumetrics_report();
        std::lock_guard lock(shared.mutex);
        return shared.value;
    }

    std::optional<VolumetricsPass> pass_;
    std::vector<std::uint8_t> pixels_;
    std::vector<float> heights_;
    gpu::Texture input_, depth_, heightmap_, output_;
    VolumetricsView view_;
};

TEST_P(VolumetricsPassTest, WithoutFogTheFrameIsCopiedByteForByte) {
    clear_depth(0.5f);
    commands::ViewerVolumetricsConfig settings;
    settings.density = 0.0f;
    settings.light_shafts = false;
    settings.steps = 16;
    const auto out = run(settings);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, pixels_);
    // The report names no volumes and keeps the budget; no atlas exists.
    const ipc_state::TerrainVolumetricsReport report = published();
    EXPECT_EQ(report.active_volume_count, 0u);
    EXPECT_TRUE(report.volumes.empty());
    EXPECT_EQ(report.memory_budget_bytes, 16777216u);
    EXPECT_EQ(report.raymarch_steps, 16u);
    EXPECT_FALSE(pass_->atlas());
    EXPECT_TRUE(pass_->has_fallback_volume());
}

TEST_P(VolumetricsPassTest, SkyPixelsPassUnchangedWhileGeometryIsFogged) {
    commands::ViewerVolumetricsConfig settings;
    settings.mode = "uniform";
    settings.density = 0.4f;
    for (bool shafts : {false, true}) {
        settings.light_shafts = shafts;
        clear_depth(1.0f);
        const auto sky = run(settings);
        ASSERT_TRUE(sky);
        EXPECT_EQ(*sky, pixels_) << "shafts " << shafts;
    }
    // The same fog on a surface at depth 0.5 (about 200 units from this
    // camera) does change it.
    settings.light_shafts = false;
    clear_depth(0.5f);
    const auto fogged = run(settings);
    ASSERT_TRUE(fogged);
    EXPECT_NE(*fogged, pixels_);
}

commands::ViewerDensityVolumeConfig haze(std::uint32_t seed) {
    commands::ViewerDensityVolumeConfig v;
    v.preset = "localized_haze";
    v.resolution = {16, 32, 8};
    v.seed = seed;
    return v;
}

TEST_P(VolumetricsPassTest, TheAtlasIsKeptUntilItsContentsChange) {
    clear_depth(0.5f);
    commands::ViewerVolumetricsConfig settings;
    settings.density = 0.0f;
    commands::ViewerDensityVolumeConfig second = haze(1);
    second.resolution = {32, 16, 24};
    settings.density_volumes = {haze(1), second};
    ASSERT_TRUE(run(settings));
    ASSERT_TRUE(pass_->atlas());
    const std::uint64_t id = pass_->atlas()->texture.booking().id();
    EXPECT_NE(id, 0u);
    EXPECT_EQ(pass_->atlas()->texture.size(), (gpu::Extent3D{32, 32, 32}));
    ipc_state::TerrainVolumetricsReport report = published();
    EXPECT_EQ(report.active_volume_count, 2u);
    EXPECT_EQ(report.atlas_dimensions, (std::array<std::uint32_t, 3>{32, 32, 32}));
    EXPECT_EQ(report.total_voxels, 32768u);
    EXPECT_EQ(report.texture_bytes, 65536u);
    EXPECT_EQ(report.atlas_allocation_id, id);
    ASSERT_EQ(report.volumes.size(), 2u);
    EXPECT_EQ(report.volumes[1].atlas_offset, (std::array<std::uint32_t, 3>{0, 0, 8}));

    // Moving the render origin or the span only moves the boxes.
    view_.render_origin_span = {-60.0f, -80.0f, 150.0f, 120.0f};
    ASSERT_TRUE(run(settings));
    EXPECT_EQ(pass_->atlas()->texture.booking().id(), id);
    EXPECT_EQ(published().atlas_allocation_id, id);

    // A new seed, or a new terrain, regenerates it.
    settings.density_volumes[0].seed = 2;
    ASSERT_TRUE(run(settings));
    const std::uint64_t reseeded = pass_->atlas()->texture.booking().id();
    EXPECT_NE(reseeded, id);
    ASSERT_TRUE(run(settings, 2));
    EXPECT_NE(pass_->atlas()->texture.booking().id(), reseeded);

    // Without volumes the atlas goes and the report is empty again.
    settings.density_volumes.clear();
    ASSERT_TRUE(run(settings));
    EXPECT_FALSE(pass_->atlas());
    report = published();
    EXPECT_EQ(report.active_volume_count, 0u);
    EXPECT_EQ(report.atlas_dimensions, (std::array<std::uint32_t, 3>{0, 0, 0}));
    EXPECT_EQ(report.total_voxels, 0u);
    EXPECT_EQ(report.atlas_allocation_id, 0u);
    EXPECT_EQ(report.memory_budget_bytes, 16777216u);
}

QV_GPU_TEST_ON_BACKENDS(VolumetricsPassTest);

}  // namespace
}  // namespace qv::viewer::terrain::volumetrics
