// Order-independent transparency on a real device: two overlapping
// translucent quads over a red background, composed through the weighted
// blended path and, on a device with two-output blending, through the
// dual-source layer, checked pixel by pixel against the blend worked out on
// the host, in both draw orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/texture_readback.hpp"
#include "gpu/webgpu/textures.hpp"
#include "render/screen_space/dual_source_oit.hpp"
#include "support/gpu_fixture.hpp"
#include "support/test_pictures.hpp"

namespace qv::render::screen_space {
namespace {

using gpu::testing::GpuTest;

constexpr std::uint32_t kSize = 64;
// The transparent shader's fixed surface colour and alpha.
constexpr float kSurface[3] = {0.5f, 0.7f, 0.9f};
constexpr float kSurfaceAlpha = 0.6f;
constexpr float kBackground[3] = {0.8f, 0.1f, 0.1f};

// A quad over [x0, x1] × [y0, y1] in clip space, two triangles.
std::vector<OitVertex> quad(float x0, float y0, float x1, float y1) {
    auto v = [](float x, float y) { return OitVertex{{x, y, 0.0f}, {0, 0, 1}, {0, 0}}; };
    return {v(x0, y0), v(x1, y0), v(x1, y1), v(x0, y0), v(x1, y1), v(x0, y1)};
}

// What a person sees at a pixel where `layers` quads lie over the background:
// each layer's alpha is corrected by the quality's exponent, the layers'
// average colour covers 1 − Π(1 − alpha), the rest shows the background;
// then Reinhard and the 2.2 display gamma.
std::uint8_t displayed(double linear) {
    const double mapped = std::pow(linear / (1.0 + linear), 1.0 / 2.2);
    return static_cast<std::uint8_t>(std::lround(mapped * 255.0));
}

std::uint8_t expected_byte(int channel, int layers, float alpha_correction) {
    const double a = std::pow(kSurfaceAlpha, alpha_correction);
    const double reveal = std::pow(1.0 - a, layers);
    return displayed(kSurface[channel] * (1.0 - reveal) + kBackground[channel] * reveal);
}

// The dual-source path: each layer's premultiplied colour goes over the
// layer target (cleared to transparent black) in draw order, letting
// 1 − alpha of what it holds through; the target then goes over the
// background as a premultiplied layer.
std::uint8_t dual_source_byte(int channel, int layers, float alpha_correction) {
    const double a = std::pow(kSurfaceAlpha, alpha_correction);
    double layer_rgb = 0.0, layer_alpha = 0.0;
    for (int i = 0; i < layers; ++i) {
        layer_rgb = kSurface[channel] * a + layer_rgb * (1.0 - a);
        layer_alpha = a + layer_alpha * (1.0 - a);
    }
    return displayed(layer_rgb + kBackground[channel] * (1.0 - layer_alpha));
}

// A: clip [-0.75, 0.25]², lower left; B: [-0.25, 0.75]², upper right.
struct TwoQuads {
    std::vector<OitVertex> a_then_b, b_then_a;
};
TwoQuads two_quads() {
    std::vector<OitVertex> a = quad(-0.75f, -0.75f, 0.25f, 0.25f);
    std::vector<OitVertex> b = quad(-0.25f, -0.25f, 0.75f, 0.75f);
    TwoQuads q{a, b};
    q.a_then_b.insert(q.a_then_b.end(), b.begin(), b.end());
    q.b_then_a.insert(q.b_then_a.end(), a.begin(), a.end());
    return q;
}

// Pixel (column, row) with row 0 at the top (clip y = +1), and how many of
// the two quads cover it.
struct Probe {
    std::uint32_t x, y;
    int layers;
    const char* where;
};
constexpr Probe kProbes[] = {{8, 8, 0, "outside both (upper left)"},   {56, 56, 0, "outside both (lower right)"},
                             {16, 48, 1, "A alone"},                    {48, 16, 1, "B alone"},
                             {32, 32, 2, "overlap"},                     {26, 37, 2, "overlap, near its corner"}};

class DualSourceOitTest : public GpuTest {
protected:
    // Fills the renderer's targets from the vertices, in the settings' mode.
    void accumulate(DualSourceOitRenderer& oit, const std::vector<OitVertex>& vertices) {
        const gpu::Buffer buffer = make_buffer(vertices.size() * sizeof(OitVertex), WGPUBufferUsage_Vertex,
                                               vertices.data());
        oit.upload_uniforms(queue());
        run_commands([&](const gpu::CommandEncoder& encoder) {
            oit.accumulate(encoder, buffer, static_cast<std::uint32_t>(vertices.size()));
        });
    }

    // Composes what the targets hold over the background into a cleared
    // RGBA8 picture.
    std::vector<std::uint8_t> compose(DualSourceOitRenderer& oit, ComposeView view = ComposeView::Result) {
        const auto usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment;
        const gpu::Texture background = make_texture(kSize, kSize, WGPUTextureFormat_RGBA16Float, usage);
        const gpu::Texture output = make_texture(kSize, kSize, WGPUTextureFormat_RGBA8Unorm,
                                                 WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc);
        oit.upload_uniforms(queue());
        run_commands([&](const gpu::CommandEncoder& encoder) {
            render_pass(encoder, make_view(background), {kBackground[0], kBackground[1], kBackground[2], 1.0},
                        nullptr, [](gpu::RenderPass&) {});
            render_pass(encoder, make_view(output), {0, 0, 0, 0}, nullptr, [](gpu::RenderPass&) {});
            EXPECT_TRUE(oit.compose(device(), encoder, make_view(background), make_view(output), view).ok());
        });
        auto pixels = gpu::read_texture(device(), queue(), output, 4);
        EXPECT_TRUE(pixels.ok());
        return pixels.ok() ? *pixels : std::vector<std::uint8_t>(kSize * kSize * 4);
    }

    std::vector<std::uint8_t> render(DualSourceOitRenderer& oit, const std::vector<OitVertex>& vertices,
                                     ComposeView view = ComposeView::Result) {
        accumulate(oit, vertices);
        return compose(oit, view);
    }

    // A picture for a person to look at, per backend (test_pictures.hpp).
    void save(const std::vector<std::uint8_t>& rgba, const std::string& name) {
        qv::testing::save_test_png(name + "_" + std::string(display_name(GetParam())), rgba, kSize, kSize);
    }
};

TEST_P(DualSourceOitTest, OverlappingTranslucentQuadsBlendInEitherOrder) {
    auto created = DualSourceOitRenderer::create(device(), kSize, kSize, WGPUTextureFormat_RGBA8Unorm);
    ASSERT_TRUE(created.ok()) << created.error().message();
    DualSourceOitRenderer& oit = *created;
    // Without two-output blending the renderer must fall back, and compose.
    const bool supported = oit.settings().dual_source_supported();
    oit.settings().enable(supported ? render::oit::OitMode::WboitFallback : render::oit::OitMode::DualSource, render::oit::OitQuality::High);
    EXPECT_EQ(render::oit::oit_mode_name(oit.settings().effective_mode()), "wboit_fallback");

    const TwoQuads quads = two_quads();
    const std::vector<std::uint8_t> first = render(oit, quads.a_then_b);
    const std::vector<std::uint8_t> second = render(oit, quads.b_then_a);
    save(first, "oit_two_quads");

    for (const Probe& p : kProbes) {
        const std::size_t at = (p.y * kSize + p.x) * 4;
        for (int c = 0; c < 3; ++c) {
            const int want = expected_byte(c, p.layers, 1.2f);
            EXPECT_NEAR(first[at + c], want, 2) << p.where << " channel " << c;
            EXPECT_NEAR(second[at + c], first[at + c], 1) << p.where << " channel " << c << " in the other order";
        }
        EXPECT_EQ(first[at + 3], 255) << p.where;
    }
    // The overlap must differ from one layer: the second quad really composites.
    EXPECT_NE(expected_byte(0, 2, 1.2f), expected_byte(0, 1, 1.2f));
}

TEST_P(DualSourceOitTest, DualSourceLayerComposesAndAgreesWithTheFallback) {
    open_device({WGPUFeatureName_DualSourceBlending});  // skips where the adapter lacks it
    auto created = DualSourceOitRenderer::create(device(), kSize, kSize, WGPUTextureFormat_RGBA8Unorm);
    ASSERT_TRUE(created.ok()) << created.error().message();
    DualSourceOitRenderer& oit = *created;
    ASSERT_TRUE(oit.settings().dual_source_supported());
    oit.settings().enable(render::oit::OitMode::DualSource, render::oit::OitQuality::High);
    EXPECT_EQ(render::oit::oit_mode_name(oit.settings().effective_mode()), "dual_source");

    const TwoQuads quads = two_quads();
    const std::vector<std::uint8_t> first = render(oit, quads.a_then_b);
    const std::vector<std::uint8_t> second = render(oit, quads.b_then_a);
    save(first, "oit_dual_source_two_quads");
    for (const Probe& p : kProbes) {
        const std::size_t at = (p.y * kSize + p.x) * 4;
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(first[at + c], dual_source_byte(c, p.layers, 1.2f), 2) << p.where << " channel " << c;
            EXPECT_NEAR(second[at + c], first[at + c], 1) << p.where << " channel " << c << " in the other order";
        }
        EXPECT_EQ(first[at + 3], 255) << p.where;
    }

    // Layers of one colour: going over one another in any order and the
    // weighted average under coverage 1 − Π(1 − alpha) are the same blend,
    // so the two paths must draw the same picture, up to half-float
    // rounding in the targets.
    oit.settings().set_mode(render::oit::OitMode::WboitFallback);
    EXPECT_EQ(render::oit::oit_mode_name(oit.settings().effective_mode()), "wboit_fallback");
    const std::vector<std::uint8_t> fallback = render(oit, quads.a_then_b);
    save(fallback, "oit_fallback_two_quads");
    int worst = 0;
    for (std::size_t i = 0; i < fallback.size(); ++i)
        worst = std::max(worst, std::abs(int(fallback[i]) - int(first[i])));
    EXPECT_LE(worst, 2);
}

TEST_P(DualSourceOitTest, DebugViewShowsCoverageOrFragmentShare) {
    open_device({WGPUFeatureName_DualSourceBlending});
    auto created = DualSourceOitRenderer::create(device(), kSize, kSize, WGPUTextureFormat_RGBA8Unorm);
    ASSERT_TRUE(created.ok()) << created.error().message();
    DualSourceOitRenderer& oit = *created;
    const double a = std::pow(kSurfaceAlpha, 1.2);
    // The weighted blended debug colour shows accumulated alpha over the sum
    // of the accumulated colour: n·a / (n·a·(0.5 + 0.7 + 0.9)) wherever a
    // quad lies, whatever the count; nothing accumulated shows pure blue.
    const double share = (1.0 / 2.1) / 10.0;
    struct Case {
        render::oit::OitMode mode;
        const char* name;
        // Expected RGB by the number of quads over the pixel.
        std::array<std::array<double, 3>, 3> by_layers;
    };
    auto coverage = [](double alpha) { return std::array<double, 3>{1.0 - alpha, alpha, 0.0}; };
    const Case cases[] = {
        {render::oit::OitMode::DualSource, "dual_source",
         {coverage(0.0), coverage(a), coverage(1.0 - (1.0 - a) * (1.0 - a))}},
        {render::oit::OitMode::WboitFallback, "wboit_fallback",
         {std::array<double, 3>{0, 0, 1}, std::array<double, 3>{share, share, 1.0 - share},
          std::array<double, 3>{share, share, 1.0 - share}}},
    };
    for (const Case& c : cases) {
        oit.settings().enable(c.mode, render::oit::OitQuality::High);
        const std::vector<std::uint8_t> picture = render(oit, two_quads().a_then_b, ComposeView::Debug);
        save(picture, std::string("oit_debug_") + c.name);
        for (const Probe& p : kProbes) {
            const std::size_t at = (p.y * kSize + p.x) * 4;
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(picture[at + ch], c.by_layers[p.layers][ch] * 255.0, 2)
                    << c.name << ", " << p.where << " channel " << ch;
            EXPECT_EQ(picture[at + 3], 255) << c.name << ", " << p.where;
        }
    }
}

TEST_P(DualSourceOitTest, AdaptivePictureTakesTheWeightedResolveWhereTheLayerIsUnsure) {
    open_device({WGPUFeatureName_DualSourceBlending});
    auto created = DualSourceOitRenderer::create(device(), kSize, kSize, WGPUTextureFormat_RGBA8Unorm);
    ASSERT_TRUE(created.ok()) << created.error().message();
    DualSourceOitRenderer& oit = *created;
    // The two paths are given different contents so the choice shows: the
    // dual-source layer holds quad A alone, the weighted blended targets
    // quad B alone (accumulated last, in the fallback mode, which leaves
    // the dual-source layer as it was).
    const TwoQuads quads = two_quads();
    const std::vector<OitVertex> a(quads.a_then_b.begin(), quads.a_then_b.begin() + 6);
    const std::vector<OitVertex> b(quads.b_then_a.begin(), quads.b_then_a.begin() + 6);
    oit.settings().enable(render::oit::OitMode::DualSource, render::oit::OitQuality::High);
    accumulate(oit, a);
    oit.settings().set_mode(render::oit::OitMode::WboitFallback);
    accumulate(oit, b);
    oit.settings().set_mode(render::oit::OitMode::DualSource);
    const std::vector<std::uint8_t> result = compose(oit, ComposeView::Result);
    const std::vector<std::uint8_t> adaptive = compose(oit, ComposeView::Adaptive);
    save(result, "oit_layer_a_result");
    save(adaptive, "oit_layer_a_wboit_b_adaptive");

    // A's layer has coverage 0.6^1.2 ≈ 0.54, close enough to one half to be
    // trusted; where it is empty (coverage 0) the resolve of B shows.
    struct AdaptiveProbe {
        std::uint32_t x, y;
        int result_layers, adaptive_layers;
        const char* where;
    };
    const AdaptiveProbe probes[] = {{8, 8, 0, 0, "outside both"},
                                    {16, 48, 1, 1, "A alone: the dual-source layer"},
                                    {48, 16, 0, 1, "B alone: the weighted resolve"},
                                    {32, 32, 1, 1, "overlap: the dual-source layer (A only)"}};
    for (const AdaptiveProbe& p : probes) {
        const std::size_t at = (p.y * kSize + p.x) * 4;
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_NEAR(result[at + ch], dual_source_byte(ch, p.result_layers, 1.2f), 2) << p.where << " channel " << ch;
            EXPECT_NEAR(adaptive[at + ch], dual_source_byte(ch, p.adaptive_layers, 1.2f), 2)
                << p.where << " channel " << ch;
        }
    }
}

QV_GPU_TEST_ON_BACKENDS(DualSourceOitTest);

}  // namespace
}  // namespace qv::render::screen_space
