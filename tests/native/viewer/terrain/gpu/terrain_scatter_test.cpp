// The terrain scene's scatter on a headless device: staging batches from
// their configurations (all or nothing), installing them, and drawing them
// over the terrain in the snapshot and the screen frame, predicted from the
// geometry: a red unit cube standing in the middle of a flat 32 x 32 DEM.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "gpu/webgpu/textures.hpp"
#include "viewer/terrain/gpu/terrain_scene_fixture.hpp"

namespace qv::viewer::terrain {
namespace {

using testing::Rgba;

// x and z in [-0.5, 0.5], y in [0, 1]: it stands on its origin. Four
// vertices per face with the face's normal, counter-clockwise from outside.
mesh::TriangleMesh unit_cube() {
    using V = std::array<float, 3>;
    const struct {
        V n, u, v;
    } faces[] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
    };
    mesh::TriangleMesh m;
    for (const auto& f : faces) {
        const auto base = static_cast<std::uint32_t>(m.positions.size());
        for (const auto [a, b] : {std::pair{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}}) {
            V p{};
            for (int k = 0; k < 3; ++k) p[k] = 0.5f * f.n[k] + a * f.u[k] + b * f.v[k] + (k == 1 ? 0.5f : 0.0f);
            m.positions.push_back(p);
            m.normals.push_back(f.n);
        }
        for (const std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) m.indices.push_back(base + i);
    }
    return m;
}

// One red cube at grid column 16, row 16, on the ground; transforms are
// listed row by row.
commands::ViewerTerrainScatterBatchConfig red_cube(std::string name = "cube") {
    commands::ViewerTerrainScatterBatchConfig c;
    c.name = std::move(name);
    c.color = {1.0f, 0.0f, 0.0f, 1.0f};
    c.transforms = {{1, 0, 0, 16, 0, 1, 0, 0, 0, 0, 1, 16, 0, 0, 0, 1}};
    c.levels = {{unit_cube(), std::nullopt}};
    return c;
}

// The default sun (azimuth 135, elevation 35) on the cube's top face:
// ndotl = sin 35 = 0.5736, no shadow maps, so red 0.2 + 0.7 x 0.5736 =
// 0.6015. The flat ground is the low end of the terrain ramp.
constexpr Rgba kCubeTop{153, 0, 0, 255};
constexpr Rgba kGround{31, 79, 31, 255};

class TerrainScatterTest : public testing::TerrainSceneTest {
protected:
    // Close over the cube, looking down at 45 degrees from the south-west.
    camera::FrameCamera close_camera() const {
        camera::FrameCamera c;
        c.target = {16.0, 0.5, 16.0};
        c.eye = orbit_eye(c.target, 8.0f, 135.0f, 45.0f);
        c.anchor.origin = {16.0, 0.0, 16.0};
        c.fov_y_deg = 55.0f;
        c.znear = 0.1f;
        c.zfar = 100.0f;
        c.role = camera::FrameCameraRole::Terrain;
        return c;
    }

    // The screen frame's pixels, rows top to bottom.
    std::vector<std::uint8_t> screen_frame(const camera::FrameCamera& camera, const char* picture) {
        if (!target_) {
            auto made = gpu::resources::tracked_create_texture(
                device(), gpu::texture_2d("test.target", kW, kH, WGPUTextureFormat_RGBA8Unorm,
                                          static_cast<WGPUTextureUsage>(WGPUTextureUsage_RenderAttachment |
                                                                        WGPUTextureUsage_CopySrc)));
            EXPECT_TRUE(made);
            if (!made) return {};
            target_ = std::move(*made);
        }
        bool drew = false;
        run_commands([&](const gpu::CommandEncoder& encoder) {
            drew = scene_->render(encoder, target_->create_view(), kW, kH, 0, camera);
        });
        EXPECT_TRUE(drew);
        auto rgba = gpu::read_texture(device(), queue(), target_->texture(), 4);
        EXPECT_TRUE(rgba);
        if (!rgba) return {};
        keep_png(picture, *rgba, kW, kH);
        return std::move(*rgba);
    }

    void install(const std::vector<commands::ViewerTerrainScatterBatchConfig>& configs) {
        auto staged = scene_->stage_scatter_batches_from_configs(configs);
        ASSERT_TRUE(staged) << staged.error().full_text();
        scene_->scatter().commit(std::move(*staged));
    }

    static constexpr std::uint32_t kW = 160, kH = 120;
    const foundation::math::DVec3 top_{16.0, 1.0, 16.0};
    const foundation::math::DVec3 clear_{13.0, 0.0, 13.0};
    std::optional<gpu::resources::TrackedTexture> target_;
};

TEST_P(TerrainScatterTest, ACubeStandsWhereItsGridPositionPutsIt) {
    load("flat32");
    const camera::FrameCamera camera = close_camera();
    const auto top = project(camera, kW, kH, top_);
    const auto clear = project(camera, kW, kH, clear_);
    SCOPED_TRACE("top at " + std::to_string(top.first) + "," + std::to_string(top.second) + ", clear at " +
                 std::to_string(clear.first) + "," + std::to_string(clear.second));
    const auto before = snapshot(kW, kH, camera, "scatter_none");
    expect_near(pixel(before, kW, top), kGround);

    install({red_cube()});
    EXPECT_EQ(scene_->scatter().batches().size(), 1u);
    const auto with_cube = snapshot(kW, kH, camera, "scatter_cube");
    expect_near(pixel(with_cube, kW, top), kCubeTop);
    // Ground clear of the cube keeps the terrain's colour.
    expect_near(pixel(with_cube, kW, clear), pixel(before, kW, clear), 0);
    expect_near(pixel(with_cube, kW, clear), kGround);
    // A snapshot keeps no statistics.
    EXPECT_EQ(scene_->scatter().stats(), qv::terrain::scatter::ScatterFrameStats{});

    // Another render anchor moves the placement, not the instances: the cube
    // stands on the same ground.
    camera::FrameCamera moved = camera;
    moved.anchor.origin = {4.0, 0.0, 27.0};
    const auto from_moved = snapshot(kW, kH, moved, "scatter_moved_anchor");
    expect_near(pixel(from_moved, kW, project(moved, kW, kH, top_)), kCubeTop);
    expect_near(pixel(from_moved, kW, project(moved, kW, kH, clear_)), kGround);

    // Cleared: the ground shows again where the cube stood.
    scene_->scatter().commit({});
    const auto cleared = snapshot(kW, kH, camera, "scatter_cleared");
    expect_near(pixel(cleared, kW, top), kGround);
    EXPECT_TRUE(reports_.take_errors().empty());
}

TEST_P(TerrainScatterTest, TheScreenFrameDrawsTheCubeAndKeepsTheFrameStatistics) {
    load("flat32");
    const camera::FrameCamera camera = close_camera();
    // No batches: an empty record.
    screen_frame(camera, "scatter_screen_none");
    EXPECT_EQ(scene_->scatter().stats(), qv::terrain::scatter::ScatterFrameStats{});

    install({red_cube()});
    const auto rgba = screen_frame(camera, "scatter_screen_cube");
    expect_near(pixel(rgba, kW, project(camera, kW, kH, top_)), kCubeTop);
    expect_near(pixel(rgba, kW, project(camera, kW, kH, clear_)), kGround);
    const qv::terrain::scatter::ScatterFrameStats& stats = scene_->scatter().stats();
    EXPECT_EQ(stats.batch_count, 1u);
    EXPECT_EQ(stats.total_instances, 1u);
    EXPECT_EQ(stats.visible_instances, 1u);
    EXPECT_EQ(stats.lod_instance_counts, std::vector<std::uint32_t>{1});
    // Without HLOD settings only the level is drawn.
    EXPECT_EQ(stats.hlod_cluster_draws, 0u);
    EXPECT_EQ(stats.effective_draws, 1u);

    // A commit starts the statistics afresh.
    install({red_cube(), red_cube("again")});
    EXPECT_EQ(scene_->scatter().stats(), qv::terrain::scatter::ScatterFrameStats{});
    screen_frame(camera, "scatter_screen_two");
    EXPECT_EQ(scene_->scatter().stats().batch_count, 2u);
    EXPECT_TRUE(reports_.take_errors().empty());
}

TEST_P(TerrainScatterTest, AnHlodClusterStandsInForTheCubeBeyondItsDistance) {
    load("flat32");
    // Two cubes in one 8 x 8 cell make one cluster, which replaces them
    // from the camera 8 units away.
    commands::ViewerTerrainScatterBatchConfig clustered = red_cube();
    clustered.transforms = {{1, 0, 0, 17, 0, 1, 0, 0, 0, 0, 1, 17, 0, 0, 0, 1},
                            {1, 0, 0, 18.5f, 0, 1, 0, 0, 0, 0, 1, 17.5f, 0, 0, 0, 1}};
    clustered.hlod_config = qv::terrain::scatter::HlodConfig{2.0f, 8.0f, 1.0f};
    install({clustered});
    const camera::FrameCamera camera = close_camera();
    const auto rgba = screen_frame(camera, "scatter_hlod");
    ASSERT_FALSE(rgba.empty());
    const qv::terrain::scatter::ScatterFrameStats& stats = scene_->scatter().stats();
    EXPECT_EQ(stats.hlod_cluster_draws, 1u);
    EXPECT_EQ(stats.hlod_covered_instances, 2u);
    EXPECT_EQ(stats.lod_instance_counts, std::vector<std::uint32_t>{0});
    // The merged cluster mesh is in grid space, placed by the placement
    // matrix: both cubes where their instances stand.
    expect_near(pixel(rgba, kW, project(camera, kW, kH, {17.0, 1.0, 17.0})), kCubeTop);
    expect_near(pixel(rgba, kW, project(camera, kW, kH, {18.5, 1.0, 17.5})), kCubeTop);
    expect_near(pixel(rgba, kW, project(camera, kW, kH, clear_)), kGround);
    EXPECT_TRUE(reports_.take_errors().empty());
}

TEST_P(TerrainScatterTest, AFailingRecordStagesNothingAndLeavesTheInstalledList) {
    load("flat32");
    install({red_cube("first")});
    const std::uint64_t generation = scene_->scatter().cache_generation();

    std::vector<commands::ViewerTerrainScatterBatchConfig> five{red_cube("a"), red_cube("b"), red_cube("c"), red_cube("d"),
                                                      red_cube("e")};
    const struct {
        const char* what;
        void (*spoil)(commands::ViewerTerrainScatterBatchConfig&);
        std::string error;
    } cases[] = {
        {"no transforms", [](commands::ViewerTerrainScatterBatchConfig& c) { c.transforms.clear(); },
         "scatter batch 2 'c' cannot be staged: terrain scatter requires at least one transform"},
        {"no levels", [](commands::ViewerTerrainScatterBatchConfig& c) { c.levels.clear(); },
         "scatter batch 2 'c' cannot be staged: terrain scatter requires at least one LOD level"},
        {"an empty mesh", [](commands::ViewerTerrainScatterBatchConfig& c) { c.levels[0].mesh = {}; },
         "scatter batch 2 'c' cannot be staged: terrain scatter mesh level is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto configs = five;
        c.spoil(configs[2]);
        auto staged = scene_->stage_scatter_batches_from_configs(configs);
        ASSERT_FALSE(staged);
        EXPECT_EQ(staged.error().full_text(), c.error);
        ASSERT_EQ(scene_->scatter().batches().size(), 1u);
        EXPECT_EQ(scene_->scatter().batches()[0].name, "first");
        EXPECT_EQ(scene_->scatter().cache_generation(), generation);
    }
    // A good list is staged whole, in order, each level's instance buffer
    // already holding all instances.
    auto staged = scene_->stage_scatter_batches_from_configs(five);
    ASSERT_TRUE(staged);
    ASSERT_EQ(staged->size(), 5u);
    EXPECT_EQ((*staged)[4].name, "e");
    ASSERT_TRUE((*staged)[0].instance_buffers[0].buffer);
    EXPECT_EQ((*staged)[0].instance_buffers[0].capacity, 64u);
}

QV_GPU_TEST_ON_BACKENDS(TerrainScatterTest);

}  // namespace
}  // namespace qv::viewer::terrain
