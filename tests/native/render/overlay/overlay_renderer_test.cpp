// The full-screen overlay compositor on lavapipe and llvmpipe: the altitude
// ramp and contour lines predicted column by column from a height ramp, the
// overlay image with its halo, and the cases that must leave the frame
// untouched.
#include "render/overlay/overlay_renderer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/texture_readback.hpp"
#include "overlay_test_images.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::render::overlay::compositor_test {
namespace {

using gpu::testing::GpuTest;

constexpr std::uint32_t kSize = 64;
constexpr WGPUTextureFormat kFormat = WGPUTextureFormat_RGBA8Unorm;
// The frame the overlays are blended over.
constexpr std::array<float, 3> kBackground = {0.2f, 0.4f, 0.6f};

struct Rgb {
    float r, g, b;
};

Rgb mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// The compositor's ramp, evaluated on the host.
Rgb altitude_ramp(float h) {
    const Rgb c0{0.1f, 0.5f, 0.2f}, c1{0.5f, 0.35f, 0.2f}, c2{0.9f, 0.9f, 0.9f};
    return h <= 0.6f ? mix(c0, c1, h / 0.6f) : mix(c1, c2, (h - 0.6f) / 0.4f);
}

// Source-alpha blending over the background, as bytes.
std::array<int, 3> over_background(Rgb source, float alpha) {
    auto byte = [&](float s, float d) { return static_cast<int>(std::lround((s * alpha + d * (1 - alpha)) * 255)); };
    return {byte(source.r, kBackground[0]), byte(source.g, kBackground[1]), byte(source.b, kBackground[2])};
}

class OverlayRendererTest : public GpuTest {
protected:
    OverlayRenderer renderer(bool height_filterable = false) {
        auto made = OverlayRenderer::create(device(), kFormat, height_filterable);
        EXPECT_TRUE(made.ok()) << made.error().display();
        return std::move(*made);
    }

    // Heights rising by column: h = x / 63, in R32Float (not filterable).
    gpu::TextureView column_heights() {
        heights_ = make_texture(kSize, kSize, WGPUTextureFormat_R32Float,
                                WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
        std::vector<float> values(kSize * kSize);
        for (std::uint32_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i % kSize) / (kSize - 1);
        gpu::write_texture(queue(), {.texture = heights_},
                           {reinterpret_cast<const std::uint8_t*>(values.data()), values.size() * 4},
                           {.bytes_per_row = kSize * 4, .rows_per_image = kSize}, {kSize, kSize, 1});
        return make_view(heights_);
    }

    // The background, then the overlays; pixels saved as
    // <name>_<backend>.png (overlay_test_images.hpp).
    std::vector<std::uint8_t> draw(const OverlayRenderer& overlay, const std::string& name) {
        overlay.write_uniforms(queue());
        const gpu::Texture target =
            make_texture(kSize, kSize, kFormat, WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc);
        const gpu::TextureView view = make_view(target);
        run_commands([&](const gpu::CommandEncoder& encoder) {
            render_pass(encoder, view, {kBackground[0], kBackground[1], kBackground[2], 1}, nullptr,
                        [&](gpu::RenderPass& pass) { overlay.render(pass); });
        });
        auto pixels = gpu::read_texture(device(), queue(), target, 4);
        EXPECT_TRUE(pixels.ok());
        testing::save_for_a_look(name + "_" + std::string(display_name(GetParam())), *pixels, kSize, kSize);
        return std::move(*pixels);
    }

    static std::array<int, 3> at(const std::vector<std::uint8_t>& pixels, std::uint32_t x, std::uint32_t y) {
        const std::size_t i = (y * kSize + x) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2]};
    }

    static void expect_near(std::array<int, 3> got, std::array<int, 3> want, int tolerance, const std::string& where) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], tolerance) << where << " channel " << c;
    }

    gpu::Texture heights_;
    gpu::Texture overlay_image_;
};

TEST_P(OverlayRendererTest, StartsWithTheDocumentedBlock) {
    OverlayRenderer overlay = renderer();
    const OverlayUniforms& u = overlay.uniforms();
    EXPECT_EQ(std::vector<float>(u.overlay_params, u.overlay_params + 4), (std::vector<float>{0, 1, 0, 0.35f}));
    EXPECT_EQ(std::vector<float>(u.contour_params, u.contour_params + 4), (std::vector<float>{0, 0.1f, 1, 0}));
    // Contours and halos are black until the owner chooses a colour.
    EXPECT_EQ(std::vector<float>(u.contour_color, u.contour_color + 4), (std::vector<float>{0, 0, 0, 0.75f}));
    EXPECT_EQ(std::vector<float>(u.halo_color, u.halo_color + 4), (std::vector<float>{0, 0, 0, 0.5f}));
}

TEST_P(OverlayRendererTest, TheFrameIsUntouchedWhenNothingCanShow) {
    const auto background = over_background({0, 0, 0}, 0.0f);
    struct Case {
        const char* name;
        std::function<void(OverlayRenderer&)> setup;
    };
    const Case cases[] = {
        {"overlay_all_off", [](OverlayRenderer&) {}},
        // The placeholder overlay image is transparent black.
        {"overlay_placeholder", [](OverlayRenderer& o) { o.uniforms().overlay_params[0] = 1.0f; }},
        // An opaque overlay, but the placeholder depth (0) is nearer than
        // 0.5 - bias: occluded everywhere.
        {"overlay_depth_tested",
         [this](OverlayRenderer& o) {
             overlay_image_ = make_texture(1, 1, WGPUTextureFormat_RGBA8Unorm,
                                           WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
             const std::uint8_t red[4] = {255, 0, 0, 255};
             gpu::write_texture(queue(), {.texture = overlay_image_}, red, {.bytes_per_row = 4, .rows_per_image = 1},
                                {1, 1, 1});
             const gpu::TextureView view = make_view(overlay_image_);
             ASSERT_TRUE(o.recreate_bind_group(device(), &view).ok());
             o.uniforms().overlay_params[0] = 1.0f;
             o.uniforms().depth_params[0] = 1.0f;
         }},
    };
    for (const Case& c : cases) {
        OverlayRenderer overlay = renderer();
        c.setup(overlay);
        const auto pixels = draw(overlay, c.name);
        for (std::uint32_t i = 0; i < kSize * kSize; i += 7)
            ASSERT_EQ(at(pixels, i % kSize, i / kSize), background) << c.name << " pixel " << i;
    }
}

TEST_P(OverlayRendererTest, TheAltitudeRampFollowsTheHeightsColumnByColumn) {
    OverlayRenderer overlay = renderer(false);
    const gpu::TextureView heights = column_heights();
    ASSERT_TRUE(overlay.recreate_bind_group(device(), nullptr, &heights).ok());
    overlay.uniforms().overlay_params[2] = 1.0f;  // ramp on, alpha 0.35
    const auto pixels = draw(overlay, "overlay_altitude_ramp");
    for (std::uint32_t x = 0; x < kSize; ++x) {
        const auto want = over_background(altitude_ramp(static_cast<float>(x) / (kSize - 1)), 0.35f);
        for (std::uint32_t y : {0u, 31u, 63u}) expect_near(at(pixels, x, y), want, 1, "x " + std::to_string(x));
    }
}

TEST_P(OverlayRendererTest, ContourLinesFallWhereTheHeightCrossesEachInterval) {
    // Interval 0.25 over h = x / 63: lines at x = 0, 15.75, 31.5, 47.25 and
    // 63. p = h / 0.25 rises by 4/63 per pixel, which is the line width.
    OverlayRenderer overlay = renderer(false);
    const gpu::TextureView heights = column_heights();
    ASSERT_TRUE(overlay.recreate_bind_group(device(), nullptr, &heights).ok());
    overlay.uniforms().contour_params[0] = 1.0f;
    overlay.uniforms().contour_params[1] = 0.25f;
    const auto pixels = draw(overlay, "overlay_contours");
    const float width = 4.0f / 63.0f;
    int dark_columns = 0;
    for (std::uint32_t x = 0; x < kSize; ++x) {
        const float p = static_cast<float>(x) / 63.0f / 0.25f;
        const float g = std::abs(p - std::floor(p + 0.5f));
        const float t = std::clamp(g / width, 0.0f, 1.0f);
        const float line = 1.0f - t * t * (3.0f - 2.0f * t);
        const auto want = over_background({0, 0, 0}, 0.75f * line);
        expect_near(at(pixels, x, 40), want, 2, "x " + std::to_string(x));
        if (line > 0.0f) ++dark_columns;
    }
    // Two columns per interior line, one at each end.
    EXPECT_EQ(dark_columns, 8);
    EXPECT_EQ(at(pixels, 8, 40), over_background({0, 0, 0}, 0.0f));  // between lines: the frame
}

TEST_P(OverlayRendererTest, TheOverlayImageAndItsHaloLieOverTheFrame) {
    // Columns 0-31 opaque red, 32-35 red at alpha 5/255 (barely there), the
    // rest clear. With the halo on (2 texels wide, black at alpha 0.5) a
    // visible texel's colour is mixed towards the halo's by its own alpha,
    // and where a neighbour two texels away is more opaque the halo raises
    // its alpha by the difference times 0.5: columns 32 and 33 (neighbours
    // 30 and 31 opaque) show a dark band, 34 and 35 do not. Opaque and clear
    // texels take none.
    std::vector<std::uint8_t> texels(kSize * kSize * 4, 0);
    for (std::uint32_t i = 0; i < kSize * kSize; ++i) {
        const std::uint32_t x = i % kSize;
        if (x < 36) texels[4 * i] = 255;
        texels[4 * i + 3] = x < 32 ? 255 : x < 36 ? 5 : 0;
    }
    const float faint = 5.0f / 255.0f;
    const Rgb halo_mixed = mix({0, 0, 0}, {1, 0, 0}, faint);
    struct Case {
        bool halo;
        std::array<int, 3> column_33, column_35;
    };
    const Case cases[] = {
        {false, over_background({1, 0, 0}, faint), over_background({1, 0, 0}, faint)},
        {true, over_background(halo_mixed, (1.0f - faint) * 0.5f), over_background(halo_mixed, faint)}};
    for (const Case& c : cases) {
        OverlayRenderer overlay = renderer();
        gpu::Texture image = make_texture(kSize, kSize, WGPUTextureFormat_RGBA8Unorm,
                                          WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
        gpu::write_texture(queue(), {.texture = image}, texels, {.bytes_per_row = kSize * 4, .rows_per_image = kSize},
                           {kSize, kSize, 1});
        gpu::TextureView view = make_view(image);
        overlay.set_overlay_texture(std::move(image), std::move(view));
        ASSERT_TRUE(overlay.recreate_bind_group(device()).ok());
        overlay.uniforms().overlay_params[0] = 1.0f;
        overlay.uniforms().halo_params[0] = c.halo ? 1.0f : 0.0f;
        const auto pixels = draw(overlay, c.halo ? "overlay_image_halo" : "overlay_image");
        for (std::uint32_t y : {5u, 20u, 60u}) {
            const std::string row = " row " + std::to_string(y) + (c.halo ? " halo" : "");
            expect_near(at(pixels, 10, y), over_background({1, 0, 0}, 1.0f), 1, "opaque" + row);
            expect_near(at(pixels, 33, y), c.column_33, 1, "faint next to opaque" + row);
            expect_near(at(pixels, 35, y), c.column_35, 1, "faint, no opaque neighbour" + row);
            expect_near(at(pixels, 50, y), over_background({0, 0, 0}, 0.0f), 0, "clear" + row);
        }
    }
}

QV_GPU_TEST_ON_BACKENDS(OverlayRendererTest);

}  // namespace
}  // namespace qv::render::overlay::compositor_test
