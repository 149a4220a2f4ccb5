// The water sheet on lavapipe and llvmpipe: each pixel shows the point where
// its ray meets the plane y = 0, and the sheet covers |x|, |z| <= 500. From
// that point and the camera a host model predicts the water's colour and
// alpha (faded to nothing 1000 units from the camera) blended over the
// green "terrain" the target is cleared to; pixels off the sheet keep the
// clear colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gpu/webgpu/texture_readback.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "render/ground_plane/sheet_test_camera.hpp"
#include "render/ground_plane/sheet_test_msaa.hpp"
#include "support/gpu_fixture.hpp"
#include "render/water_surface/gpu/water_surface_renderer.hpp"

namespace qv::render::water_surface {
namespace {

using gpu::testing::GpuTest;
using sheet_test::TestCamera;

constexpr std::uint32_t kSize = 64;
constexpr double kClear[4] = {0.1, 0.5, 0.1, 1.0};

struct Rgba {
    double r, g, b, a;
};

bool on_sheet(const foundation::math::DVec3& p) { return std::abs(p[0]) <= 500 && std::abs(p[2]) <= 500; }

// The ground a mask covers here: the whole sheet, so that a mask texel
// spans 1000 / width units of it.
constexpr std::array<float, 4> kSheetGround = {-500.0f, -500.0f, 1000.0f, 1000.0f};

// The flat water's colour at p (no waves, no hue shift) and its alpha,
// before `mask` (the mask's linear value there) gates it.
Rgba water_at(const WaterSurfaceParams& w, const foundation::math::DVec3& eye, const foundation::math::DVec3& p, double mask = 1.0) {
    const foundation::math::DVec3 to_eye = eye - p;
    const double distance = foundation::math::length(to_eye);
    const double n_dot_v = std::max(to_eye[1] / distance, 0.0);
    const double fresnel = 0.02 + 0.98 * std::pow(1.0 - n_dot_v, 5.0);
    const double lighting = 0.3 + 0.7 * (0.8 / std::sqrt(0.77));
    const double gain = lighting * (1.0 + w.reflection_strength * std::sqrt(3.0) * fresnel);
    double c[3];
    for (int i = 0; i < 3; ++i)
        c[i] = std::clamp((w.base_color[i] + (w.tint_color[i] - w.base_color[i]) * w.tint_strength) * gain, 0.0, 1.0);
    const double alpha = w.alpha * std::clamp(1.0 - distance / 1000.0, 0.0, 1.0) * mask;
    return {c[0], c[1], c[2], alpha};
}

Rgba over_clear(const Rgba& water) {
    const double a = water.a;
    return {water.r * a + kClear[0] * (1 - a), water.g * a + kClear[1] * (1 - a), water.b * a + kClear[2] * (1 - a),
            1.0};
}

WaterSurfaceParams flat_water() {
    WaterSurfaceParams p;
    p.wave_amplitude = 0.0f;
    return p;
}

class WaterSurfaceRendererTest : public GpuTest {
protected:
    std::vector<std::uint8_t> draw(WaterSurfaceRenderer& renderer, const TestCamera& camera, const std::string& name) {
        const gpu::Texture target = make_texture(kSize, kSize, WGPUTextureFormat_RGBA8Unorm,
                                                 WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc);
        const gpu::Texture depth =
            make_texture(kSize, kSize, WGPUTextureFormat_Depth32Float, WGPUTextureUsage_RenderAttachment);
        const gpu::TextureView depth_view = make_view(depth);
        renderer.upload(queue(), camera.view_proj(), camera.eye_f(), kSheetGround);
        run_commands([&](const gpu::CommandEncoder& encoder) {
            render_pass(encoder, make_view(target), {kClear[0], kClear[1], kClear[2], kClear[3]}, &depth_view,
                        [&](gpu::RenderPass& pass) { renderer.render(pass); });
        });
        auto pixels = gpu::read_texture(device(), queue(), target, 4);
        EXPECT_TRUE(pixels.ok());
        sheet_test::save_png("water_" + name + "_" + std::string(display_name(GetParam())),
                             *pixels, kSize);
        EXPECT_TRUE(reports_.take_errors().empty());
        return *pixels;
    }

    WaterSurfaceRenderer make_renderer() {
        auto created = WaterSurfaceRenderer::create(device(), {{WGPUTextureFormat_RGBA8Unorm}});
        EXPECT_TRUE(created.ok()) << created.error().message();
        return std::move(*created);
    }
};

const std::uint8_t* at(const std::vector<std::uint8_t>& pixels, std::uint32_t x, std::uint32_t y) {
    return &pixels[(y * kSize + x) * 4];
}

// Pixels whose neighbours' rays land on both sides of a sheet edge (or of
// another boundary `same_side` tells apart) are left out: which side the
// rasteriser gives them is not a matter of the model.
bool near_boundary(const TestCamera& camera, std::uint32_t x, std::uint32_t y,
                   const std::function<int(const std::optional<foundation::math::DVec3>&)>& side) {
    const int here = side(camera.hit_plane(x, y, 0.0));
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int nx = static_cast<int>(x) + dx, ny = static_cast<int>(y) + dy;
            if (nx < 0 || ny < 0 || nx >= static_cast<int>(kSize) || ny >= static_cast<int>(kSize)) continue;
            if (side(camera.hit_plane(nx, ny, 0.0)) != here) return true;
        }
    return false;
}

int sheet_side(const std::optional<foundation::math::DVec3>& p) { return p && on_sheet(*p) ? 1 : 0; }

// Compares every pixel away from the sheet's edges with the model; returns
// how many showed water (alpha above 1/255 in the model).
int expect_picture(const std::vector<std::uint8_t>& pixels, const TestCamera& camera,
                   const std::function<std::optional<Rgba>(const foundation::math::DVec3&)>& model, const std::string& what) {
    int water = 0;
    for (std::uint32_t y = 0; y < kSize; ++y)
        for (std::uint32_t x = 0; x < kSize; ++x) {
            if (near_boundary(camera, x, y, sheet_side)) continue;
            const auto hit = camera.hit_plane(x, y, 0.0);
            Rgba want{kClear[0], kClear[1], kClear[2], 1.0};
            if (hit && on_sheet(*hit)) {
                const auto modelled = model(*hit);
                if (!modelled) continue;
                if (modelled->a > 1.0 / 255) ++water;
                want = over_clear(*modelled);
            }
            const std::uint8_t* p = at(pixels, x, y);
            const double w[4] = {want.r, want.g, want.b, want.a};
            for (int ch = 0; ch < 4; ++ch) {
                EXPECT_NEAR(p[ch], w[ch] * 255.0, 2.0) << what << " channel " << ch << " at (" << x << ", " << y << ")";
                if (std::abs(p[ch] - w[ch] * 255.0) > 2.0) return water;
            }
        }
    return water;
}

TEST_P(WaterSurfaceRendererTest, TheSheetAppearsWhereItsPlaneProjectsFadedByDistanceFromTheCamera) {
    struct Case {
        const char* name;
        TestCamera camera;
        int min_water_pixels;
    };
    const Case cases[] = {
        // Low over the near half, looking at the far edge: water below the
        // edge's line (row ~36), terrain above it.
        {"low_inside", {{0, 100, 450}, {0, 60, 0}, {0, 1, 0}}, 1200},
        // Far from the origin, outside the sheet, looking back over its
        // corner (500, 0, -500): a wedge of faint water in the middle.
        {"far_corner", {{700, 600, -650}, {300, 0, -300}, {0, 1, 0}}, 150},
        // 1100 units straight above: the whole view is sheet, all of it
        // beyond the fade, so nothing is drawn.
        {"too_far_above", {{0, 1100, 0}, {0, 0, 0}, {0, 0, -1}}, 0},
    };
    WaterSurfaceRenderer renderer = make_renderer();
    renderer.set_params(flat_water());
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> pixels = draw(renderer, c.camera, c.name);
        const int water = expect_picture(
            pixels, c.camera, [&](const foundation::math::DVec3& p) { return water_at(renderer.params(), c.camera.eye, p); }, c.name);
        if (c.min_water_pixels == 0)
            EXPECT_EQ(water, 0) << c.name;
        else
            EXPECT_GE(water, c.min_water_pixels) << c.name;
    }

    // The fade is measured from the camera, not from the origin: at the
    // centre of the far-corner view the sheet point (about (300, 0, -300))
    // is 424 units from the origin but about 800 from the camera.
    const TestCamera& far = cases[1].camera;
    const std::vector<std::uint8_t> pixels = draw(renderer, far, "far_corner_centre");
    const foundation::math::DVec3 centre = *far.hit_plane(32, 32, 0.0);
    const double camera_alpha = 0.7 * (1.0 - foundation::math::length(far.eye - centre) / 1000.0);
    const double origin_alpha = 0.7 * (1.0 - foundation::math::length(centre) / 1000.0);
    ASSERT_GT(origin_alpha - camera_alpha, 0.2);
    const Rgba water = water_at(renderer.params(), far.eye, centre);
    const double expected_green = water.g * camera_alpha + kClear[1] * (1 - camera_alpha);
    EXPECT_NEAR(at(pixels, 32, 32)[1], expected_green * 255.0, 2.0);
}

// A 2 x 2 mask seen from 400 units above the centre (the view covers u and v
// from 0.1 to 0.9): each debug view paints the quadrants of the mask's
// texels, rows of the mask running along +z, in its own colours.
TEST_P(WaterSurfaceRendererTest, DebugViewsPaintEachMaskTexelWhereItLies) {
    // Water (above one half) in the (-x, -z) quadrant at full strength and
    // in the (+x, +z) quadrant at 178 / 255; land elsewhere.
    const std::uint8_t mask[4] = {255, 0, 0, 178};
    const TestCamera above{{0, 400, 0}, {0, 0, 0}, {0, 0, -1}};
    using Colour = std::array<double, 3>;
    struct Case {
        const char* name;
        std::uint32_t mode;
        std::function<Colour(double scalar, const foundation::math::DVec3& hit)> water;
        Colour land;
    };
    const auto ramp = [](double x, const foundation::math::DVec3&) {
        return Colour{std::clamp(1.5 * x - 0.5, 0.0, 1.0), std::clamp(1.5 - 1.5 * std::abs(2 * x - 1), 0.0, 1.0),
                      std::clamp(1.5 * (1 - x) - 0.5, 0.0, 1.0)};
    };
    const auto fresnel = [&](double, const foundation::math::DVec3& hit) {
        const foundation::math::DVec3 v = foundation::math::normalize(above.eye - hit);
        const double f = 5.0 * (0.02 + 0.98 * std::pow(1.0 - std::max(v[1], 0.0), 5.0));
        return Colour{f / (1 + f), f / (1 + f), f / (1 + f)};
    };
    const Case cases[] = {
        {"debug_water_land", 100, [](double, const foundation::math::DVec3&) { return Colour{0.0, 0.2, 1.0}; }, {0.08, 0.08, 0.08}},
        {"debug_mask_ramp", 101, ramp, {0.05, 0.05, 0.05}},
        {"debug_fresnel", 102, fresnel, {0.0, 0.0, 0.0}},
    };
    WaterSurfaceRenderer renderer = make_renderer();
    ASSERT_TRUE(renderer.set_mask(device(), queue(), 2, 2, mask).ok());
    EXPECT_EQ(renderer.uniforms().foam_params[3], 1.0f);
    const auto quadrant = [](const std::optional<foundation::math::DVec3>& h) { return ((*h)[0] > 0 ? 1 : 0) + ((*h)[2] > 0 ? 2 : 0); };
    for (const Case& c : cases) {
        WaterSurfaceParams p = flat_water();
        p.debug_mode = c.mode;
        renderer.set_params(p);
        EXPECT_EQ(renderer.uniforms().debug_params[0], static_cast<float>(c.mode));
        const std::vector<std::uint8_t> pixels = draw(renderer, above, c.name);
        int checked = 0;
        for (std::uint32_t y = 0; y < kSize; ++y)
            for (std::uint32_t x = 0; x < kSize; ++x) {
                if (near_boundary(above, x, y, quadrant)) continue;
                const foundation::math::DVec3 h = *above.hit_plane(x, y, 0.0);
                const double scalar = h[0] < 0 ? (h[2] < 0 ? 1.0 : 0.0) : (h[2] < 0 ? 0.0 : 178.0 / 255.0);
                const Colour want = scalar > 0.5 ? c.water(scalar, h) : c.land;
                const std::uint8_t* px = at(pixels, x, y);
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_NEAR(px[ch], want[ch] * 255.0, 1.5) << c.name << " channel " << ch << " at " << x << ", " << y;
                ASSERT_EQ(px[3], 255) << c.name;
                ++checked;
            }
        EXPECT_GT(checked, 3000) << c.name;
    }
}

// A mask one texel high gates the alpha by its linearly filtered value and
// draws no foam even with foam on; a 4 x 4 mask with water in its left half
// draws foam along the shore and leaves the open water as it was.
TEST_P(WaterSurfaceRendererTest, AMaskGatesTheAlphaAndFoamFollowsItsShore) {
    const TestCamera above{{0, 400, 0}, {0, 0, 0}, {0, 0, -1}};
    WaterSurfaceRenderer renderer = make_renderer();
    WaterSurfaceParams p = flat_water();
    p.foam_enabled = true;
    renderer.set_params(p);

    // Texel centres u = 0.25 (water) and 0.75 (land): the value falls
    // linearly between them.
    const std::uint8_t strip[2] = {255, 0};
    ASSERT_TRUE(renderer.set_mask(device(), queue(), 2, 1, strip).ok());
    const std::vector<std::uint8_t> gated = draw(renderer, above, "mask_strip");
    expect_picture(
        gated, above,
        [&](const foundation::math::DVec3& h) -> std::optional<Rgba> {
            const double u = (h[0] + 500.0) / 1000.0;
            return water_at(renderer.params(), above.eye, h, std::clamp((0.75 - u) / 0.5, 0.0, 1.0));
        },
        "mask_strip");

    // Seen from above u = 0.3 the view spans u from -0.1 to 0.7: open
    // water, the shore around u = 0.5 and land.
    const TestCamera beside{{-200, 400, 0}, {-200, 0, 0}, {0, 0, -1}};
    const std::uint8_t half[16] = {255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0};
    ASSERT_TRUE(renderer.set_mask(device(), queue(), 4, 4, half).ok());
    const std::vector<std::uint8_t> foamy = draw(renderer, beside, "foam_on");
    p.foam_enabled = false;
    renderer.set_params(p);
    const std::vector<std::uint8_t> plain = draw(renderer, beside, "foam_off");
    int shore_whiter = 0, shore = 0, open = 0;
    for (std::uint32_t y = 0; y < kSize; ++y)
        for (std::uint32_t x = 0; x < kSize; ++x) {
            const double u = ((*beside.hit_plane(x, y, 0.0))[0] + 500.0) / 1000.0;
            if (u > 0.005 && u < 0.11) {
                ++open;
                // Open water: its neighbours one texel away are water too.
                for (int ch = 0; ch < 4; ++ch) ASSERT_EQ(at(foamy, x, y)[ch], at(plain, x, y)[ch]) << x << ", " << y;
            } else if (u > 0.3 && u < 0.5) {
                // The shore, where the alpha still shows the water.
                ++shore;
                if (at(foamy, x, y)[0] > at(plain, x, y)[0] + 8) ++shore_whiter;
            }
        }
    EXPECT_GT(open, 300);
    EXPECT_GT(shore, 300);
    EXPECT_GT(shore_whiter, shore * 9 / 10);
}

TEST_P(WaterSurfaceRendererTest, DisabledDrawsNothingAndARefusedMaskKeepsThePreviousOne) {
    WaterSurfaceRenderer renderer = make_renderer();
    renderer.set_params(flat_water());
    const TestCamera above{{0, 400, 0}, {0, 0, 0}, {0, 0, -1}};
    const std::uint8_t strip[2] = {255, 0};
    ASSERT_TRUE(renderer.set_mask(device(), queue(), 2, 1, strip).ok());
    const std::vector<std::uint8_t> before = draw(renderer, above, "before_refused_mask");

    const std::uint8_t short_mask[3] = {0, 0, 0};
    const auto refused = renderer.set_mask(device(), queue(), 2, 2, short_mask);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "mask data must be width*height bytes");
    EXPECT_EQ(renderer.mask_size(), (std::array<std::uint32_t, 2>{2, 1}));
    // Wider than any texture the device makes: refused by the device, the
    // previous mask kept all the same.
    const std::vector<std::uint8_t> wide(1u << 17, 255);
    const auto too_wide = renderer.set_mask(device(), queue(), 1u << 17, 1, wide);
    ASSERT_FALSE(too_wide.ok());
    reports_.take_errors();
    EXPECT_EQ(renderer.mask_size(), (std::array<std::uint32_t, 2>{2, 1}));
    EXPECT_EQ(draw(renderer, above, "after_refused_mask"), before);

    renderer.set_mode(WaterSurfaceMode::Disabled);
    EXPECT_FALSE(renderer.enabled());
    EXPECT_EQ(renderer.uniforms().surface_params[2], 0.0f);
    const std::vector<std::uint8_t> disabled = draw(renderer, above, "disabled");
    for (std::uint32_t i = 0; i < kSize * kSize; ++i)
        ASSERT_NEAR(disabled[i * 4 + 1], kClear[1] * 255.0, 1.0) << "pixel " << i;

    renderer.set_mode(WaterSurfaceMode::Animated);
    // The frame's upload records the shader's use for the render certificate.
    gpu::resources::shader_registry::open_shader_capture();
    EXPECT_EQ(draw(renderer, above, "enabled_again"), before);
    const auto used = gpu::resources::shader_registry::take_shader_capture();
    ASSERT_TRUE(used.has_value());
    EXPECT_EQ(used->count("water_surface_shader"), 1u);
}

// Waves: time moves only through the animation step, and a wave raised by
// it changes the picture; a step back to time 0 restores it.
TEST_P(WaterSurfaceRendererTest, OnlyTheAnimationStepMovesTheWaves) {
    WaterSurfaceRenderer renderer = make_renderer();
    WaterSurfaceParams p;
    p.wave_amplitude = 30.0f;  // tilts the normals well away from +y
    renderer.set_params(p);
    const TestCamera low{{0, 120, 450}, {0, 0, 0}, {0, 1, 0}};
    const std::vector<std::uint8_t> start = draw(renderer, low, "waves_t0");
    renderer.set_params(p);
    EXPECT_EQ(renderer.time(), 0.0f);
    renderer.step_animation(0.75f);
    EXPECT_EQ(renderer.uniforms().wave_params[3], 0.75f);
    const std::vector<std::uint8_t> later = draw(renderer, low, "waves_t075");
    int changed = 0;
    for (std::size_t i = 0; i < start.size(); i += 4)
        for (std::size_t ch = 0; ch < 3; ++ch)
            if (std::abs(start[i + ch] - later[i + ch]) > 3) {
                ++changed;
                break;
            }
    EXPECT_GT(changed, 150);
    renderer.step_animation(-0.75f);
    EXPECT_EQ(draw(renderer, low, "waves_back_to_t0"), start);
}

TEST_P(WaterSurfaceRendererTest, BuildsForTheFormatsAndSampleCountOfItsPass) {
    auto created = WaterSurfaceRenderer::create(
        device(), {{WGPUTextureFormat_RGBA8UnormSrgb}, WGPUTextureFormat_Depth32Float, 4});
    ASSERT_TRUE(created.ok()) << created.error().message();
    WaterSurfaceRenderer& renderer = *created;
    renderer.set_params(flat_water());
    const TestCamera above{{0, 400, 0}, {0, 0, 0}, {0, 0, -1}};
    renderer.upload(queue(), above.view_proj(), above.eye_f(), kSheetGround);
    auto pixels = sheet_test::render_msaa_srgb(device(), queue(), kSize, {kClear[0], kClear[1], kClear[2], kClear[3]},
                                               [&](gpu::RenderPass& pass) { renderer.render(pass); });
    EXPECT_TRUE(reports_.take_errors().empty());
    ASSERT_TRUE(pixels.ok());
    sheet_test::save_png("water_msaa_srgb_" + std::string(display_name(GetParam())), *pixels,
                         kSize);
    sheet_test::expect_srgb_samples(*pixels, kSize, [&](std::uint32_t x, std::uint32_t y) {
        const Rgba want = over_clear(water_at(renderer.params(), above.eye, *above.hit_plane(x, y, 0.0)));
        return std::array<double, 3>{want.r, want.g, want.b};
    });
}

QV_GPU_TEST_ON_BACKENDS(WaterSurfaceRendererTest);

}  // namespace
}  // namespace qv::render::water_surface
