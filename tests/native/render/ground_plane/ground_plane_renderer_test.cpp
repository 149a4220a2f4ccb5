// The ground plane seen from a camera straight above it: every pixel shows
// the plane point under its centre, so the grid lines must fall on the
// pixel columns and rows where x or z is a multiple of the spacing, in the
// colours the grid and fade rules give there. Seen from below the plane is
// culled; with drawing off nothing changes the target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gpu/webgpu/texture_readback.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "render/ground_plane/gpu/ground_plane_renderer.hpp"
#include "render/ground_plane/sheet_test_camera.hpp"
#include "render/ground_plane/sheet_test_msaa.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::render::ground_plane {
namespace {

using gpu::testing::GpuTest;
using sheet_test::TestCamera;

constexpr std::uint32_t kSize = 64;
constexpr float kClear[4] = {0.1f, 0.5f, 0.1f, 1.0f};  // "terrain" behind the plane

struct Rgb {
    double r, g, b;
};

double fade(double d, double distance, double power) {
    if (distance <= 0) return 1.0;
    return std::pow(std::clamp(1.0 - d / distance, 0.0, 1.0), power);
}

// Coverage of lines every `spacing` units at a point `pixel_size` units
// wide (the camera looks straight down, so that is the derivative of x and z).
double line_mask(double x, double z, double spacing, double width, double pixel_size) {
    auto distance_px = [&](double v) {
        const double c = v / spacing;
        return std::abs(c - 0.5 - std::floor(c - 0.5) - 0.5) / (pixel_size / spacing);
    };
    return 1.0 - std::min(std::min(distance_px(x), distance_px(z)) * width, 1.0);
}

// What the plane's colour rules give at world point p, blended over kClear.
Rgb predict(const GroundPlaneParams& p, const foundation::math::DVec3& world, double pixel_size) {
    const double d = foundation::math::length(world);
    double c[3] = {p.albedo[0], p.albedo[1], p.albedo[2]};
    double alpha = p.alpha;
    if (p.mode == GroundPlaneMode::Grid) {
        const double major = line_mask(world[0], world[2], p.major_spacing, p.major_width, pixel_size);
        const double minor = line_mask(world[0], world[2], p.minor_spacing, p.minor_width, pixel_size);
        const double grid_fade = fade(d, p.grid_fade_distance, p.grid_fade_power);
        const double major_alpha = p.major_alpha * major * grid_fade;
        const double minor_alpha = p.minor_alpha * minor * (1 - major) * grid_fade;
        for (int i = 0; i < 3; ++i) c[i] += (p.major_grid_color[i] - c[i]) * major_alpha;
        for (int i = 0; i < 3; ++i) c[i] += (p.minor_grid_color[i] - c[i]) * minor_alpha;
        alpha = std::max({alpha, major_alpha, minor_alpha});
    }
    alpha *= fade(d, p.fade_distance, p.fade_power);
    const double light = std::max(0.8 / std::sqrt(0.77), 0.2);  // N = +y against the fixed light
    return {c[0] * light * alpha + kClear[0] * (1 - alpha), c[1] * light * alpha + kClear[1] * (1 - alpha),
            c[2] * light * alpha + kClear[2] * (1 - alpha)};
}

class GroundPlaneRendererTest : public GpuTest {
protected:
    std::vector<std::uint8_t> draw(GroundPlaneRenderer& renderer, const TestCamera& camera, const std::string& name) {
        const gpu::Texture target = make_texture(kSize, kSize, WGPUTextureFormat_RGBA8Unorm,
                                                 WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc);
        const gpu::Texture depth =
            make_texture(kSize, kSize, WGPUTextureFormat_Depth32Float, WGPUTextureUsage_RenderAttachment);
        const gpu::TextureView depth_view = make_view(depth);
        renderer.upload(queue(), camera.view_proj());
        run_commands([&](const gpu::CommandEncoder& encoder) {
            render_pass(encoder, make_view(target), {kClear[0], kClear[1], kClear[2], kClear[3]}, &depth_view,
                        [&](gpu::RenderPass& pass) { renderer.render(pass); });
        });
        auto pixels = gpu::read_texture(device(), queue(), target, 4);
        EXPECT_TRUE(pixels.ok());
        sheet_test::save_png("ground_" + name + "_" + std::string(display_name(GetParam())),
                             *pixels, kSize);
        EXPECT_TRUE(reports_.take_errors().empty());
        return *pixels;
    }
};

const std::uint8_t* at(const std::vector<std::uint8_t>& pixels, std::uint32_t x, std::uint32_t y) {
    return &pixels[(y * kSize + x) * 4];
}

void expect_pixel(const std::vector<std::uint8_t>& pixels, std::uint32_t x, std::uint32_t y, const Rgb& want,
                  const std::string& what) {
    const std::uint8_t* p = at(pixels, x, y);
    const double w[3] = {want.r, want.g, want.b};
    for (int ch = 0; ch < 3; ++ch)
        ASSERT_NEAR(p[ch], std::clamp(w[ch], 0.0, 1.0) * 255.0, 2.0)
            << what << " channel " << ch << " at (" << x << ", " << y << ")";
}

// Sixteen units of the plane fill the 64 pixels (half a unit a pixel); the
// camera sits a quarter unit off the lines so that x = 0 and z = 0 fall on
// the centres of column and row 31. Major lines every 8 units then sit on
// columns and rows 15, 31, 47 and 63, minor lines every 2 units on every
// fourth column and row from 3.
TEST_P(GroundPlaneRendererTest, GridLinesLandOnThePixelsAboveTheirWorldPositions) {
    const TestCamera above{{0.25, 16.0, 0.25}, {0.25, 0.0, 0.25}, {0.0, 0.0, -1.0}};
    const double pixel_size = 0.5;

    struct Case {
        const char* name;
        GroundPlaneMode mode;
    };
    const Case cases[] = {{"grid", GroundPlaneMode::Grid},
                          {"solid", GroundPlaneMode::Solid},
                          {"checkerboard", GroundPlaneMode::Checkerboard}};
    auto created = GroundPlaneRenderer::create(device(), {{WGPUTextureFormat_RGBA8Unorm}});
    ASSERT_TRUE(created.ok()) << created.error().message();
    GroundPlaneRenderer& renderer = *created;
    for (const Case& c : cases) {
        GroundPlaneParams p;
        p.major_spacing = 8.0f;
        p.minor_spacing = 2.0f;
        p.major_width = 1.0f;
        p.minor_width = 1.0f;
        p.mode = c.mode;
        renderer.set_params(p);
        const std::vector<std::uint8_t> pixels = draw(renderer, above, c.name);

        for (std::uint32_t y = 0; y < kSize; ++y)
            for (std::uint32_t x = 0; x < kSize; ++x) {
                const auto world = above.hit_plane(x, y, 0.0);
                ASSERT_TRUE(world.has_value());
                expect_pixel(pixels, x, y, predict(p, *world, pixel_size), c.name);
            }
        // What a person sees: with the grid a light line down column 31 and
        // along row 15, darker minor lines in column 35, plain albedo between.
        const std::uint8_t major = at(pixels, 31, 40)[0], minor = at(pixels, 35, 40)[0], plain = at(pixels, 33, 40)[0];
        if (c.mode == GroundPlaneMode::Grid) {
            EXPECT_GT(major, minor + 20);
            EXPECT_GT(minor, plain + 10);
            EXPECT_GT(at(pixels, 40, 15)[0], plain + 20);
        } else {
            EXPECT_EQ(major, plain);
            EXPECT_EQ(minor, plain);
        }
    }
}

TEST_P(GroundPlaneRendererTest, DrawsOnlyFromAboveAndNotWhileDisabled) {
    auto created = GroundPlaneRenderer::create(device(), {{WGPUTextureFormat_RGBA8Unorm}});
    ASSERT_TRUE(created.ok()) << created.error().message();
    GroundPlaneRenderer& renderer = *created;
    renderer.set_mode(GroundPlaneMode::Solid);
    const TestCamera above{{3.0, 40.0, 3.0}, {3.0, 0.0, 3.0}, {0.0, 0.0, -1.0}};
    const TestCamera below{{3.0, -40.0, 3.0}, {3.0, 0.0, 3.0}, {0.0, 0.0, -1.0}};

    struct Case {
        const char* name;
        const TestCamera* camera;
        GroundPlaneMode mode;
        bool drawn;
    };
    const Case cases[] = {{"from_above", &above, GroundPlaneMode::Solid, true},
                          {"from_below", &below, GroundPlaneMode::Solid, false},
                          {"disabled", &above, GroundPlaneMode::Disabled, false},
                          {"enabled_again", &above, GroundPlaneMode::Solid, true}};
    for (const Case& c : cases) {
        renderer.set_mode(c.mode);
        EXPECT_EQ(renderer.enabled(), c.mode != GroundPlaneMode::Disabled);
        // The frame's upload records the shader's use, drawn or not.
        gpu::resources::shader_registry::open_shader_capture();
        const std::vector<std::uint8_t> pixels = draw(renderer, *c.camera, c.name);
        const auto used = gpu::resources::shader_registry::take_shader_capture();
        ASSERT_TRUE(used.has_value());
        EXPECT_EQ(used->count("ground_plane_shader"), 1u) << c.name;
        for (std::uint32_t y = 0; y < kSize; y += 3)
            for (std::uint32_t x = 0; x < kSize; x += 3) {
                const Rgb clear{kClear[0], kClear[1], kClear[2]};
                const Rgb want = c.drawn ? predict(renderer.params(), *c.camera->hit_plane(x, y, 0.0), 0.0) : clear;
                expect_pixel(pixels, x, y, want, c.name);
            }
    }
}

// The pipeline follows the pass it is made for: an sRGB target drawn with
// four samples and resolved shows the plane's colour, sRGB-encoded, with
// no validation error.
TEST_P(GroundPlaneRendererTest, BuildsForTheFormatsAndSampleCountOfItsPass) {
    auto created = GroundPlaneRenderer::create(
        device(), {{WGPUTextureFormat_RGBA8UnormSrgb}, WGPUTextureFormat_Depth32Float, 4});
    ASSERT_TRUE(created.ok()) << created.error().message();
    GroundPlaneRenderer& renderer = *created;
    renderer.set_mode(GroundPlaneMode::Solid);
    const TestCamera above{{0.0, 30.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, -1.0}};
    renderer.upload(queue(), above.view_proj());
    auto pixels = sheet_test::render_msaa_srgb(device(), queue(), kSize, {kClear[0], kClear[1], kClear[2], kClear[3]},
                                               [&](gpu::RenderPass& pass) { renderer.render(pass); });
    EXPECT_TRUE(reports_.take_errors().empty());
    ASSERT_TRUE(pixels.ok());
    sheet_test::save_png("ground_msaa_srgb_" + std::string(display_name(GetParam())), *pixels,
                         kSize);
    sheet_test::expect_srgb_samples(*pixels, kSize, [&](std::uint32_t x, std::uint32_t y) {
        const Rgb want = predict(renderer.params(), *above.hit_plane(x, y, 0.0), 0.0);
        return std::array<double, 3>{want.r, want.g, want.b};
    });
}

QV_GPU_TEST_ON_BACKENDS(GroundPlaneRendererTest);

}  // namespace
}  // namespace qv::render::ground_plane
