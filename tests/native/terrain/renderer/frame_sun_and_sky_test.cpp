// Whole terrain frames with the sun's cast shadows, the height-field
// lighting passes and the sky switched on: a ridge shades the ground behind
// it (away from the sun), the sky fills what the terrain does not cover,
// every background pixel is the host's sky texel through the terrain's own
// display transform, and the passes publish their outputs to the terrain
// pass. QV_TERRAIN_TEST_PNG_DIR saves the images for a look.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "formats/files/png_writer.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/instance.hpp"
#include "gpu/webgpu/optional_features.hpp"
#include "render/ibl/renderer.hpp"
#include "render/atmosphere/runtime_handle.hpp"
#include "render/material/material_set.hpp"
#include "support/gpu_fixture.hpp"
#include "terrain/renderer/frame/frame.hpp"
#include "terrain/renderer/scene/ibl_group.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "terrain/renderer/sky_host_model.hpp"
#include "terrain/renderer/terrain_bench.hpp"
#include "terrain/renderer/terrain_frame_render.hpp"
#include "terrain/params/terrain_camera.hpp"

namespace qv::terrain::renderer {
namespace {

using gpu::Backend;

// The binary's shared scene, lit a little dimmer than the other frame tests.
testing::FrameBench* sun_sky_bench(Backend backend) {
    static auto* benches = new std::map<Backend, testing::FrameBench>();
    testing::FrameBench& bench = (*benches)[backend];
    bench.scene = testing::shared_terrain_scene(backend);
    bench.ibl = testing::shared_ibl_group(backend, 0.2f);
    return bench.scene && bench.ibl ? &bench : nullptr;
}

class TerrainSunSkyFrameTest : public ::testing::TestWithParam<Backend> {
protected:
    testing::FrameBench* bench() { return sun_sky_bench(GetParam()); }
};

#define SUN_SKY_BENCH_OR_SKIP(name)                                                               \
    testing::FrameBench* name = bench();                                                          \
    if (!name) GTEST_SKIP() << "no terrain scene on " << gpu::display_name(GetParam()) << " here"

constexpr std::uint32_t kSunRidgeGrid = 64;

// A ridge along y through the middle of the grid: height 1 on its crest,
// falling linearly to 0 within 8 texels on either side; flat ground beyond.
std::vector<float> sun_ridge_heights() {
    std::vector<float> h(std::size_t(kSunRidgeGrid) * kSunRidgeGrid);
    for (std::uint32_t y = 0; y < kSunRidgeGrid; ++y)
        for (std::uint32_t x = 0; x < kSunRidgeGrid; ++x)
            h[std::size_t(y) * kSunRidgeGrid + x] = std::max(0.0f, 1.0f - std::fabs(x + 0.5f - 32.0f) / 8.0f);
    return h;
}

// Seen from high above the south (image x grows with world x), a low sun in
// the east: the ridge's shadow (1 / tan 20 deg ~ 2.7 crest heights long)
// covers the whole ground west of it.
terrain::params::TerrainParams sun_ridge_view(std::uint32_t width, std::uint32_t height) {
    terrain::params::TerrainParams p = testing::terrain_hill_params(width, height);
    p.z_scale = 0.4f;
    p.cam_radius = 3.2f;
    p.cam_theta_deg = 25.0f;
    p.fov_y_deg = 40.0f;
    p.clip = {0.05f, 20.0f};
    const float elevation = 20.0f * 3.14159265f / 180.0f;
    p.decoded.light.direction = {std::cos(elevation), 0.0f, std::sin(elevation)};
    p.decoded.shadows.technique = "PCF";
    p.decoded.shadows.resolution = 512;
    p.decoded.shadows.cascades = 1;
    return p;
}

struct SunSkyImage : testing::RenderedTerrainFrame {
    const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const { return &rgba[(std::size_t(y) * width + x) * 4]; }
    // Mean luminance of the pixels in [x0, x1) x [y0, y1).
    double mean_luminance(std::uint32_t x0, std::uint32_t x1, std::uint32_t y0, std::uint32_t y1) const {
        double sum = 0.0;
        for (std::uint32_t y = y0; y < y1; ++y)
            for (std::uint32_t x = x0; x < x1; ++x) {
                const std::uint8_t* px = at(x, y);
                sum += 0.2126 * px[0] + 0.7152 * px[1] + 0.0722 * px[2];
            }
        return sum / double((x1 - x0) * (y1 - y0));
    }
};

Result<SunSkyImage> render_sun_sky_frame(testing::FrameBench& b, const terrain::params::TerrainParams& params,
                                         const std::string& png_name) {
    auto rendered = testing::render_terrain_frame_rgba(b, params, sun_ridge_heights(), kSunRidgeGrid);
    if (!rendered) return unexpected(rendered.error());
    testing::save_terrain_test_png(png_name, rendered->rgba, rendered->width, rendered->height);
    return SunSkyImage{{std::move(*rendered)}};
}

// The flat ground left (west) and right (east) of the ridge, in the middle
// rows of a 64 x 48 image: mean luminance of each.
struct GroundSides {
    double west = 0.0, east = 0.0;
};
GroundSides ground_sides(const SunSkyImage& image) {
    return {image.mean_luminance(6, 22, 16, 32), image.mean_luminance(42, 58, 16, 32)};
}

TEST_P(TerrainSunSkyFrameTest, RidgeShadowsTheGroundAwayFromTheSunOnlyWithShadowsOn) {
    SUN_SKY_BENCH_OR_SKIP(b);
    auto params = sun_ridge_view(64, 48);
    auto unshadowed = render_sun_sky_frame(*b, params, "ridge_unshadowed.png");
    ASSERT_TRUE(unshadowed.ok()) << unshadowed.error().full_text();
    params.decoded.shadows.enabled = true;
    auto shadowed = render_sun_sky_frame(*b, params, "ridge_shadowed.png");
    ASSERT_TRUE(shadowed.ok()) << shadowed.error().full_text();

    // The frame sized the atlas for its own settings.
    ASSERT_TRUE(b->scene->shadow.csm.has_value());
    EXPECT_EQ(b->scene->shadow.csm->shadow_map_size(), 512u);
    EXPECT_EQ(b->scene->shadow.csm->cascade_count(), 1u);

    // Flat ground faces the sun alike on both sides without shadows...
    const GroundSides open = ground_sides(*unshadowed);
    EXPECT_NEAR(open.west, open.east, 0.1 * open.east) << "west " << open.west << " east " << open.east;
    // ...and behind the ridge it lies in its shadow, while the ground in
    // front of the ridge keeps its light.
    const GroundSides shaded = ground_sides(*shadowed);
    EXPECT_LT(shaded.west, 0.75 * shaded.east) << "west " << shaded.west << " east " << shaded.east;
    EXPECT_NEAR(shaded.east, open.east, 0.1 * open.east);
    EXPECT_LT(shaded.west, 0.8 * open.west);
}

TEST_P(TerrainSunSkyFrameTest, SkyFillsTheBackgroundAboveTheHorizon) {
    SUN_SKY_BENCH_OR_SKIP(b);
    auto params = sun_ridge_view(48, 32);
    // Nearly level, so that the upper part of the image looks past the terrain.
    params.cam_theta_deg = 84.0f;
    params.cam_radius = 2.4f;
    const float elevation = 35.0f * 3.14159265f / 180.0f;
    params.decoded.light.direction = {0.0f, std::cos(elevation), std::sin(elevation)};  // behind the terrain
    auto plain = render_sun_sky_frame(*b, params, "sky_off.png");
    ASSERT_TRUE(plain.ok()) << plain.error().full_text();
    for (const std::uint32_t x : {0u, 24u, 47u}) {
        const std::uint8_t* px = plain->at(x, 0);
        EXPECT_NEAR(px[0], 26, 1);
        EXPECT_NEAR(px[1], 26, 1);
        EXPECT_NEAR(px[2], 38, 1);
    }

    params.decoded.sky.enabled = true;
    params.decoded.sky.model = terrain::params::SkyModelNative::HosekWilkie;
    auto sky = render_sun_sky_frame(*b, params, "sky_on.png");
    ASSERT_TRUE(sky.ok()) << sky.error().full_text();
    // The top rows are sky: well above the clear colour (luminance 27) and
    // blue over red; it brightens towards the horizon.
    for (std::uint32_t y = 0; y < 3; ++y) {
        for (const std::uint32_t x : {0u, 24u, 47u}) {
            const std::uint8_t* px = sky->at(x, y);
            EXPECT_GT(px[2], px[0] + 20) << x << "," << y;
            EXPECT_GT(px[2], 55) << x << "," << y;
            EXPECT_GT(0.2126 * px[0] + 0.7152 * px[1] + 0.0722 * px[2], 40.0) << x << "," << y;
        }
    }
    EXPECT_GT(sky->mean_luminance(0, 48, 8, 10), sky->mean_luminance(0, 48, 0, 2) + 5.0);
    // The terrain is still drawn over the sky: the lit slope west of the
    // crest changes only by the sky's aerial perspective.
    EXPECT_GT(plain->mean_luminance(2, 12, 19, 23), 100.0);
    EXPECT_LT(std::abs(sky->mean_luminance(2, 12, 19, 23) - plain->mean_luminance(2, 12, 19, 23)), 40.0);
}

// Every pixel of the top rows (all background in this nearly level view)
// is the host's sky texel for that pixel's direction, encoded as the
// terrain encodes its own: an analytic sky's tone-mapped texel through
// the frame's gamma or sRGB curve, a VODUZA texel through the terrain's
// ACES fit and sRGB (which VODUZA frames always use).
TEST_P(TerrainSunSkyFrameTest, BackgroundIsTheSkyTexelThroughTheTerrainsDisplayTransform) {
    SUN_SKY_BENCH_OR_SKIP(b);
    auto shipped = render::atmosphere::AtmosphereLutHandle::load_shipped(render::atmosphere::standard_config(2.0f, 300.0f, 0.8f, 0.3f, 4));
    ASSERT_TRUE(shipped.ok()) << shipped.error().message();
    struct Case {
        terrain::params::SkyModelNative model;
        bool srgb;
        float gamma;
        float sun_intensity;
        const char* name;
    };
    using Model = terrain::params::SkyModelNative;
    const Case cases[] = {{Model::HosekWilkie, false, 2.2f, 1.0f, "background_hosek_gamma22.png"},
                          {Model::Preetham, true, 2.2f, 1.0f, "background_preetham_srgb.png"},
                          {Model::Approximate, false, 1.6f, 1.0f, "background_approximate_gamma16.png"},
                          {Model::Voduza, false, 2.2f, 2.5f, "background_voduza.png"}};
    for (const Case& c : cases) {
        auto params = sun_ridge_view(48, 32);
        params.cam_theta_deg = 84.0f;
        params.cam_radius = 2.4f;
        // The sun ahead and to the left, 15 degrees up, inside the view.
        const foundation::math::Vec3 sun = testing::normalized({-0.3f, 1.0f, 0.35f});
        params.decoded.light.direction = {sun[0], sun[1], sun[2]};
        params.gamma = c.gamma;
        params.output_srgb_eotf = c.srgb;
        params.decoded.sky.enabled = true;
        params.decoded.sky.model = c.model;
        params.decoded.sky.sky_exposure = 3.0f;
        params.decoded.sky.sun_intensity = c.sun_intensity;
        if (c.model == Model::Voduza) params.decoded.sky.lut_handle = *shipped;
        auto frame = render_sun_sky_frame(*b, params, c.name);
        ASSERT_TRUE(frame.ok()) << c.name << ": " << frame.error().full_text();

        const terrain::params::TerrainCamera camera = terrain::params::build_camera_matrices(params);
        const terrain::sky::SkyCameraBlock sky_camera = terrain::sky::sky_camera(camera.view, camera.proj, camera.eye);
        const terrain::sky::SkyParamsBlock sky = terrain::sky::sky_params(params.decoded.sky, params.decoded.light.direction,
                                                                       frame->width, frame->height);
        const terrain::sky::AtmosphereScatteringBlock voduza = terrain::sky::atmosphere_scattering_params(
            params.decoded.sky, shipped->luts().config, params.decoded.light.direction, camera.eye);
        const testing::DisplayEncoding encoding{c.model == Model::Voduza || c.srgb, c.gamma};
        for (std::uint32_t y = 0; y < 6; ++y)
            for (std::uint32_t x = 0; x < frame->width; ++x) {
                const foundation::math::Vec3 dir = testing::sky_texel_direction(sky_camera, x, y, frame->width, frame->height);
                if (foundation::math::dot(dir, sun) > std::cos(3.0f * sky.size[2])) continue;  // the disk's soft edge
                const testing::Rgb display =
                    c.model == Model::Voduza
                        ? testing::encode(testing::aces(terrain::sky::voduza_sky_texel(shipped->luts(), voduza, sky.size[2],
                                                                                      {dir[0], dir[1], dir[2]})),
                                          encoding)
                        : testing::encode(testing::analytic_sky_texel(sky, dir), encoding);
                const auto expected = testing::to_bytes(display);
                const std::uint8_t* px = frame->at(x, y);
                for (int ch = 0; ch < 3; ++ch) {
                    const int error = static_cast<int>(std::lround(std::fabs(px[ch] - expected[ch])));
                    // Rounding to bytes, and the texture's halves.
                    ASSERT_LE(error, 2) << c.name << " pixel " << x << "," << y << " channel " << ch << ": "
                                        << int(px[ch]) << " against " << expected[ch];
                }
            }
    }
    // The VODUZA frame made its background blit, and keeps it.
    EXPECT_TRUE(b->scene->voduza_depth_blit_pipeline);
}

TEST_P(TerrainSunSkyFrameTest, HeightfieldPassesPublishTheirOutputsOnlyWhileOn) {
    SUN_SKY_BENCH_OR_SKIP(b);
    auto params = sun_ridge_view(32, 24);
    params.decoded.height_ao.enabled = true;
    params.decoded.sun_visibility.enabled = true;
    // Distances in world units, on the scale of this 2-unit terrain.
    params.decoded.height_ao.max_distance = 0.5f;
    params.decoded.sun_visibility.max_distance = 1.5f;
    auto on = render_sun_sky_frame(*b, params, "ridge_ao_sunvis.png");
    ASSERT_TRUE(on.ok()) << on.error().full_text();
    // Half the render size by default.
    EXPECT_EQ(b->scene->heightfield.height_ao_target.size(), (std::array<std::uint32_t, 2>{16, 12}));
    EXPECT_EQ(b->scene->heightfield.sun_vis_target.size(), (std::array<std::uint32_t, 2>{16, 12}));
    // Their kernels were compiled for this first frame that ran them.
    EXPECT_TRUE(b->scene->heightfield.height_ao.pipeline && b->scene->heightfield.sun_visibility.pipeline);
    {
        std::lock_guard lock(b->scene->heightfield.views_mutex);
        EXPECT_TRUE(b->scene->heightfield.height_ao_view.has_value());
        EXPECT_TRUE(b->scene->heightfield.sun_vis_view.has_value());
    }
    // Sun visibility darkens the ground west of the ridge like a cast shadow.
    const GroundSides sides{on->mean_luminance(3, 11, 8, 16), on->mean_luminance(21, 29, 8, 16)};
    EXPECT_LT(sides.west, 0.8 * sides.east) << "west " << sides.west << " east " << sides.east;
}

QV_GPU_TEST_ON_BACKENDS(TerrainSunSkyFrameTest);

}  // namespace
}  // namespace qv::terrain::renderer
