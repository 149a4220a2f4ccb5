// Scatter batches in a whole terrain frame on a real device: drawn through
// the frame's own Z-up camera after the terrain, standing upright on the
// ground, lit from the settings' sun, hidden behind a ridge, in single-sample
// and multisampled frames. Images are small and checked by projecting the
// instances with the frame's camera, never by hashes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "formats/files/png_writer.hpp"
#include "foundation/math/row_major.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/instance.hpp"
#include "gpu/webgpu/optional_features.hpp"
#include "render/ibl/renderer.hpp"
#include "render/material/material_set.hpp"
#include "support/gpu_fixture.hpp"
#include "terrain/params/terrain_camera.hpp"
#include "terrain/renderer/frame/frame.hpp"
#include "terrain/renderer/scene/ibl_group.hpp"
#include "terrain/renderer/terrain_bench.hpp"
#include "terrain/renderer/terrain_frame_render.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "terrain/scatter/render_state.hpp"

namespace qv::terrain::renderer {
namespace {

using gpu::Backend;
namespace ts = terrain::scatter;

constexpr std::uint32_t kRidgeGrid = 32;
constexpr std::uint32_t kShotWidth = 96;
constexpr std::uint32_t kShotHeight = 72;
constexpr float kSpan = 2.0f;
constexpr float kZScale = 0.6f;
// The instance mesh: a post 0.4 render units tall and 0.08 wide once the
// batch's instance scale s = span / grid is applied.
constexpr float kInstanceScale = kSpan / kRidgeGrid;
constexpr float kPostHeight = 0.4f;
constexpr float kPostHalfWidth = 0.04f;

// An east-west ridge across the middle of the grid (heights 0 to 1), or
// flat ground at 0.
std::vector<float> ridge_grid(bool ridge) {
    std::vector<float> h(std::size_t(kRidgeGrid) * kRidgeGrid, 0.0f);
    if (!ridge) return h;
    for (std::uint32_t row = 0; row < kRidgeGrid; ++row) {
        const float v = static_cast<float>(row) / (kRidgeGrid - 1) - 0.5f;
        for (std::uint32_t col = 0; col < kRidgeGrid; ++col) h[std::size_t(row) * kRidgeGrid + col] = std::exp(-(v * v) / 0.01f);
    }
    return h;
}

// Low over the ground from the south, sun high in the south (toward the
// camera side) or in the north.
terrain::params::TerrainParams ridge_view(std::uint32_t samples, bool sun_in_south) {
    terrain::params::TerrainParams p = testing::terrain_hill_params(kShotWidth, kShotHeight);
    p.terrain_span = kSpan;
    p.z_scale = kZScale;
    p.cam_theta_deg = 75.0f;
    p.msaa_samples = samples;
    p.decoded.light.direction = {0.0f, sun_in_south ? -0.6f : 0.6f, 0.8f};
    p.decoded.light.intensity = 1.0f;
    return p;
}

// The terrain's own surface height (render z) at render (x, y): its
// bilinear lookup of the grid, centred on the middle of the height range.
float surface_z(const std::vector<float>& h, float x, float y) {
    const float fx = std::clamp(x / kSpan + 0.5f, 0.0f, 1.0f) * (kRidgeGrid - 1);
    const float fy = std::clamp(y / kSpan + 0.5f, 0.0f, 1.0f) * (kRidgeGrid - 1);
    const auto x0 = static_cast<std::uint32_t>(fx), y0 = static_cast<std::uint32_t>(fy);
    const std::uint32_t x1 = std::min(x0 + 1, kRidgeGrid - 1), y1 = std::min(y0 + 1, kRidgeGrid - 1);
    const float tx = fx - x0, ty = fy - y0;
    auto at = [&](std::uint32_t c, std::uint32_t r) { return h[std::size_t(r) * kRidgeGrid + c]; };
    const float height = (at(x0, y0) * (1 - tx) + at(x1, y0) * tx) * (1 - ty) + (at(x0, y1) * (1 - tx) + at(x1, y1) * tx) * ty;
    return (height - 0.5f) * kZScale;
}

// The batch-space instance matrix standing a post on the surface at render
// (x, y): x and z in texels, y the height above the range minimum.
foundation::math::Mat4 post_at(const std::vector<float>& h, float x, float y) {
    const float bx = (x + kSpan / 2) / kInstanceScale;
    const float bz = (y + kSpan / 2) / kInstanceScale;
    const float by = surface_z(h, x, y) + 0.5f * kZScale;
    return foundation::math::from_row_major({1, 0, 0, bx, 0, 1, 0, by, 0, 0, 1, bz, 0, 0, 0, 1});
}

// A closed box on y = 0 in mesh units, y up, one normal per face.
mesh::TriangleMesh post_mesh() {
    const float w = kPostHalfWidth / kInstanceScale, top = kPostHeight / kInstanceScale;
    mesh::TriangleMesh m;
    const auto face = [&](std::array<float, 3> n, std::array<std::array<float, 3>, 4> corners) {
        const auto base = static_cast<std::uint32_t>(m.positions.size());
        for (const auto& c : corners) {
            m.positions.push_back(c);
            m.normals.push_back(n);
        }
        for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) m.indices.push_back(base + i);
    };
    face({0, 0, -1}, {{{-w, 0, -w}, {w, 0, -w}, {w, top, -w}, {-w, top, -w}}});
    face({0, 0, 1}, {{{-w, 0, w}, {w, 0, w}, {w, top, w}, {-w, top, w}}});
    face({-1, 0, 0}, {{{-w, 0, -w}, {-w, 0, w}, {-w, top, w}, {-w, top, -w}}});
    face({1, 0, 0}, {{{w, 0, -w}, {w, 0, w}, {w, top, w}, {w, top, -w}}});
    face({0, 1, 0}, {{{-w, top, -w}, {w, top, -w}, {w, top, w}, {-w, top, w}}});
    return m;
}

ts::TerrainScatterUploadBatch post_batch(std::vector<foundation::math::Mat4> transforms) {
    ts::TerrainScatterUploadBatch config;
    config.transforms = std::move(transforms);
    config.levels.push_back({post_mesh(), std::nullopt});
    config.color = {1.0f, 0.0f, 1.0f, 1.0f};
    return config;
}

bool is_instance_pixel(const std::uint8_t* px) {
    return px[0] > 40 && px[2] > 40 && px[1] * 3 < std::min(px[0], px[2]);
}

// A point of render space on the image, in pixels (y down).
std::array<float, 2> project(const terrain::params::TerrainCamera& camera, std::array<float, 3> p) {
    const auto& v = camera.view.m;
    const auto& pr = camera.proj.m;
    std::array<float, 4> view{}, clip{};
    for (int r = 0; r < 4; ++r) view[r] = v[r] * p[0] + v[4 + r] * p[1] + v[8 + r] * p[2] + v[12 + r];
    for (int r = 0; r < 4; ++r) clip[r] = pr[r] * view[0] + pr[4 + r] * view[1] + pr[8 + r] * view[2] + pr[12 + r] * view[3];
    return {(clip[0] / clip[3] * 0.5f + 0.5f) * kShotWidth, (0.5f - clip[1] / clip[3] * 0.5f) * kShotHeight};
}

struct InstanceFootprint {
    int count = 0;
    int top = 1 << 20, bottom = -1;  // rows
    double red = 0.0;                // mean red of the instance pixels
};

// The instance pixels within `half_width` columns of column x.
InstanceFootprint footprint(const std::vector<std::uint8_t>& rgba, float x, int half_width) {
    InstanceFootprint f;
    const int cx = static_cast<int>(std::floor(x));
    for (int col = std::max(cx - half_width, 0); col <= std::min(cx + half_width, int(kShotWidth) - 1); ++col) {
        for (int row = 0; row < int(kShotHeight); ++row) {
            const std::uint8_t* px = &rgba[(std::size_t(row) * kShotWidth + col) * 4];
            if (!is_instance_pixel(px)) continue;
            ++f.count;
            f.top = std::min(f.top, row);
            f.bottom = std::max(f.bottom, row);
            f.red += px[0];
        }
    }
    if (f.count > 0) f.red /= f.count;
    return f;
}

class TerrainFrameScatterTest : public ::testing::TestWithParam<Backend> {
protected:
    void TearDown() override {
        if (bench_ != nullptr) bench_->scene->clear_scatter_batches();
    }

    // Renders the grid with the posts at the given render (x, y) places.
    std::vector<std::uint8_t> shoot(const terrain::params::TerrainParams& params, const std::vector<float>& heights,
                                    const std::vector<std::array<float, 2>>& posts, const char* png_name) {
        std::vector<foundation::math::Mat4> transforms;
        for (const auto& [x, y] : posts) transforms.push_back(post_at(heights, x, y));
        std::vector<ts::TerrainScatterUploadBatch> batches;
        batches.push_back(post_batch(std::move(transforms)));
        const Result<void> set = bench_->scene->set_scatter_batches_native(std::move(batches));
        EXPECT_TRUE(set.ok()) << (set.ok() ? "" : set.error().full_text());
        auto materials = render::material::MaterialSet::custom({0.6f, 0.6f, 0.6f}, 0.0f, 0.8f);
        EXPECT_TRUE(materials.ok());
        TerrainFrameInputs in{&*materials, bench_->ibl, &params, FloatGrid{heights, kRidgeGrid, kRidgeGrid},
                              std::nullopt, 0.0f};
        auto frame = render_internal(*bench_->scene, in);
        EXPECT_TRUE(frame.ok()) << (frame.ok() ? "" : frame.error().full_text());
        if (!frame.ok()) return {};
        auto rgba = read_frame_rgba8(*bench_->scene, *frame);
        EXPECT_TRUE(rgba.ok());
        if (!rgba.ok()) return {};
        EXPECT_EQ(rgba->size(), std::size_t(kShotWidth) * kShotHeight * 4);
        testing::save_terrain_test_png(png_name, *rgba, kShotWidth, kShotHeight);
        return std::move(*rgba);
    }

    testing::FrameBench* bench_ = nullptr;
};

#define SCATTER_FRAME_BENCH_OR_SKIP()                                                                   \
    bench_ = testing::frame_bench(GetParam());                                                      \
    if (!bench_) GTEST_SKIP() << "no terrain scene on " << gpu::display_name(GetParam()) << " here"

// In front of the ridge (south, toward the camera) and behind it.
constexpr std::array<float, 2> kFrontPost = {-0.35f, -0.55f};
constexpr std::array<float, 2> kHiddenPost = {0.35f, 0.45f};

TEST_P(TerrainFrameScatterTest, PostsStandOnTheGroundAndTheRidgeHidesTheOneBehindIt) {
    SCATTER_FRAME_BENCH_OR_SKIP();
    const std::vector<float> ridge = ridge_grid(true);
    for (std::uint32_t samples : {1u, 4u}) {
        SCOPED_TRACE("msaa " + std::to_string(samples));
        const terrain::params::TerrainParams params = ridge_view(samples, true);
        const terrain::params::TerrainCamera camera = terrain::params::build_camera_matrices(params);
        ASSERT_LT(camera.eye[1], -1.0f) << "the camera looks from the south";
        const std::string name = "scatter_ridge_msaa" + std::to_string(samples) + ".png";
        const auto rgba = shoot(params, ridge, {kFrontPost, kHiddenPost}, name.c_str());
        ASSERT_FALSE(rgba.empty());

        // The front post spans, on the image, from its foot on the surface
        // to its top: upright, neither sunk nor floating.
        const float foot_z = surface_z(ridge, kFrontPost[0], kFrontPost[1]);
        const auto foot = project(camera, {kFrontPost[0], kFrontPost[1], foot_z});
        const auto top = project(camera, {kFrontPost[0], kFrontPost[1], foot_z + kPostHeight});
        const InstanceFootprint front = footprint(rgba, foot[0], 2);
        ASSERT_GT(front.count, 10);
        EXPECT_NEAR(front.bottom, foot[1], 2.0) << "the post's foot is on the terrain";
        EXPECT_NEAR(front.top, top[1], 2.0) << "the post stands up to its full height";

        // Behind the ridge nothing of the other post shows.
        const auto hidden = project(camera, {kHiddenPost[0], kHiddenPost[1], surface_z(ridge, kHiddenPost[0], kHiddenPost[1])});
        EXPECT_EQ(footprint(rgba, hidden[0], 3).count, 0);
        EXPECT_EQ(bench_->scene->scatter.stats.visible_instances, 2u);
        EXPECT_EQ(bench_->scene->scatter.renderer->sample_count, samples);
        // Scatter never shows through the terrain, whatever the sample count.
        EXPECT_EQ(bench_->scene->scatter.renderer->depth_compare, WGPUCompareFunction_LessEqual);
    }

    // Without the ridge the same post is in full view: the terrain, not the
    // camera or the culling, hid it.
    const std::vector<float> flat = ridge_grid(false);
    const terrain::params::TerrainParams params = ridge_view(1, true);
    const terrain::params::TerrainCamera camera = terrain::params::build_camera_matrices(params);
    const auto rgba = shoot(params, flat, {kHiddenPost}, "scatter_flat.png");
    ASSERT_FALSE(rgba.empty());
    const float foot_z = surface_z(flat, kHiddenPost[0], kHiddenPost[1]);
    const auto foot = project(camera, {kHiddenPost[0], kHiddenPost[1], foot_z});
    const auto top = project(camera, {kHiddenPost[0], kHiddenPost[1], foot_z + kPostHeight});
    const InstanceFootprint seen = footprint(rgba, foot[0], 2);
    ASSERT_GT(seen.count, 10);
    EXPECT_NEAR(seen.bottom, foot[1], 2.0);
    EXPECT_NEAR(seen.top, top[1], 2.0);
}

TEST_P(TerrainFrameScatterTest, TheSunOfTheSettingsLightsTheFacesTurnedTowardIt) {
    SCATTER_FRAME_BENCH_OR_SKIP();
    const std::vector<float> flat = ridge_grid(false);
    double red[2] = {0.0, 0.0};
    for (bool south : {true, false}) {
        const terrain::params::TerrainParams params = ridge_view(1, south);
        const terrain::params::TerrainCamera camera = terrain::params::build_camera_matrices(params);
        const auto rgba = shoot(params, flat, {kFrontPost}, south ? "scatter_sun_south.png" : "scatter_sun_north.png");
        ASSERT_FALSE(rgba.empty());
        const auto foot = project(camera, {kFrontPost[0], kFrontPost[1], surface_z(flat, kFrontPost[0], kFrontPost[1])});
        const InstanceFootprint f = footprint(rgba, foot[0], 1);
        ASSERT_GT(f.count, 5);
        red[south ? 0 : 1] = f.red;
    }
    // The camera sees the post's south face: lit by a southern sun, only
    // ambient under a northern one.
    EXPECT_GT(red[0], red[1] + 40.0) << "south " << red[0] << " north " << red[1];
}

QV_GPU_TEST_ON_BACKENDS(TerrainFrameScatterTest);

}  // namespace
}  // namespace qv::terrain::renderer
