// One terrain frame on a real device: the four passes in order, the
// background colour, a lit synthetic terrain_hill_heights, the geometry provider, the
// height inputs with their AO cache, and the water reflection targets.
// Images are checked by their statistics, never by hashes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "repro/certificate/capture.hpp"
#include "formats/files/png_writer.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/instance.hpp"
#include "gpu/webgpu/optional_features.hpp"
#include "render/ibl/renderer.hpp"
#include "lighting_scene.hpp"
#include "terrain_bench.hpp"
#include "terrain_frame_render.hpp"
#include "render/material/material_set.hpp"
#include "repro/render_cache/store.hpp"
#include "support/gpu_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "terrain/renderer/draw/draw_pass.hpp"
#include "terrain/renderer/frame/frame.hpp"
#include "terrain/renderer/inputs/geometry.hpp"
#include "terrain/renderer/inputs/height_inputs.hpp"
#include "terrain/renderer/scene/ibl_group.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "terrain/renderer/scene/targets.hpp"

namespace qv::terrain::renderer {
namespace {

using gpu::Backend;

using namespace testing;

class TerrainFrameTest : public ::testing::TestWithParam<Backend> {
protected:
    FrameBench* bench() { return frame_bench(GetParam()); }
};

#define FRAME_BENCH_OR_SKIP(name)                                                                 \
    FrameBench* name = bench();                                                                   \
    if (!name) GTEST_SKIP() << "no terrain scene on " << gpu::display_name(GetParam()) << " here"

double frame_pixel_luminance(const std::uint8_t* px) { return 0.2126 * px[0] + 0.7152 * px[1] + 0.0722 * px[2]; }

TEST_P(TerrainFrameTest, HillIsCoveredLitFromTheSunAndSurroundedByTheClearColour) {
    FRAME_BENCH_OR_SKIP(b);
    const std::uint32_t n = 64;
    const auto heights = terrain_hill_heights(n);
    auto r = render_terrain_frame_rgba(*b, terrain_hill_params(64, 48), heights, n);
    ASSERT_TRUE(r.ok()) << r.error().full_text();
    ASSERT_EQ(r->width, 64u);
    ASSERT_EQ(r->height, 48u);
    save_terrain_test_png("terrain_hill.png", r->rgba, 64, 48);
    EXPECT_EQ(r->frame.passes_run,
              (std::vector<std::string>{"terrain.prepare", "terrain.shadow", "terrain.forward", "terrain.resolve"}));
    EXPECT_TRUE(r->frame.cache_report.hits.empty());
    EXPECT_TRUE(r->frame.cache_report.misses.empty());
    EXPECT_GE(r->frame.graph_submissions, 2u);

    // The top corners look past the terrain: the untouched clear colour.
    EXPECT_TRUE(is_terrain_clear_colour(&r->rgba[0]));
    EXPECT_TRUE(is_terrain_clear_colour(&r->rgba[(63) * 4]));
    std::size_t covered = 0;
    for (std::size_t i = 0; i < r->rgba.size(); i += 4) covered += is_terrain_clear_colour(&r->rgba[i]) ? 0 : 1;
    const double coverage = double(covered) / (64.0 * 48.0);
    EXPECT_GT(coverage, 0.4);
    EXPECT_LT(coverage, 0.98);

    // The terrain_hill_heights's east flank (right of the centre column) faces the sun.
    double east = 0.0, west = 0.0;
    int east_count = 0, west_count = 0;
    for (std::uint32_t y = 16; y < 34; ++y) {
        for (std::uint32_t x = 20; x < 44; ++x) {
            const std::uint8_t* px = &r->rgba[(y * 64 + x) * 4];
            if (is_terrain_clear_colour(px)) continue;
            if (x < 29) {
                west += frame_pixel_luminance(px);
                ++west_count;
            } else if (x > 34) {
                east += frame_pixel_luminance(px);
                ++east_count;
            }
        }
    }
    ASSERT_GT(east_count, 20);
    ASSERT_GT(west_count, 20);
    EXPECT_GT(east / east_count, west / west_count + 20.0) << "east " << east / east_count << " west "
                                                           << west / west_count;
}

TEST_P(TerrainFrameTest, ScreenModeCoversTheWholeImageWithThreeVertices) {
    FRAME_BENCH_OR_SKIP(b);
    const std::uint32_t n = 16;
    auto params = terrain_hill_params(32, 24);
    params.camera_mode = "screen";
    auto r = render_terrain_frame_rgba(*b, params, terrain_hill_heights(n), n);
    ASSERT_TRUE(r.ok()) << r.error().full_text();
    ASSERT_TRUE(b->scene->geometry_provider.has_value());
    EXPECT_EQ(std::get<FallbackGeometry>(*b->scene->geometry_provider).vertex_count, 3u);
    for (std::size_t i = 0; i < r->rgba.size(); i += 4) ASSERT_FALSE(is_terrain_clear_colour(&r->rgba[i])) << i / 4;

    // Rendered at half the size, the output is resampled to size_px.
    params.render_scale = 0.5f;
    auto half = render_terrain_frame_rgba(*b, params, terrain_hill_heights(n), n);
    ASSERT_TRUE(half.ok()) << half.error().full_text();
    EXPECT_EQ(half->width, 32u);
    EXPECT_EQ(half->height, 24u);
    EXPECT_EQ(half->rgba.size(), 32u * 24u * 4u);
    for (std::size_t i = 0; i < half->rgba.size(); i += 4)
        ASSERT_FALSE(is_terrain_clear_colour(&half->rgba[i])) << i / 4;
}

TEST_P(TerrainFrameTest, GeometryFollowsTheCameraModeAndKeepsAnUnchangedClipmap) {
    FRAME_BENCH_OR_SKIP(b);
    const std::vector<float> heights(4, 0.0f);
    terrain::params::TerrainParams params;
    const std::pair<const char*, std::uint32_t> cases[] = {{"screen", 3}, {"mesh", 1566726}, {" MESH ", 1566726}};
    SharedBuffer mesh_indices;
    for (const auto& [mode, count] : cases) {
        params.camera_mode = mode;
        ASSERT_TRUE(prepare_geometry(*b->scene, params, heights, 2, 2, 1).ok());
        const auto& fallback = std::get<FallbackGeometry>(*b->scene->geometry_provider);
        EXPECT_EQ(fallback.vertex_count, count) << mode;
        // The mesh grid goes through its index list, made once while the
        // frames stay in a mesh mode; the screen triangle needs none.
        if (count == 3) {
            EXPECT_EQ(fallback.grid_indices, nullptr) << mode;
            continue;
        }
        ASSERT_NE(fallback.grid_indices, nullptr) << mode;
        EXPECT_EQ(fallback.grid_indices->size(), std::uint64_t{count} * 4) << mode;
        if (mesh_indices) {
            EXPECT_EQ(fallback.grid_indices, mesh_indices) << mode;
        }
        mesh_indices = fallback.grid_indices;
    }

    // A clipmap mode builds the clipmap with its buffers; the next frame with
    // the same key keeps it, any change of the key (even the sign of a zero)
    // builds a new one.
    params.camera_mode = "clipmap:2:16:16";
    {
        auto prepared = prepare_geometry(*b->scene, params, heights, 2, 2, 1);
        ASSERT_TRUE(prepared.ok()) << prepared.error().full_text();
    }
    const auto* built = std::get_if<ClipmapGeometry>(&*b->scene->geometry_provider);
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->vertex_buffer->size(), built->mesh.vertices.size() * 36u);
    EXPECT_EQ(built->index_buffer->size(), built->mesh.indices.size() * 4u);
    EXPECT_EQ(built->fallback_instance->size(), 80u);
    const gpu::resources::TrackedBuffer* first_vertices = built->vertex_buffer.get();
    ASSERT_TRUE(prepare_geometry(*b->scene, params, heights, 2, 2, 1).ok());
    EXPECT_EQ(std::get<ClipmapGeometry>(*b->scene->geometry_provider).vertex_buffer.get(), first_vertices);
    params.decoded.clamp.height_range = {-0.0f, 1.0f};
    ASSERT_TRUE(prepare_geometry(*b->scene, params, heights, 2, 2, 1).ok());
    EXPECT_NE(std::get<ClipmapGeometry>(*b->scene->geometry_provider).vertex_buffer.get(), first_vertices);
    first_vertices = std::get<ClipmapGeometry>(*b->scene->geometry_provider).vertex_buffer.get();
    ASSERT_TRUE(prepare_geometry(*b->scene, params, heights, 2, 2, 2).ok());  // new height digest
    EXPECT_NE(std::get<ClipmapGeometry>(*b->scene->geometry_provider).vertex_buffer.get(), first_vertices);

    // Back to a mode without a clipmap: the fallback again.
    params.camera_mode = "mesh";
    ASSERT_TRUE(prepare_geometry(*b->scene, params, heights, 2, 2, 1).ok());
    EXPECT_TRUE(std::holds_alternative<FallbackGeometry>(*b->scene->geometry_provider));

    // Without geometry the draw pass refuses before recording anything.
    auto kept = std::move(b->scene->geometry_provider);
    b->scene->geometry_provider.reset();
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(b->scene->device(), "no geometry");
    auto draws = encode_terrain_draw_pass(*b->scene, encoder, RenderTargets{}, TerrainPassGroups{},
                                          kDefaultFrameTerrainPaths, false, false);
    b->scene->geometry_provider = std::move(kept);
    ASSERT_FALSE(draws.ok());
    EXPECT_EQ(draws.error().message(), "terrain geometry provider not prepared for this frame");
}

TEST_P(TerrainFrameTest, HeightInputsValidateWaterAndReuseTheCoarseAo) {
    FRAME_BENCH_OR_SKIP(b);
    TerrainScene& s = *b->scene;
    const std::vector<float> heights = terrain_hill_heights(8);
    const std::vector<float> mask(64, 0.5f);
    terrain::params::TerrainParams params;
    params.camera_mode = "clipmap:4:64";
    params.water_optics.mode = terrain::params::WaterOpticsModeNative::Physical;
    auto refused = upload_height_inputs(s, FloatGrid{heights, 8, 8}, FloatGrid{mask, 8, 8}, params);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "physical water optics currently requires a mesh camera");

    params.camera_mode = "mesh";
    const std::vector<float> wide(80, 0.5f);
    auto misfit = upload_height_inputs(s, FloatGrid{heights, 8, 8}, FloatGrid{wide, 8, 10}, params);
    ASSERT_FALSE(misfit.ok());
    EXPECT_EQ(misfit.error().message(), "physical water mask must be finite, in [0, 1], and match heightmap");

    // Without a mask the physical surface grids are still held to the heights' shape.
    params.water_optics.surface_height = terrain::params::WaterGrid<float>{2, 2, {0.0f, 0.0f, 0.0f, 0.0f}};
    auto grid = upload_height_inputs(s, FloatGrid{heights, 8, 8}, std::nullopt, params);
    ASSERT_FALSE(grid.ok());
    EXPECT_EQ(grid.error().message(), "water height grid must match heightmap (8, 8)");
    params.water_optics.surface_height.reset();

    auto empty = upload_height_inputs(s, FloatGrid{{}, 0, 8}, std::nullopt, params);
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().message(), "Heightmap dimensions must be > 0");

    params.water_optics.mode = terrain::params::WaterOpticsModeNative::Procedural;
    params.ao_weight = 0.5f;
    auto first = upload_height_inputs(s, FloatGrid{heights, 8, 8}, FloatGrid{mask, 8, 8}, params);
    ASSERT_TRUE(first.ok()) << first.error().message();
    EXPECT_FLOAT_EQ(first->water_max, 127.0f / 255.0f);
    ASSERT_TRUE(first->water);
    EXPECT_EQ(first->water->format(), WGPUTextureFormat_R8Unorm);
    ASSERT_TRUE(s.coarse_ao.has_value());
    const auto* ao_texture = s.coarse_ao->texture.get();
    // The same heights again: the AO is neither recomputed nor re-uploaded.
    auto again = upload_height_inputs(s, FloatGrid{heights, 8, 8}, std::nullopt, params);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(s.coarse_ao->texture.get(), ao_texture);
    EXPECT_FALSE(again->water);
    // A mask of another shape is set aside in a procedural frame.
    auto set_aside = upload_height_inputs(s, FloatGrid{heights, 8, 8}, FloatGrid{wide, 8, 10}, params);
    ASSERT_TRUE(set_aside.ok());
    EXPECT_FALSE(set_aside->water);
    EXPECT_EQ(set_aside->water_max, 0.0f);
    // Other heights compute it anew; no AO weight releases it.
    std::vector<float> other = heights;
    other[5] += 1.0f;
    ASSERT_TRUE(upload_height_inputs(s, FloatGrid{other, 8, 8}, std::nullopt, params).ok());
    EXPECT_NE(s.coarse_ao->texture.get(), ao_texture);
    params.ao_weight = 0.0f;
    ASSERT_TRUE(upload_height_inputs(s, FloatGrid{other, 8, 8}, std::nullopt, params).ok());
    EXPECT_FALSE(s.coarse_ao.has_value());
}

// A red cone standing on flat ground, its apex at uv (0.5, 0.75); the flat
// ground lies below the water plane and is water.
constexpr float kConeRadiusUv = 0.18f;

std::vector<float> cone_heights(std::uint32_t n) {
    std::vector<float> h(std::size_t(n) * n);
    for (std::uint32_t y = 0; y < n; ++y) {
        for (std::uint32_t x = 0; x < n; ++x) {
            const float u = float(x) / float(n - 1), v = float(y) / float(n - 1);
            h[std::size_t(y) * n + x] = std::max(0.0f, 1.0f - std::hypot(u - 0.5f, v - 0.75f) / kConeRadiusUv);
        }
    }
    return h;
}

// Seen from the south across the water, low over it, lit from behind the
// camera. The terrain spans [-1, 1] in x and y; raw height 0 (the water's
// floor) is at z = -0.3 and the apex (raw 1) at z = +0.3.
constexpr float kWaterPlane = -0.24f;
constexpr foundation::math::Vec3 kSkyTint{0.2f, 0.4f, 0.9f};

terrain::params::TerrainParams cone_water_params(bool reflection) {
    terrain::params::TerrainParams p = terrain_hill_params(96, 96);
    p.cam_target = {0.0f, 0.3f, -0.1f};
    p.cam_radius = 2.2f;
    p.cam_theta_deg = 78.0f;
    p.fov_y_deg = 40.0f;
    p.decoded.light.direction = {0.0f, -0.6f, 0.8f};
    p.decoded.fog.inscatter = kSkyTint;
    auto& r = p.decoded.reflection;
    r.enabled = reflection;
    r.intensity = 1.0f;
    r.fresnel_power = 1.0f;
    r.wave_strength = 0.0f;
    r.water_plane_height = kWaterPlane;
    return p;
}

struct Pixel {
    double x, y;
};

Pixel project_to_pixel(const terrain::params::TerrainCamera& camera, double width, double height,
                       std::array<float, 3> world) {
    const render::camera::Mat4 m = camera.proj * camera.view;
    double clip[4];
    for (int r = 0; r < 4; ++r)
        clip[r] = m.at(r, 0) * world[0] + m.at(r, 1) * world[1] + m.at(r, 2) * world[2] + m.at(r, 3);
    return {(clip[0] / clip[3] + 1.0) * 0.5 * width, (1.0 - clip[1] / clip[3]) * 0.5 * height};
}

// The terrain's output transfer at exposure 1 and gamma 2.2 (ACES, then the
// display gamma), in 8-bit levels.
double display_level(double radiance) {
    const double aces =
        std::clamp(radiance * (2.51 * radiance + 0.03) / (radiance * (2.43 * radiance + 0.59) + 0.14), 0.0, 1.0);
    return std::pow(aces, 1.0 / 2.2) * 255.0;
}

// What a water pixel that mirrors only sky shows: the eye's ray through the
// pixel meets the water's floor at z = -0.3, and Fresnel (power 1) there
// blends the water's own dark colour, lit by at least its 0.05 floor,
// towards the sky tint. The image-based light adds a little to the water's
// own colour, which the caller's tolerance covers.
std::array<double, 3> sky_in_water(const terrain::params::TerrainCamera& camera, double width, double height,
                                   double px, double py) {
    const double g = camera.proj.at(1, 1);
    const double aspect = width / height;
    const double nx = (px + 0.5) / width * 2.0 - 1.0, ny = 1.0 - (py + 0.5) / height * 2.0;
    // The view's rows are the camera's right, up and backward axes.
    std::array<double, 3> d{};
    for (int k = 0; k < 3; ++k)
        d[k] = camera.view.at(0, k) * nx * aspect / g + camera.view.at(1, k) * ny / g - camera.view.at(2, k);
    const double t = (-0.3 - camera.eye[2]) / d[2];
    const double to_eye_z = -t * d[2];
    const double v_z = to_eye_z / (t * std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
    const double fresnel = 0.02 + 0.98 * (1.0 - std::clamp(v_z, 0.0, 1.0));
    const std::array<double, 3> water{0.02, 0.06, 0.09};
    std::array<double, 3> out{};
    for (int k = 0; k < 3; ++k) out[k] = display_level(water[k] * 0.05 * (1.0 - fresnel) + kSkyTint[k] * fresnel);
    return out;
}

bool is_red(const std::uint8_t* px) { return px[0] > 90 && px[0] > 2 * px[1] && px[0] > 2 * px[2]; }

std::string pixel_text(const std::uint8_t* px) {
    return "(" + std::to_string(px[0]) + ", " + std::to_string(px[1]) + ", " + std::to_string(px[2]) + ")";
}

TEST_P(TerrainFrameTest, WaterMirrorsThePeakBesideItAtThePredictedRows) {
    FRAME_BENCH_OR_SKIP(b);
    const std::uint32_t n = 64;
    const auto heights = cone_heights(n);
    std::vector<float> water(heights.size());
    for (std::size_t i = 0; i < heights.size(); ++i) water[i] = heights[i] < 0.05f ? 1.0f : 0.0f;
    auto set = render::material::MaterialSet::custom({0.8f, 0.08f, 0.05f}, 0.0f, 0.8f);
    ASSERT_TRUE(set.ok());
    auto render = [&](bool reflection) -> Result<std::vector<std::uint8_t>> {
        const terrain::params::TerrainParams params = cone_water_params(reflection);
        TerrainFrameInputs in{&*set, &b->ibl_group(), &params, FloatGrid{heights, n, n}, FloatGrid{water, n, n}, 0.0f};
        auto frame = render_internal(*b->scene, in);
        if (!frame) return unexpected(frame.error());
        return read_frame_rgba8(*b->scene, *frame);
    };
    auto on = render(true);
    ASSERT_TRUE(on.ok()) << on.error().full_text();
    auto off = render(false);
    ASSERT_TRUE(off.ok()) << off.error().full_text();
    save_terrain_test_png("terrain_water_mirror.png", *on, 96, 96);
    save_terrain_test_png("terrain_water_no_mirror.png", *off, 96, 96);
    const auto px = [](const std::vector<std::uint8_t>& rgba, int x, int y) {
        return &rgba[(std::size_t(y) * 96 + x) * 4];
    };

    // Where the apex, its mirror image (x, y, 2h - z) and the cone's foot on
    // the water plane (its own mirror image) land in the image.
    const terrain::params::TerrainCamera camera = terrain::params::build_camera_matrices(cone_water_params(true));
    const float apex_y = (0.75f - 0.5f) * 2.0f, apex_z = 0.3f;
    const float foot_raw = kWaterPlane / 0.6f + 0.5f;
    const float foot_y = (0.75f - kConeRadiusUv * (1.0f - foot_raw) - 0.5f) * 2.0f;
    const Pixel apex = project_to_pixel(camera, 96, 96, {0.0f, apex_y, apex_z});
    const Pixel mirrored = project_to_pixel(camera, 96, 96, {0.0f, apex_y, 2.0f * kWaterPlane - apex_z});
    const Pixel foot = project_to_pixel(camera, 96, 96, {0.0f, foot_y, kWaterPlane});
    ASSERT_NEAR(apex.x, 48.0, 0.01);
    ASSERT_GT(mirrored.y, foot.y + 12.0);
    ASSERT_LT(mirrored.y, 88.0);
    const int top = int(std::lround(apex.y)), mirror_end = int(std::lround(mirrored.y));
    const int foot_row = int(std::lround(foot.y));

    for (const int x : {47, 48}) {
        // The cone itself: red from its apex down, the clear colour above.
        EXPECT_TRUE(is_terrain_clear_colour(px(*on, x, top - 2))) << pixel_text(px(*on, x, top - 2));
        EXPECT_TRUE(is_red(px(*on, x, top + 2))) << pixel_text(px(*on, x, top + 2));
        // Its mirror image: red from below the foot down to the mirrored
        // apex; without the reflection the same rows show no red. The
        // reflection image has half the frame's resolution, so the tip,
        // narrower there than two of its texels, fades out a few rows early.
        for (int y = foot_row + 3; y <= mirror_end - 4; ++y) {
            EXPECT_TRUE(is_red(px(*on, x, y))) << "row " << y << " " << pixel_text(px(*on, x, y));
            EXPECT_FALSE(is_red(px(*off, x, y))) << "row " << y << " " << pixel_text(px(*off, x, y));
        }
        int last_reddish = -1;
        for (int y = foot_row; y < 96; ++y) {
            const std::uint8_t* p = px(*on, x, y);
            if (p[0] > p[1] && p[0] > p[2]) last_reddish = y;
        }
        EXPECT_GE(last_reddish, mirror_end - 4);
        EXPECT_LE(last_reddish, mirror_end);
    }
    // Past the mirrored apex, and to both sides of the mirror image, the
    // water mirrors the sky: the host's Fresnel blend towards the sky tint.
    std::vector<std::pair<int, int>> sky_pixels;
    for (int y = mirror_end + 3; y < 96; y += 3) sky_pixels.push_back({48, y});
    for (int y = foot_row + 3; y < 96; y += 6) {
        sky_pixels.push_back({12, y});
        sky_pixels.push_back({84, y});
    }
    for (const auto& [x, y] : sky_pixels) {
        const std::array<double, 3> want = sky_in_water(camera, 96, 96, x, y);
        const std::uint8_t* got = px(*on, x, y);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(got[k], want[k], 4.0) << "pixel " << x << "," << y << " channel " << k << " "
                                               << pixel_text(got);
    }
}

// Seen this steeply the water reflects little at the default Fresnel power,
// and the hill's mirror image lies mostly behind the hill itself
// (WaterMirrorsThePeakBesideItAtThePredictedRows shows one from low over the
// water): the plain around it is water, darker than the same plain dry.
TEST_P(TerrainFrameTest, WaterAroundTheHillStaysDarkerThanTheLitGround) {
    FRAME_BENCH_OR_SKIP(b);
    const std::uint32_t n = 64;
    const auto heights = terrain_hill_heights(n);
    std::vector<float> water(heights.size());
    for (std::size_t i = 0; i < heights.size(); ++i) water[i] = heights[i] < 0.05f ? 1.0f : 0.0f;
    auto params = terrain_hill_params(64, 48);
    params.decoded.reflection.enabled = true;
    params.decoded.reflection.water_plane_height = 0.0f;
    auto dry = render_terrain_frame_rgba(*b, params, heights, n);
    ASSERT_TRUE(dry.ok()) << dry.error().full_text();
    auto wet = render_terrain_frame_rgba(*b, params, heights, n, &water);
    ASSERT_TRUE(wet.ok()) << wet.error().full_text();
    save_terrain_test_png("terrain_water.png", wet->rgba, 64, 48);
    // The plain in front of the terrain_hill_heights (bottom rows) is water in the wet frame.
    double dry_plain = 0.0, wet_plain = 0.0;
    for (std::uint32_t y = 42; y < 48; ++y) {
        for (std::uint32_t x = 16; x < 48; ++x) {
            dry_plain += frame_pixel_luminance(&dry->rgba[(y * 64 + x) * 4]);
            wet_plain += frame_pixel_luminance(&wet->rgba[(y * 64 + x) * 4]);
        }
    }
    EXPECT_LT(wet_plain, dry_plain * 0.9);
    // The sky stays the clear colour in both.
    EXPECT_TRUE(is_terrain_clear_colour(&wet->rgba[0]));
}

TEST_P(TerrainFrameTest, ReflectionTargetsFollowHalfTheFrameAndRenderOnlyWhenEnabled) {
    FRAME_BENCH_OR_SKIP(b);
    TerrainScene& s = *b->scene;
    const std::uint32_t n = 8;
    const std::string recreating = "P4: Recreating reflection textures: ";
    struct Case {
        std::uint32_t width, height;
        std::array<std::uint32_t, 2> target;
    };
    const Case cases[] = {{3, 5, {1, 2}}, {1, 1, {1, 1}}, {6, 4, {3, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        auto params = terrain_hill_params(c.width, c.height);
        params.camera_mode = "screen";
        const std::uint64_t before = s.reflection.passes;
        qv::testing::LogCapture logs;
        auto off = render_terrain_frame_rgba(*b, params, terrain_hill_heights(n), n);
        ASSERT_TRUE(off.ok()) << off.error().full_text();
        EXPECT_EQ(s.reflection.extent, c.target);
        EXPECT_EQ(s.reflection.texture.texture->size().width, c.target[0]);
        EXPECT_EQ(s.reflection.texture.texture->size().height, c.target[1]);
        EXPECT_EQ(s.reflection.depth.texture->size().width, c.target[0]);
        EXPECT_EQ(s.reflection.passes, before);
        const void* texture = s.reflection.texture.texture.get();

        // A second frame of the same size keeps the targets and says nothing
        // about them; enabling the reflection records the pass.
        params.decoded.reflection.enabled = true;
        auto on = render_terrain_frame_rgba(*b, params, terrain_hill_heights(n), n);
        ASSERT_TRUE(on.ok()) << on.error().full_text();
        EXPECT_EQ(s.reflection.passes, before + 1);
        EXPECT_EQ(s.reflection.texture.texture.get(), texture);
        int recreations = 0;
        for (const auto& record : logs.records())
            if (record.target == "terrain.water_reflection" && record.message.starts_with(recreating)) ++recreations;
        EXPECT_EQ(recreations, 1);
    }
}

// In screen mode texel (i, j) of the reflection image shows the height
// field at uv ((i + 0.5) / w, (j + 0.5) / h), whatever the camera, so which
// texels hold terrain is known: those whose ground lies above the plane. The
// others keep the clear colour.
TEST_P(TerrainFrameTest, ReflectionPassKeepsOnlyWhatLiesAboveTheWaterPlane) {
    FRAME_BENCH_OR_SKIP(b);
    TerrainScene& s = *b->scene;
    const std::uint32_t n = 16;
    // World z = (raw - 0.5) x 0.6 over the clamp range [0, 1].
    const auto ground = [n](auto raw_at_u) {
        std::vector<float> h(std::size_t(n) * n);
        for (std::uint32_t y = 0; y < n; ++y)
            for (std::uint32_t x = 0; x < n; ++x) h[std::size_t(y) * n + x] = raw_at_u(float(x) / float(n - 1));
        return h;
    };
    const std::vector<float> ramp = ground([](float u) { return u; });  // z from -0.3 to +0.3 along u
    const std::vector<float> flat = ground([](float) { return 0.0f; });  // z = -0.3 exactly
    const std::vector<float> raised = ground([](float) { return 0.01f; });  // z = -0.294
    struct Case {
        const char* name;
        const std::vector<float>* heights;
        float plane;
        std::function<float(float)> z_at_u;
    };
    const auto ramp_z = [](float u) { return (u - 0.5f) * 0.6f; };
    const Case cases[] = {
        {"plane above all the ground", &ramp, 1.0f, ramp_z},
        {"plane below all the ground", &ramp, -1.0f, ramp_z},
        {"plane through the middle of the ramp", &ramp, 0.0f, ramp_z},
        {"plane through the upper quarter", &ramp, 0.15f, ramp_z},
        // Ground at the water level is the mirror itself, not something it
        // reflects; ground a little above it is.
        {"flat ground at the plane", &flat, -0.3f, [](float) { return -0.3f; }},
        {"flat ground just above the plane", &raised, -0.3f, [](float) { return -0.294f; }},
    };
    auto params = terrain_hill_params(32, 16);
    params.camera_mode = "screen";
    params.decoded.reflection.enabled = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        params.decoded.reflection.water_plane_height = c.plane;
        auto frame = render_terrain_frame_rgba(*b, params, *c.heights, n);
        ASSERT_TRUE(frame.ok()) << frame.error().full_text();
        ASSERT_EQ(s.reflection.extent, (std::array<std::uint32_t, 2>{16, 8}));
        const std::vector<float> image =
            testing::read_rgba_view(s.device(), s.queue(), s.reflection.texture.view, 16, 8);
        ASSERT_EQ(image.size(), 16u * 8u * 4u);
        for (std::uint32_t j = 0; j < 8; ++j) {
            for (std::uint32_t i = 0; i < 16; ++i) {
                const float* texel = &image[(j * 16 + i) * 4];
                if (c.z_at_u((i + 0.5f) / 16.0f) > c.plane) {
                    EXPECT_EQ(texel[3], 0.0f) << "terrain expected at texel " << i << "," << j;
                } else {
                    EXPECT_NEAR(texel[0], 0.1f, 0.01f) << i << "," << j;
                    EXPECT_NEAR(texel[1], 0.1f, 0.01f) << i << "," << j;
                    EXPECT_NEAR(texel[2], 0.15f, 0.01f) << i << "," << j;
                    EXPECT_EQ(texel[3], 1.0f) << "the clear colour expected at texel " << i << "," << j;
                }
            }
        }
    }
}

TEST_P(TerrainFrameTest, UnsupportedSampleCountFallsBackToFourWithOneWarning) {
    FRAME_BENCH_OR_SKIP(b);
    const std::uint32_t n = 8;
    auto params = terrain_hill_params(16, 12);
    params.camera_mode = "screen";
    params.msaa_samples = 8;
    qv::testing::LogCapture logs;
    auto r = render_terrain_frame_rgba(*b, params, terrain_hill_heights(n), n);
    ASSERT_TRUE(r.ok()) << r.error().full_text();
    EXPECT_EQ(b->scene->pipeline_cache.sample_count, 4u);
    int warnings = 0;
    for (const auto& record : logs.records())
        if (record.message == "MSAA: requested 8 not supported for " + format_debug_name(b->scene->color_format()) +
                                  "; using 4")
            ++warnings;
    EXPECT_EQ(warnings, 1);
    for (std::size_t i = 0; i < r->rgba.size(); i += 4) ASSERT_FALSE(is_terrain_clear_colour(&r->rgba[i])) << i / 4;
}

// A pass cache in `folder` under fixed identities whose captured blob is the
// pass's name, each capture listed in `captured`; the caller sets its restore.
Result<TerrainFramePassCache> pass_cache_naming_passes(const std::filesystem::path& folder,
                                                       std::vector<std::string>& captured) {
    auto store = repro::render_cache::ContentStore::open(folder, 536870912, true);
    if (!store) return unexpected(store.error());
    TerrainFramePassCache cache;
    cache.scheduler.store.emplace(std::move(*store));
    cache.scheduler.engine_fingerprint_bytes = {1, 2, 3};
    cache.input_identity = {'i', 'n'};
    cache.height_key = {'h'};
    cache.shadow_identity = {'s'};
    cache.capture = [&captured](gpu::render_graph::RendererGraphExecution&, const TerrainGraph&, std::string_view pass,
                                const TerrainPassShapes&, std::span<const std::uint8_t>) -> Result<repro::render_cache::Bytes> {
        captured.emplace_back(pass);
        return repro::render_cache::Bytes(pass.begin(), pass.end());
    };
    return cache;
}

TEST_P(TerrainFrameTest, WithCacheOptionsTheSecondFrameRestoresEveryPassInOrder) {
    FRAME_BENCH_OR_SKIP(b);
    const std::uint32_t n = 8;
    auto params = terrain_hill_params(16, 12);
    params.camera_mode = "screen";
    const auto heights = terrain_hill_heights(n);
    auto set = render::material::MaterialSet::custom({0.6f, 0.6f, 0.6f}, 0.0f, 0.8f);
    ASSERT_TRUE(set.ok());
    qv::testing::TempDir dir("terrain-frame-cache");
    std::vector<std::string> captured, restored;
    auto frame_with_cache = [&]() -> Result<TerrainFrameResult> {
        auto opened = pass_cache_naming_passes(dir.path(), captured);
        if (!opened) return unexpected(opened.error());
        TerrainFramePassCache& cache = *opened;
        cache.restore = [&](gpu::render_graph::RendererGraphExecution&, const TerrainGraph&, std::string_view pass,
                            const TerrainPassShapes&, std::span<const std::uint8_t> blob) -> Result<void> {
            EXPECT_EQ(std::string(blob.begin(), blob.end()), pass);
            restored.emplace_back(pass);
            return {};
        };
        TerrainFrameInputs in{&*set, &b->ibl_group(), &params, FloatGrid{heights, n, n}, std::nullopt, 0.0f, &cache};
        return render_internal(*b->scene, in);
    };
    const std::vector<std::string> order = {"terrain.prepare", "terrain.shadow", "terrain.forward", "terrain.resolve"};
    auto first = frame_with_cache();
    ASSERT_TRUE(first.ok()) << first.error().full_text();
    EXPECT_EQ(first->passes_run, order);
    EXPECT_EQ(captured, order);
    EXPECT_EQ(first->cache_report.misses, order);
    auto second = frame_with_cache();
    ASSERT_TRUE(second.ok()) << second.error().full_text();
    EXPECT_TRUE(second->passes_run.empty());
    EXPECT_EQ(second->passes_restored, order);
    EXPECT_EQ(restored, order);
    EXPECT_EQ(second->cache_report.hits, order);
}

// A pass whose stored output the frame's restore refuses as not its own
// (InvalidData) runs in its turn instead, and is stored again; the other
// passes are still restored, and the next frame restores them all.
TEST_P(TerrainFrameTest, APassWhoseStoredOutputTheFrameRefusesRunsInItsTurn) {
    FRAME_BENCH_OR_SKIP(b);
    const std::uint32_t n = 8;
    auto params = terrain_hill_params(16, 12);
    params.camera_mode = "screen";
    const auto heights = terrain_hill_heights(n);
    auto set = render::material::MaterialSet::custom({0.6f, 0.6f, 0.6f}, 0.0f, 0.8f);
    ASSERT_TRUE(set.ok());
    const std::vector<std::string> order = {"terrain.prepare", "terrain.shadow", "terrain.forward", "terrain.resolve"};
    for (const std::string& refused : order) {
        SCOPED_TRACE(refused);
        qv::testing::TempDir dir("terrain-frame-refused");
        std::vector<std::string> captured;
        bool refuse = false;
        auto frame_with_cache = [&]() -> Result<TerrainFrameResult> {
            auto opened = pass_cache_naming_passes(dir.path(), captured);
            if (!opened) return unexpected(opened.error());
            TerrainFramePassCache& cache = *opened;
            cache.restore = [&](gpu::render_graph::RendererGraphExecution&, const TerrainGraph&, std::string_view pass,
                                const TerrainPassShapes&, std::span<const std::uint8_t>) -> Result<void> {
                if (refuse && pass == refused) return unexpected(Error::invalid_data("not this frame's layout"));
                return {};
            };
            TerrainFrameInputs in{&*set, &b->ibl_group(), &params, FloatGrid{heights, n, n}, std::nullopt, 0.0f, &cache};
            return render_internal(*b->scene, in);
        };
        ASSERT_TRUE(frame_with_cache().ok());
        captured.clear();
        refuse = true;
        auto second = frame_with_cache();
        ASSERT_TRUE(second.ok()) << second.error().full_text();
        EXPECT_EQ(second->passes_run, std::vector<std::string>{refused});
        std::vector<std::string> others = order;
        std::erase(others, refused);
        EXPECT_EQ(second->passes_restored, others);
        EXPECT_EQ(captured, std::vector<std::string>{refused});
        EXPECT_EQ(second->cache_report.misses, std::vector<std::string>{refused});
        EXPECT_EQ(second->cache_report.hits, others);
        EXPECT_TRUE(second->output) << "the frame still has its output";
        refuse = false;
        auto third = frame_with_cache();
        ASSERT_TRUE(third.ok()) << third.error().full_text();
        EXPECT_EQ(third->passes_restored, order);
    }
}

// The passes a frame adds to an open capture: its timing scopes, timed or
// not, after the frame has finished.
std::vector<repro::certificate::PassRecord> frame_capture_passes(const std::function<Result<TerrainFrameResult>()>& frame) {
    repro::certificate::RenderCaptureGuard outer = repro::certificate::begin_render_capture_with_resources("frame timing test");
    auto done = frame();
    EXPECT_TRUE(done.ok()) << done.error().full_text();
    return repro::certificate::recorded_passes();
}

std::vector<std::pair<std::string, std::uint32_t>> labels_and_draws(const std::vector<repro::certificate::PassRecord>& passes) {
    std::vector<std::pair<std::string, std::uint32_t>> out;
    for (const auto& p : passes) out.emplace_back(p.label, p.draw_calls);
    return out;
}

TEST_P(TerrainFrameTest, EveryFrameShapeListsItsTimingScopesInFrameOrder) {
    FRAME_BENCH_OR_SKIP(b);
    const std::uint32_t n = 8;
    const auto heights = terrain_hill_heights(n);
    auto set = render::material::MaterialSet::custom({0.6f, 0.6f, 0.6f}, 0.0f, 0.8f);
    ASSERT_TRUE(set.ok());
    qv::testing::TempDir dir("terrain-frame-timing");
    using Scopes = std::vector<std::pair<std::string, std::uint32_t>>;
    const Scopes drawn = {{"terrain.shadow", 0},         {"terrain.material_vt", 0}, {"terrain.height_ao", 0},
                          {"terrain.sun_visibility", 0}, {"terrain.sky", 0},         {"terrain.main", 1},
                          {"terrain.resolve", 1}};
    struct Case {
        const char* name;
        float render_scale;
        bool cached;
        Scopes expected;
    };
    // Unscaled and scaled frames, a frame that runs every pass for the
    // cache, the same frame restored from it (no pass runs, nothing is
    // timed), and a plain frame after the restored one.
    const Case cases[] = {{"unscaled", 1.0f, false, drawn},
                          {"scaled", 0.5f, false, drawn},
                          {"cache miss", 1.0f, true, drawn},
                          {"cache hit", 1.0f, true, {}},
                          {"after a restored frame", 1.0f, false, drawn}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto params = terrain_hill_params(16, 12);
        params.camera_mode = "screen";
        params.render_scale = c.render_scale;
        std::optional<TerrainFramePassCache> cache;
        if (c.cached) {
            auto store = repro::render_cache::ContentStore::open(dir.path(), 536870912, true);
            ASSERT_TRUE(store.ok());
            cache.emplace();
            cache->scheduler.store.emplace(std::move(*store));
            cache->scheduler.engine_fingerprint_bytes = {1, 2, 3};
            cache->input_identity = {'i', 'n'};
            cache->height_key = {'h'};
            cache->shadow_identity = {'s'};
            cache->capture = [](gpu::render_graph::RendererGraphExecution&, const TerrainGraph&, std::string_view pass,
                                const TerrainPassShapes&, std::span<const std::uint8_t>) -> Result<repro::render_cache::Bytes> {
                return repro::render_cache::Bytes(pass.begin(), pass.end());
            };
            cache->restore = [](gpu::render_graph::RendererGraphExecution&, const TerrainGraph&, std::string_view,
                                const TerrainPassShapes&, std::span<const std::uint8_t>) -> Result<void> { return {}; };
        }
        const auto passes = frame_capture_passes([&] {
            TerrainFrameInputs in{&*set, &b->ibl_group(), &params, FloatGrid{heights, n, n}, std::nullopt, 0.0f,
                                  cache ? &*cache : nullptr};
            return render_internal(*b->scene, in);
        });
        EXPECT_EQ(labels_and_draws(passes), c.expected);
    }
}

QV_GPU_TEST_ON_BACKENDS(TerrainFrameTest);

}  // namespace
}  // namespace qv::terrain::renderer
