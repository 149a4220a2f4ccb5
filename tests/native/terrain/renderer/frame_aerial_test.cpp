// Aerial perspective over flat ground laid out in metres, seen from 600 m
// up and looking across 30 km of it: every ground pixel of the
// frame with aerial perspective is the same pixel without it, dimmed by the
// air's transmittance and brightened by the light the air scatters into the
// view, as the host marches them (aerial_host_model.hpp). Far ground near
// the horizon takes the haze; the ground at the camera's feet barely
// changes. QV_TERRAIN_TEST_PNG_DIR saves the images for a look.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "aerial_host_model.hpp"
#include "sky_host_model.hpp"
#include "support/gpu_fixture.hpp"
#include "terrain_frame_render.hpp"
#include "terrain/params/terrain_camera.hpp"
#include "terrain/sky/sky_records.hpp"

namespace qv::terrain::renderer {
namespace {

using gpu::Backend;

class TerrainAerialFrameTest : public ::testing::TestWithParam<Backend> {
protected:
    testing::FrameBench* bench() { return testing::frame_bench(GetParam()); }
};

constexpr std::uint32_t kAerialWidth = 64, kAerialHeight = 48;
constexpr std::uint32_t kAerialGrid = 16;
constexpr float kAerialSpan = 60000.0f;  // metres

// The camera 2.9 km south of the middle of the ground, 600 m up, looking
// 11.5 degrees down towards the north.
terrain::params::TerrainParams aerial_flat_ground_view(const foundation::math::Vec3& sun) {
    terrain::params::TerrainParams p = testing::terrain_hill_params(kAerialWidth, kAerialHeight);
    p.terrain_span = kAerialSpan;
    p.z_scale = 1.0f;
    p.cam_radius = 3000.0f;
    p.cam_theta_deg = 78.5f;
    p.fov_y_deg = 40.0f;
    p.clip = {10.0f, 200000.0f};
    p.decoded.light.direction = {sun[0], sun[1], sun[2]};
    p.decoded.sky.enabled = true;
    p.decoded.sky.model = terrain::params::SkyModelNative::HosekWilkie;
    // Bright enough that the haze of a few kilometres shows in bytes.
    p.decoded.sky.sun_intensity = 20.0f;
    return p;
}

// The inverse of the terrain's ACES fit on [0, 1).
float aerial_inverse_aces(float y) {
    const double a = 2.43 * y - 2.51, b = 0.59 * y - 0.03, c = 0.14 * y;
    return static_cast<float>((-b - std::sqrt(b * b - 4.0 * a * c)) / (2.0 * a));
}

struct AerialGroundPixel {
    std::uint32_t x = 0, y = 0;
    double distance = 0.0;
    foundation::math::DVec3 view{};
};

// The pixels whose ray meets the ground well inside its square, with their
// neighbours above and below on the ground too (no pixel at the skyline).
std::vector<AerialGroundPixel> aerial_ground_pixels(const terrain::params::TerrainParams& p) {
    const terrain::params::TerrainCamera camera = terrain::params::build_camera_matrices(p);
    const terrain::sky::SkyCameraBlock block = terrain::sky::sky_camera(camera.view, camera.proj, camera.eye);
    auto hit = [&](std::uint32_t x, std::uint32_t y, AerialGroundPixel& out) {
        const foundation::math::Vec3 d = testing::sky_texel_direction(block, x, y, kAerialWidth, kAerialHeight);
        if (d[2] > -1e-4f) return false;
        const double t = -camera.eye[2] / d[2];
        const double gx = camera.eye[0] + t * d[0], gy = camera.eye[1] + t * d[1];
        const double inside = 0.5 * kAerialSpan - 1000.0;
        out = {x, y, t, {d[0], d[1], d[2]}};
        return std::abs(gx) < inside && std::abs(gy) < inside;
    };
    std::vector<AerialGroundPixel> pixels;
    for (std::uint32_t y = 1; y + 1 < kAerialHeight; ++y)
        for (std::uint32_t x = 0; x < kAerialWidth; ++x) {
            AerialGroundPixel pixel, above, below;
            if (hit(x, y, pixel) && hit(x, y - 1, above) && hit(x, y + 1, below)) pixels.push_back(pixel);
        }
    return pixels;
}

// The pixel of the frame with aerial perspective, from the same pixel
// without it: decoded to exposed radiance, attenuated, in-scatter added,
// tone-mapped and encoded again (exposure 1, ACES, gamma 2.2).
std::array<float, 3> aerial_predicted_bytes(const std::uint8_t* plain, const testing::HostAerial& aerial, float sun_intensity) {
    testing::Rgb exposed;
    for (int c = 0; c < 3; ++c) {
        const float radiance = aerial_inverse_aces(std::pow(plain[c] / 255.0f, 2.2f));
        exposed[c] = static_cast<float>(radiance * aerial.transmittance[c] + aerial.inscatter[c] * sun_intensity);
    }
    return testing::to_bytes(testing::encode(testing::aces(exposed), {false, 2.2f}));
}

TEST_P(TerrainAerialFrameTest, GroundPixelsTakeTheHostsAerialPerspective) {
    testing::FrameBench* b = bench();
    if (!b) GTEST_SKIP() << "no terrain scene on " << gpu::display_name(GetParam()) << " here";
    const std::vector<float> flat(std::size_t(kAerialGrid) * kAerialGrid, 0.0f);
    struct Case {
        const char* name;
        foundation::math::Vec3 sun;
        float density;
    };
    // The low sun ahead puts the view's far rows into the forward peak of
    // the Mie phase; ten times the air makes segments of 150 km, through
    // which the ground barely shows.
    const Case cases[] = {{"aerial_sun_east", testing::normalized({0.94f, 0.0f, 0.34f}), 1.0f},
                          {"aerial_sun_ahead_low", testing::normalized({0.2f, 0.99f, 0.14f}), 1.0f},
                          {"aerial_sun_behind", testing::normalized({0.3f, -0.8f, 0.5f}), 1.0f},
                          {"aerial_dense_sun_east", testing::normalized({0.94f, 0.0f, 0.34f}), 10.0f}};
    for (const Case& c : cases) {
        auto params = aerial_flat_ground_view(c.sun);
        params.decoded.sky.aerial_density = c.density;
        params.decoded.sky.aerial_perspective = false;
        auto plain = testing::render_terrain_frame_rgba(*b, params, flat, kAerialGrid);
        ASSERT_TRUE(plain.ok()) << c.name << ": " << plain.error().full_text();
        testing::save_terrain_test_png(std::string(c.name) + "_off.png", plain->rgba, plain->width, plain->height);
        params.decoded.sky.aerial_perspective = true;
        auto hazy = testing::render_terrain_frame_rgba(*b, params, flat, kAerialGrid);
        ASSERT_TRUE(hazy.ok()) << c.name << ": " << hazy.error().full_text();
        testing::save_terrain_test_png(std::string(c.name) + "_on.png", hazy->rgba, hazy->width, hazy->height);

        const terrain::params::TerrainCamera camera = terrain::params::build_camera_matrices(params);
        const foundation::math::DVec3 origin = {0.0, 0.0, std::max<double>(camera.eye[2], 1.0)};
        const foundation::math::DVec3 sun = {c.sun[0], c.sun[1], c.sun[2]};
        testing::HostAtmosphere air;
        air.turbidity = params.decoded.sky.turbidity;
        const std::vector<AerialGroundPixel> pixels = aerial_ground_pixels(params);
        ASSERT_GT(pixels.size(), std::size_t(kAerialWidth) * kAerialHeight / 3) << c.name;
        double nearest = 1e30, farthest = 0.0;
        int near_change = 0, far_change = 0;
        for (const AerialGroundPixel& pixel : pixels) {
            const std::size_t at = (std::size_t(pixel.y) * kAerialWidth + pixel.x) * 4;
            const testing::HostAerial aerial = testing::host_aerial(origin, pixel.view, sun, pixel.distance * c.density, air);
            const auto expected = aerial_predicted_bytes(&plain->rgba[at], aerial, params.decoded.sky.sun_intensity);
            for (int ch = 0; ch < 3; ++ch) {
                // Bytes of the plain pixel decoded and encoded again, and the
                // table's interpolation between its texels.
                ASSERT_NEAR(hazy->rgba[at + ch], expected[ch], 2.0)
                    << c.name << " pixel " << pixel.x << "," << pixel.y << " channel " << ch << " at "
                    << pixel.distance << " m: plain " << int(plain->rgba[at + ch]);
            }
            const int blue_change = int(hazy->rgba[at + 2]) - int(plain->rgba[at + 2]);
            if (pixel.distance < nearest) nearest = pixel.distance, near_change = blue_change;
            if (pixel.distance > farthest) farthest = pixel.distance, far_change = blue_change;
        }
        // What a person sees in ordinary air: the far ground hazed towards
        // blue, the near ground little changed.
        EXPECT_GT(farthest, 15000.0) << c.name;
        EXPECT_LT(nearest, 1500.0) << c.name;
        EXPECT_GE(far_change, 40) << c.name;
        if (c.density == 1.0f) {
            EXPECT_LE(3 * std::abs(near_change), far_change) << c.name;
        }
    }
}

QV_GPU_TEST_ON_BACKENDS(TerrainAerialFrameTest);

}  // namespace
}  // namespace qv::terrain::renderer
