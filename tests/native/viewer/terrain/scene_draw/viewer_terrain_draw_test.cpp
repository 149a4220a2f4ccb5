// The interactive viewer's draw of a terrain through the scene: its camera
// and blocks on the host, and on a device a flat DEM seen from straight
// above, which must cover the square its projection predicts, over the sky's
// clear colour or over what the view held, without a validation error.
// QV_TEST_PNG_DIR keeps the pictures.
#include "viewer/terrain/scene_draw/viewer_terrain_draw.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/core/degradation.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/texture_readback.hpp"
#include "gpu/webgpu/textures.hpp"
#include "render/lighting/gpu/light_buffer.hpp"
#include "support/test_pictures.hpp"
#include "terrain/renderer/scene/scene_resources.hpp"
#include "terrain/renderer/terrain_bench.hpp"
#include "viewer/terrain/scene_draw/viewer_terrain_blocks.hpp"

namespace qv::viewer::terrain::scene_draw {
namespace {

using qv::terrain::renderer::OverlayBlock;
using qv::terrain::renderer::ShadingBlock;
using qv::terrain::renderer::TerrainScene;

// A 64 x 64 DEM at 100 m everywhere, seen from 2 units straight above
// through a 10 degree field of view.
ViewerTerrainValues flat_dem_from_above() {
    ViewerTerrainValues v;
    v.dem_width = v.dem_height = 64;
    v.min_height = v.max_height = 100.0f;
    v.radius = 2.0f;
    v.theta_deg = 0.0f;
    v.fov_y_deg = 10.0f;
    v.sun_elevation_deg = 90.0f;
    return v;
}

// ---- Host values -------------------------------------------------------------

TEST(ViewerTerrainCamera, OrbitsTheMiddleOfTheHeightRangeAndKeepsTheViewDefinedStraightAbove) {
    struct Case {
        float theta, phi;
        foundation::math::Vec3 eye, up;
    };
    // Heights 0 to 20 (centre 10), radius 4.
    const Case cases[] = {
        {0.0f, 0.0f, {0.0f, 14.0f, 0.0f}, {0.0f, 0.0f, -1.0f}},
        {180.0f, 0.0f, {0.0f, 6.0f, 0.0f}, {0.0f, 0.0f, -1.0f}},
        {90.0f, 0.0f, {4.0f, 10.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
        {90.0f, 90.0f, {0.0f, 10.0f, 4.0f}, {0.0f, 1.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        ViewerTerrainValues v;
        v.dem_width = v.dem_height = 8;
        v.min_height = 0.0f;
        v.max_height = 20.0f;
        v.radius = 4.0f;
        v.theta_deg = c.theta;
        v.phi_deg = c.phi;
        const ViewerTerrainCamera camera = viewer_terrain_camera(v, 200, 100);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(camera.eye[i], c.eye[i], 1e-4f) << "theta " << c.theta << " phi " << c.phi;
            EXPECT_EQ(camera.up[i], c.up[i]) << "theta " << c.theta << " phi " << c.phi;
        }
        for (float x : camera.view.m) EXPECT_TRUE(std::isfinite(x)) << "theta " << c.theta;
        // The target, the program's origin, lands in the middle of the view
        // at the orbit's distance.
        const foundation::math::Vec4 seen = camera.view * foundation::math::Vec4{0.0f, 0.0f, 0.0f, 1.0f};
        EXPECT_NEAR(seen.x, 0.0f, 1e-4f);
        EXPECT_NEAR(seen.y, 0.0f, 1e-4f);
        EXPECT_NEAR(seen.z, -4.0f, 1e-4f);
        // Aspect 2, near 1, far ten radii.
        EXPECT_NEAR(camera.proj.at(0, 0) * 2.0f, camera.proj.at(1, 1), 1e-4f);
        EXPECT_NEAR(camera.proj.at(2, 2), 40.0f / (1.0f - 40.0f), 1e-6f);
        EXPECT_NEAR(camera.proj.at(2, 3), 40.0f / (1.0f - 40.0f), 1e-6f);
    }
}

TEST(ViewerTerrainCamera, SeenFromAboveTheDemsRowsRunDownTheViewAsInTheViewersOwnScene) {
    // Looking down with up (0, 0, -1): the orbit's +Z, where the rows grow,
    // is the bottom of the picture; the columns grow to the right.
    const ViewerTerrainCamera camera = viewer_terrain_camera(flat_dem_from_above(), 100, 100);
    const foundation::math::Vec4 last_row = camera.view * foundation::math::Vec4{0.0f, 0.1f, 0.0f, 1.0f};
    const foundation::math::Vec4 last_column = camera.view * foundation::math::Vec4{0.1f, 0.0f, 0.0f, 1.0f};
    EXPECT_NEAR(last_row.y, -0.1f, 1e-5f);
    EXPECT_NEAR(last_row.x, 0.0f, 1e-5f);
    EXPECT_NEAR(last_column.x, 0.1f, 1e-5f);
    EXPECT_NEAR(last_column.y, 0.0f, 1e-5f);
}

TEST(ViewerTerrainBlocks, UniformsDrawTheDemsOwnGridInMeshMode) {
    ViewerTerrainValues v = flat_dem_from_above();
    v.dem_width = 300;
    v.dem_height = 120;
    v.radius = 5.0f;
    v.sun_azimuth_deg = 90.0f;
    v.sun_elevation_deg = 0.0f;
    const ViewerTerrainCamera camera = viewer_terrain_camera(v, 64, 32);
    const qv::terrain::params::TerrainUniforms u = viewer_terrain_uniforms(v, camera, 2.5f);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(u[i], camera.view.m[i]);
        EXPECT_EQ(u[16 + i], camera.proj.m[i]);
    }
    // The sun due east on the horizon, towards it along the program's +X.
    EXPECT_NEAR(u[32], 1.0f, 1e-6f);
    EXPECT_NEAR(u[33], 0.0f, 1e-6f);
    EXPECT_NEAR(u[34], 0.0f, 1e-6f);
    EXPECT_EQ(u[35], 1.0f);
    const std::array<float, 8> rest{300.0f / 256.0f, 300.0f / 256.0f, 2.5f, 0.0f, 1.0f, 300.0f, 1.0f, 50.0f};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(u[36 + i], rest[i]) << "value " << 36 + i;

    v.sun_elevation_deg = 90.0f;
    const qv::terrain::params::TerrainUniforms overhead = viewer_terrain_uniforms(v, camera, 1.0f);
    EXPECT_NEAR(overhead[34], 1.0f, 1e-6f);  // straight up is the program's +Z
}

TEST(ViewerTerrainBlocks, GridSideIsTheLargerDemSideWithinTwoAnd2048) {
    const std::array<std::array<std::uint32_t, 3>, 4> cases = {{{64, 64, 64}, {1, 1, 2}, {30, 100, 100}, {5000, 10, 2048}}};
    for (const auto& [w, h, side] : cases) {
        ViewerTerrainValues v;
        v.dem_width = w;
        v.dem_height = h;
        EXPECT_EQ(viewer_terrain_grid_side(v), side) << w << " x " << h;
        EXPECT_EQ(viewer_terrain_vertex_count(v), (side - 1) * (side - 1) * 6) << w << " x " << h;
    }
}

TEST(ViewerTerrainBlocks, OverlayAppliesNoOverlayDebugOrAlbedoModeAndShadingKeepsTheHeights) {
    const OverlayBlock o = viewer_terrain_overlay_block();
    EXPECT_EQ(o[2], 0.0f);   // overlay strength
    EXPECT_EQ(o[4], 0.0f);   // blend mode
    EXPECT_EQ(o[5], 0.0f);   // debug mode
    EXPECT_EQ(o[6], 0.0f);   // albedo mode: the material's
    EXPECT_EQ(o[7], 0.0f);   // colour-map strength
    EXPECT_EQ(o[8], 1.0f);   // gamma
    EXPECT_EQ(o[12], 0.0f);  // AO weight
    EXPECT_EQ(o[14], 0.08f);
    EXPECT_EQ(o[16], 0.0f);  // detail off
    EXPECT_EQ(o[23], 0.0f);  // not offline HDR output
    EXPECT_EQ(o[26], 0.0f);  // no no-data cut
    EXPECT_EQ(o[27], 0.0f);  // no raster overlay

    ViewerTerrainValues v = flat_dem_from_above();
    v.min_height = -30.0f;
    v.max_height = 2500.0f;
    const ShadingBlock s = viewer_terrain_shading_block(v);
    EXPECT_EQ(s[28], -30.0f);
    EXPECT_EQ(s[29], 2500.0f);
    EXPECT_EQ(s[40], 0.0f);  // linear height curve
    EXPECT_EQ(s[41], 0.0f);  // of strength 0
    EXPECT_EQ(s[4 + 3], 0.0f);  // parallax off
}

TEST(ViewerTerrainBlocks, ValuesWithoutADefinedPictureAreRefused) {
    struct Case {
        const char* name;
        void (*spoil)(ViewerTerrainValues&);
    };
    const Case cases[] = {
        {"empty DEM", [](ViewerTerrainValues& v) { v.dem_height = 0; }},
        {"NaN height", [](ViewerTerrainValues& v) { v.max_height = std::nanf(""); }},
        {"infinite angle", [](ViewerTerrainValues& v) { v.phi_deg = INFINITY; }},
        {"maximum below minimum", [](ViewerTerrainValues& v) { v.max_height = v.min_height - 1.0f; }},
        {"radius 0.1", [](ViewerTerrainValues& v) { v.radius = 0.1f; }},
        {"field of view 180", [](ViewerTerrainValues& v) { v.fov_y_deg = 180.0f; }},
        {"field of view 0", [](ViewerTerrainValues& v) { v.fov_y_deg = 0.0f; }},
    };
    ASSERT_TRUE(check_viewer_terrain_values(flat_dem_from_above()).ok());
    for (const Case& c : cases) {
        ViewerTerrainValues v = flat_dem_from_above();
        c.spoil(v);
        const auto checked = check_viewer_terrain_values(v);
        ASSERT_FALSE(checked.ok()) << c.name;
        EXPECT_EQ(checked.error().kind(), ErrorKind::InvalidArgument) << c.name;
    }
}

// ---- The draw on a device ---------------------------------------------------------

constexpr std::uint32_t kViewWidth = 160, kViewHeight = 120;

class ViewerTerrainDrawTest : public ::testing::TestWithParam<gpu::Backend> {
protected:
    TerrainScene* scene() { return qv::terrain::renderer::testing::shared_terrain_scene(GetParam()); }
    // One draw through the shared scene per backend, kept for the binary's
    // life as the scene is, so that its pipeline compiles once.
    ViewerTerrainDraw& viewer_draw() {
        static auto* draws = new std::map<gpu::Backend, ViewerTerrainDraw>();
        return (*draws)[GetParam()];
    }

    void TearDown() override { viewer_draw().clear_terrain(); }

    // The flat DEM's heights and a sun straight above, on the light-list layout.
    std::optional<ViewerTerrainData> flat_dem(TerrainScene& s, float sky_brightness) {
        return dem(s, flat_dem_from_above(), std::vector<float>(64 * 64, 100.0f), sky_brightness);
    }
    // A 64 x 64 DEM of these heights (rows first).
    std::optional<ViewerTerrainData> dem(TerrainScene& s, const ViewerTerrainValues& values,
                                         const std::vector<float>& heights, float sky_brightness) {
        ViewerTerrainData data;
        static_cast<ViewerTerrainValues&>(data) = values;
        data.sky_brightness = sky_brightness;
        auto texture = qv::terrain::renderer::small_texture(
            s.device(), s.queue(),
            gpu::texture_2d("viewer terrain test heights", 64, 64, WGPUTextureFormat_R32Float,
                            qv::terrain::renderer::kSampledCopyDst),
            {});
        if (!texture) return std::nullopt;
        gpu::write_texture(s.queue(), {.texture = texture->texture->texture()},
                           gpu::bytes_of(std::span<const float>(heights)), {.bytes_per_row = 256, .rows_per_image = 64},
                           {64, 64, 1});
        data.heights = std::move(*texture);
        auto lights = render::lighting::LightBuffer::create(s.device());
        if (!lights) return std::nullopt;
        render::lighting::Light sun;
        sun.type_ = static_cast<std::uint32_t>(render::lighting::LightType::Directional);
        sun.intensity = 3.0f;
        sun.color = {1.0f, 1.0f, 1.0f};
        sun.dir_ws = {0.0f, 0.0f, 1.0f};  // towards it, as the terrain's sun
        if (!lights->update(s.device(), s.queue(), std::span(&sun, 1)).ok()) return std::nullopt;
        data.lights = lights->bind_group();
        return data;
    }

    // A target of `format`, filled with `fill`, then drawn into (or not, when
    // the scene holds no terrain), read back; the verdict of the validation
    // scope around it all, and whether the draw said it recorded.
    struct Drawn {
        std::vector<std::uint8_t> pixels;
        bool recorded = false;
        std::optional<std::string> validation_error;
    };
    Drawn draw(TerrainScene& s, WGPUTextureFormat format, gpu::Color fill, bool keep_contents) {
        Drawn out;
        gpu::ValidationScope scope(s.device());
        auto target = gpu::resources::tracked_create_texture(
            s.device(), gpu::texture_2d("viewer terrain test target", kViewWidth, kViewHeight, format,
                                        WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc));
        EXPECT_TRUE(target.ok());
        if (!target) return out;
        const gpu::TextureView view = target->create_view();
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(s.device(), "viewer terrain test");
        {
            gpu::ColorAttachment colour{.view = view, .clear = fill};
            gpu::RenderPass pass = gpu::begin_render_pass(encoder, {.label = "fill", .colors = {colour}});
            pass.end();
        }
        out.recorded = viewer_draw().render(s, encoder, view, format, kViewWidth, kViewHeight, keep_contents);
        auto commands = gpu::finish_commands(s.device(), encoder);
        EXPECT_TRUE(commands.ok());
        if (commands) gpu::submit(s.queue(), {&*commands});
        auto verdict = scope.close();
        EXPECT_TRUE(verdict.ok());
        if (verdict) out.validation_error = *verdict;
        auto pixels = gpu::read_texture(s.device(), s.queue(), target->texture(), 4);
        EXPECT_TRUE(pixels.ok());
        if (pixels) out.pixels = std::move(*pixels);
        return out;
    }
};

#define VIEWER_SCENE_OR_SKIP(name)                                                   \
    TerrainScene* name = scene();                                                    \
    if (!name) GTEST_SKIP() << "no terrain scene on " << gpu::display_name(GetParam()) << " here"

bool near_viewer_colour(const std::uint8_t* px, const std::array<int, 3>& rgb, int tolerance) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(px[c]) - rgb[c]) > tolerance) return false;
    return px[3] == 255;
}

TEST_P(ViewerTerrainDrawTest, WithoutATerrainNothingIsRecorded) {
    VIEWER_SCENE_OR_SKIP(s);
    viewer_draw().clear_terrain();
    ASSERT_FALSE(viewer_draw().holds_terrain());
    const Drawn drawn = draw(*s, WGPUTextureFormat_RGBA8Unorm, {1.0, 0.0, 1.0, 1.0}, false);
    EXPECT_FALSE(drawn.recorded);
    EXPECT_FALSE(drawn.validation_error.has_value()) << *drawn.validation_error;
    ASSERT_EQ(drawn.pixels.size(), std::size_t(kViewWidth) * kViewHeight * 4);
    for (std::size_t i = 0; i < drawn.pixels.size(); i += 4)
        ASSERT_TRUE(near_viewer_colour(&drawn.pixels[i], {255, 0, 255}, 0)) << "pixel " << i / 4;
}

TEST_P(ViewerTerrainDrawTest, RefusedValuesKeepTheTerrainThereWas) {
    VIEWER_SCENE_OR_SKIP(s);
    auto data = flat_dem(*s, 1.0f);
    ASSERT_TRUE(data.has_value());
    ViewerTerrainData spoiled = *data;
    spoiled.dem_width = 0;
    EXPECT_FALSE(viewer_draw().set_terrain(std::move(spoiled)).ok());
    EXPECT_FALSE(viewer_draw().holds_terrain());
    ASSERT_TRUE(viewer_draw().set_terrain(*data).ok());
    spoiled = *data;
    spoiled.radius = -1.0f;
    EXPECT_FALSE(viewer_draw().set_terrain(std::move(spoiled)).ok());
    ASSERT_TRUE(viewer_draw().holds_terrain());
    EXPECT_EQ(viewer_draw().terrain()->radius, 2.0f);
}

// The flat DEM spans max(64, 64) / 256 = 0.25 units, 2 units below the eye:
// on 120 rows through 10 degrees it covers the centred square of half side
// 0.125 / (2 tan 5 deg) x 60 = 42.86 pixels. Pixels a pixel inside that
// square show the terrain, pixels a pixel outside it the sky's clear colour
// (0.5 g, 0.7 g, 0.9 g) with g = min(sky brightness, 1), or what the view
// held when its contents are kept.
TEST_P(ViewerTerrainDrawTest, AFlatDemFromAboveCoversTheSquareItsProjectionPredicts) {
    VIEWER_SCENE_OR_SKIP(s);
    struct Case {
        const char* name;
        WGPUTextureFormat format;
        float sky_brightness;
        bool keep_contents;
        std::array<int, 3> outside;  // the bytes in the target's channel order
    };
    const gpu::Color magenta{1.0, 0.0, 1.0, 1.0};
    const Case cases[] = {
        {"cleared, sky 0.8", WGPUTextureFormat_RGBA8Unorm, 0.8f, false, {102, 143, 184}},
        {"cleared, sky 2.5", WGPUTextureFormat_RGBA8Unorm, 2.5f, false, {128, 179, 230}},
        {"kept", WGPUTextureFormat_RGBA8Unorm, 0.8f, true, {255, 0, 255}},
        // The viewer's window surface: encoded on store, blue first.
        {"cleared, sRGB surface", WGPUTextureFormat_BGRA8UnormSrgb, 1.0f, false, {243, 218, 188}},
    };
    const double half = 0.125 / (2.0 * std::tan(5.0 * 3.14159265358979 / 180.0)) * (kViewHeight / 2.0);
    const double cx = kViewWidth / 2.0, cy = kViewHeight / 2.0;
    std::optional<std::vector<std::uint8_t>> first_terrain;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto data = flat_dem(*s, c.sky_brightness);
        ASSERT_TRUE(data.has_value());
        ASSERT_TRUE(viewer_draw().set_terrain(std::move(*data)).ok());
        const Drawn drawn = draw(*s, c.format, magenta, c.keep_contents);
        EXPECT_TRUE(drawn.recorded);
        EXPECT_FALSE(drawn.validation_error.has_value()) << *drawn.validation_error;
        ASSERT_EQ(drawn.pixels.size(), std::size_t(kViewWidth) * kViewHeight * 4);
        qv::testing::save_test_png(std::string("viewer_terrain_") + (c.keep_contents ? "kept" : "cleared") +
                                       std::to_string(int(c.sky_brightness * 10)),
                                   drawn.pixels, kViewWidth, kViewHeight);
        std::size_t inside = 0, outside = 0;
        std::vector<std::uint8_t> terrain;
        for (std::uint32_t y = 0; y < kViewHeight; ++y) {
            for (std::uint32_t x = 0; x < kViewWidth; ++x) {
                const std::uint8_t* px = &drawn.pixels[(std::size_t(y) * kViewWidth + x) * 4];
                const double dx = std::fabs(x + 0.5 - cx), dy = std::fabs(y + 0.5 - cy);
                if (dx < half - 1.0 && dy < half - 1.0) {
                    ++inside;
                    // Terrain, well apart from what lies around it.
                    EXPECT_FALSE(near_viewer_colour(px, c.outside, 20)) << "inside at " << x << ", " << y;
                    terrain.insert(terrain.end(), px, px + 3);
                } else if (dx > half + 1.0 || dy > half + 1.0) {
                    ++outside;
                    EXPECT_TRUE(near_viewer_colour(px, c.outside, 1))
                        << "outside at " << x << ", " << y << ": " << int(px[0]) << " " << int(px[1]) << " "
                        << int(px[2]);
                }
                if (::testing::Test::HasFailure()) return;
            }
        }
        EXPECT_GT(inside, 6800u);
        EXPECT_GT(outside, 11000u);
        // A flat white terrain under one sun straight above shades alike
        // everywhere, lit, whatever lies around it.
        ASSERT_FALSE(terrain.empty());
        for (std::size_t i = 3; i < terrain.size(); ++i) EXPECT_NEAR(terrain[i], terrain[i % 3], 2) << i;
        for (int ch = 0; ch < 3; ++ch) EXPECT_GT(terrain[ch], 100) << "channel " << ch;
        if (c.format == WGPUTextureFormat_RGBA8Unorm) {
            if (!first_terrain) first_terrain = terrain;
            EXPECT_EQ(terrain, *first_terrain);
        }
    }
    for (const Degradation& d : degradations_snapshot()) EXPECT_NE(d.kind, "validation_error") << d.name;
}

// Rows 0 to 31 at 0, rows 32 to 63 a quarter unit higher, from straight
// above (the orbit's centre 0.125 up, 2 units below the eye). The low rows,
// 2.125 units away, make a band of half width 0.125 / (2.125 tan 5 deg) x 60
// = 40.34 pixels at the top of the picture; the high rows, 1.875 away, one
// of 45.72 pixels at the bottom, down to row 60 + 45.72.
TEST_P(ViewerTerrainDrawTest, HeightsStandAndTheRowsRunDownThePicture) {
    VIEWER_SCENE_OR_SKIP(s);
    ViewerTerrainValues values = flat_dem_from_above();
    values.min_height = 0.0f;
    values.max_height = 0.25f;
    std::vector<float> heights(64 * 64, 0.0f);
    std::fill(heights.begin() + 32 * 64, heights.end(), 0.25f);
    auto data = dem(*s, values, heights, 1.0f);
    ASSERT_TRUE(data.has_value());
    ASSERT_TRUE(viewer_draw().set_terrain(std::move(*data)).ok());
    const Drawn drawn = draw(*s, WGPUTextureFormat_RGBA8Unorm, {1.0, 0.0, 1.0, 1.0}, false);
    EXPECT_TRUE(drawn.recorded);
    EXPECT_FALSE(drawn.validation_error.has_value()) << *drawn.validation_error;
    ASSERT_EQ(drawn.pixels.size(), std::size_t(kViewWidth) * kViewHeight * 4);
    qv::testing::save_test_png("viewer_terrain_step", drawn.pixels, kViewWidth, kViewHeight);
    const double g = 1.0 / std::tan(5.0 * 3.14159265358979 / 180.0);
    const double low = 0.125 * g / 2.125 * 60.0, high = 0.125 * g / 1.875 * 60.0;
    const std::array<int, 3> sky{128, 179, 230};
    auto sky_at = [&](double x, double y) {
        return near_viewer_colour(&drawn.pixels[(std::size_t(y) * kViewWidth + std::size_t(x)) * 4], sky, 1);
    };
    // Pixel centres a pixel inside or outside each band's edges.
    for (double y : {60.0 - low + 1.5, 40.5, 55.5}) {
        EXPECT_FALSE(sky_at(80.0 - low + 1.5, y)) << y;
        EXPECT_FALSE(sky_at(80.0 + low - 1.5, y)) << y;
        EXPECT_TRUE(sky_at(80.0 - (low + high) / 2.0, y)) << y;
        EXPECT_TRUE(sky_at(80.0 + (low + high) / 2.0, y)) << y;
    }
    for (double y : {65.5, 85.5, 60.0 + high - 1.5}) {
        EXPECT_FALSE(sky_at(80.0 - high + 1.5, y)) << y;
        EXPECT_FALSE(sky_at(80.0 + high - 1.5, y)) << y;
        EXPECT_TRUE(sky_at(80.0 - high - 1.5, y)) << y;
    }
    EXPECT_TRUE(sky_at(80.0, 60.0 - low - 1.5));
    EXPECT_TRUE(sky_at(80.0, 60.0 + high + 1.5));
}

INSTANTIATE_TEST_SUITE_P(Backends, ViewerTerrainDrawTest, ::testing::Values(gpu::Backend::Vulkan, gpu::Backend::Gl),
                         [](const auto& info) { return std::string(display_name(info.param)); });

}  // namespace
}  // namespace qv::viewer::terrain::scene_draw
