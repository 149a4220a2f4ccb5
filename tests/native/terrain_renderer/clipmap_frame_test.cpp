// Clipmap camera modes on a real device: the clipmap draws the same terrain
// as the full-resolution mesh, and its rings meet without cracks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/degradation.hpp"
#include "formats/png_writer.hpp"
#include "support/gpu_fixture.hpp"
#include "terrain_frame_render.hpp"
#include "terrain_params/projection.hpp"
#include "terrain_renderer/inputs/geometry.hpp"

namespace qv::terrain_renderer {
namespace {

using testing::FrameBench;

class ClipmapFrameTest : public ::testing::TestWithParam<gpu::Backend> {
protected:
    FrameBench* bench() { return testing::frame_bench(GetParam()); }
};

#define CLIPMAP_BENCH_OR_SKIP(name)                                                               \
    FrameBench* name = bench();                                                                   \
    if (!name) GTEST_SKIP() << "no terrain scene on " << gpu::display_name(GetParam()) << " here"

TEST_P(ClipmapFrameTest, ClipmapDrawsTheSameHillAsTheMesh) {
    CLIPMAP_BENCH_OR_SKIP(b);
    const std::uint32_t n = 64, w = 96, h = 72;
    const auto heights = testing::terrain_hill_heights(n);
    auto params = testing::terrain_hill_params(w, h);
    auto mesh = testing::render_terrain_frame_rgba(*b, params, heights, n);
    ASSERT_TRUE(mesh.ok()) << mesh.error().full_text();
    params.camera_mode = "clipmap:zup";
    clear_degradations();
    auto clip = testing::render_terrain_frame_rgba(*b, params, heights, n);
    ASSERT_TRUE(clip.ok()) << clip.error().full_text();
    // The clipmap pipelines (and the visibility pipelines made with them)
    // were made without validation errors.
    for (const Degradation& d : degradations_snapshot()) EXPECT_NE(d.kind, "validation_error") << d.name;
    ASSERT_TRUE(std::holds_alternative<ClipmapGeometry>(*b->scene->geometry_provider));
    testing::save_terrain_test_png("clipmap_hill_mesh.png", mesh->rgba, w, h);
    testing::save_terrain_test_png("clipmap_hill_clipmap.png", clip->rgba, w, h);

    double sum = 0.0;
    for (std::size_t i = 0; i < mesh->rgba.size(); i += 4)
        for (int c = 0; c < 3; ++c) sum += std::abs(int(mesh->rgba[i + c]) - int(clip->rgba[i + c]));
    const double mad = sum / (double(w) * h * 3.0);
    RecordProperty("mean_abs_difference", std::to_string(mad));
    std::printf("mean absolute difference mesh vs clipmap: %.3f\n", mad);
    EXPECT_LT(mad, 1.0);  // measured 0.002 on lavapipe
    // The same hill pixel by pixel: a piece of the hill drawn wrong or left
    // out would hide in the mean but not here (lavapipe differs by at most 2).
    std::size_t off_pixels = 0;
    for (std::size_t i = 0; i < mesh->rgba.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(mesh->rgba[i + c]) - int(clip->rgba[i + c])) > 8) {
                ++off_pixels;
                break;
            }
    EXPECT_EQ(off_pixels, 0u);
}

// The image of the terrain square's corners at raw height `raw`, in
// counter-clockwise order on screen.
std::array<std::array<double, 2>, 4> projected_terrain_corners(const terrain_params::TerrainParams& params, double raw) {
    const auto matrices = terrain_params::projection_matrices(params);
    const double uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    std::array<std::array<double, 2>, 4> corners{};
    for (int i = 0; i < 4; ++i) {
        const auto p = terrain_params::project_point(params, {uv[i][0], uv[i][1], raw, 0.0}, matrices);
        EXPECT_TRUE(p.has_value());
        if (p) corners[i] = {p->x, p->y};
    }
    return corners;
}

// Signed distance in pixels of (x, y) inside the convex quad (negative outside).
double inside_distance(const std::array<std::array<double, 2>, 4>& q, double x, double y) {
    double area = 0.0;
    for (int i = 0; i < 4; ++i) area += q[i][0] * q[(i + 1) % 4][1] - q[(i + 1) % 4][0] * q[i][1];
    const double sign = area > 0.0 ? 1.0 : -1.0;
    double distance = 1e9;
    for (int i = 0; i < 4; ++i) {
        const auto& a = q[i];
        const auto& b = q[(i + 1) % 4];
        const double ex = b[0] - a[0], ey = b[1] - a[1];
        const double cross = ex * (y - a[1]) - ey * (x - a[0]);
        distance = std::min(distance, sign * cross / std::hypot(ex, ey));
    }
    return distance;
}

// A flat plane and the hill (whose rim is at height 0) seen from high
// above, drawn as the mesh and through rings of several configurations:
// every pixel more than 1.5 px inside the projected terrain square shows
// terrain (a crack between rings would show the clear colour), and every
// pixel more than 1.5 px outside shows the clear colour (the rings reaching
// past the height field draw nothing there, skirts included).
TEST_P(ClipmapFrameTest, TerrainFromAboveHasNoCracksAndEndsAtTheTerrainEdge) {
    CLIPMAP_BENCH_OR_SKIP(b);
    const std::uint32_t n = 32, w = 120, h = 100;
    struct Field {
        const char* name;
        std::vector<float> heights;
        double rim;  // raw height along the terrain's edge
    };
    const Field fields[] = {{"plane", std::vector<float>(std::size_t(n) * n, 0.5f), 0.5},
                            {"hill", testing::terrain_hill_heights(n), 0.0}};
    const char* modes[] = {"mesh:zup", "clipmap:zup", "clipmap:6:8:16:zup", "clipmap:3:4:4:0:1:zup"};
    for (const Field& field : fields) {
        for (const char* mode : modes) {
            const std::string label = std::string(field.name) + " " + mode;
            auto params = testing::terrain_hill_params(w, h);
            params.camera_mode = mode;
            params.cam_theta_deg = 20.0f;
            params.cam_phi_deg = -70.0f;
            params.cam_radius = 3.4f;
            auto r = testing::render_terrain_frame_rgba(*b, params, field.heights, n);
            ASSERT_TRUE(r.ok()) << r.error().full_text();
            std::string png = std::string("clipmap_above_") + field.name + "_" + mode + ".png";
            for (char& c : png)
                if (c == ':') c = '_';
            testing::save_terrain_test_png(png, r->rgba, w, h);

            const auto quad = projected_terrain_corners(params, field.rim);
            std::size_t inside = 0, holes = 0, outside = 0, spill = 0;
            for (std::uint32_t y = 0; y < h; ++y) {
                for (std::uint32_t x = 0; x < w; ++x) {
                    const double d = inside_distance(quad, x + 0.5, y + 0.5);
                    const bool clear = testing::is_terrain_clear_colour(&r->rgba[(std::size_t(y) * w + x) * 4]);
                    if (d > 1.5) {
                        ++inside;
                        if (clear) ++holes;
                    } else if (d < -1.5) {
                        ++outside;
                        if (!clear) ++spill;
                    }
                }
            }
            EXPECT_GT(inside, std::size_t(w) * h / 4) << label;
            EXPECT_GT(outside, std::size_t(w) * h / 10) << label;
            EXPECT_EQ(holes, 0u) << label;
            EXPECT_EQ(spill, 0u) << label;
        }
    }
}

QV_GPU_TEST_ON_BACKENDS(ClipmapFrameTest);

}  // namespace
}  // namespace qv::terrain_renderer
