// The screen-space text overlay on lavapipe and llvmpipe: where a glyph's
// quad lands, which atlas channels decide its coverage, and when nothing is
// drawn at all.
#include "render/overlay/text_overlay_renderer.hpp"

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/texture_readback.hpp"
#include "overlay_test_images.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::render::overlay::text_test {
namespace {

using gpu::testing::GpuTest;

constexpr std::uint32_t kSize = 64;
constexpr WGPUTextureFormat kFormat = WGPUTextureFormat_RGBA8Unorm;
using Rgba = std::array<std::uint8_t, 4>;

class TextOverlayTest : public GpuTest {
protected:
    // An 8 x 8 atlas: columns 0-3 hold `left`, columns 4-7 `right`.
    gpu::TextureView atlas(Rgba left, Rgba right) {
        atlas_ = make_texture(8, 8, WGPUTextureFormat_RGBA8Unorm,
                              WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
        std::vector<std::uint8_t> texels(8 * 8 * 4);
        for (std::uint32_t y = 0; y < 8; ++y)
            for (std::uint32_t x = 0; x < 8; ++x)
                for (int c = 0; c < 4; ++c) texels[(y * 8 + x) * 4 + c] = (x < 4 ? left : right)[c];
        gpu::write_texture(queue(), {.texture = atlas_}, texels, {.bytes_per_row = 32, .rows_per_image = 8}, {8, 8, 1});
        return make_view(atlas_);
    }

    TextOverlayRenderer renderer() {
        auto made = TextOverlayRenderer::create(device(), kFormat);
        EXPECT_TRUE(made.ok()) << made.error().display();
        made->uniforms().resolution[0] = kSize;
        made->uniforms().resolution[1] = kSize;
        made->uniforms().enabled = 1.0f;
        return std::move(*made);
    }

    // Clears a target to opaque black, lets the renderer draw into it and
    // returns the pixels (saved as <name>_<backend>.png for a look).
    std::vector<std::uint8_t> draw(const TextOverlayRenderer& text, const std::string& name) {
        text.write_uniforms(queue());
        const gpu::Texture target =
            make_texture(kSize, kSize, kFormat, WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc);
        const gpu::TextureView view = make_view(target);
        run_commands([&](const gpu::CommandEncoder& encoder) {
            render_pass(encoder, view, {0, 0, 0, 1}, nullptr, [&](gpu::RenderPass& pass) { text.render(pass); });
        });
        auto pixels = gpu::read_texture(device(), queue(), target, 4);
        EXPECT_TRUE(pixels.ok());
        testing::save_for_a_look(name + "_" + std::string(display_name(GetParam())), *pixels, kSize, kSize);
        return std::move(*pixels);
    }

    static Rgba at(const std::vector<std::uint8_t>& pixels, std::uint32_t x, std::uint32_t y) {
        const std::size_t i = (y * kSize + x) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }

    gpu::Texture atlas_;
};

constexpr Rgba kRed = {255, 0, 0, 255};
constexpr Rgba kBlack = {0, 0, 0, 255};

// A red glyph over pixels x 12..31, y 20..35, the whole atlas across it.
TextInstance glyph(float rotation = 0.0f) {
    return TextInstance{{12, 20}, {32, 36}, {0, 0}, {1, 1}, {1, 0, 0, 1}, {0, 0, 0, 0}, 0.0f, rotation};
}

TEST_P(TextOverlayTest, AGlyphCoversItsRectangleUpToTheAtlasEdge) {
    // The atlas is inside (255) on its left half and outside (0) on its
    // right: the edge falls at atlas u = 0.5, pixel x = 22. Texels change
    // by one per 2.5 pixels, so the edge is ramped over about a pixel each
    // side; pixels two and more away are pure fill or pure background.
    TextOverlayRenderer text = renderer();
    const gpu::TextureView view = atlas({255, 255, 255, 255}, {0, 0, 0, 255});
    ASSERT_TRUE(text.recreate_bind_group(device(), &view).ok());
    const TextInstance one[] = {glyph()};
    ASSERT_TRUE(text.upload_instances(device(), one).ok());
    EXPECT_EQ(text.instance_count(), 1u);
    const auto pixels = draw(text, "text_glyph");
    for (std::uint32_t y = 0; y < kSize; ++y) {
        for (std::uint32_t x = 0; x < kSize; ++x) {
            const bool in_rows = y >= 20 && y < 36;
            if (in_rows && x >= 12 && x <= 19) {
                EXPECT_EQ(at(pixels, x, y), kRed) << x << "," << y;
            } else if (!in_rows || x < 12 || x >= 25) {
                EXPECT_EQ(at(pixels, x, y), kBlack) << x << "," << y;
            }
        }
    }
}

TEST_P(TextOverlayTest, MsdfTakesTheMedianAndSdfTheRedChannel) {
    // Left texels (0, 255, 255): median inside, red outside. Right texels
    // all 0: outside either way.
    struct Case {
        float channels;
        Rgba left_of_edge;
    };
    const Case cases[] = {{3.0f, kRed}, {1.0f, kBlack}};
    for (const Case& c : cases) {
        TextOverlayRenderer text = renderer();
        text.uniforms().channels = c.channels;
        text.set_atlas_view(atlas({0, 255, 255, 255}, {0, 0, 0, 255}));
        ASSERT_TRUE(text.recreate_bind_group(device()).ok());
        const TextInstance one[] = {glyph()};
        ASSERT_TRUE(text.upload_instances(device(), one).ok());
        const auto pixels = draw(text, "text_channels_" + std::to_string(int(c.channels)));
        EXPECT_EQ(at(pixels, 15, 28), c.left_of_edge) << c.channels;
        EXPECT_EQ(at(pixels, 28, 28), kBlack) << c.channels;
    }
}

TEST_P(TextOverlayTest, AQuarterTurnKeepsTheCentreAndSwapsTheSides) {
    // Rotated by pi/2 about (22, 28) the 20 x 16 quad becomes 16 x 20:
    // x 14..29, y 18..37; its filled half (left, before turning) lies on top.
    TextOverlayRenderer text = renderer();
    const gpu::TextureView view = atlas({255, 255, 255, 255}, {0, 0, 0, 255});
    ASSERT_TRUE(text.recreate_bind_group(device(), &view).ok());
    const TextInstance one[] = {glyph(std::numbers::pi_v<float> / 2)};
    ASSERT_TRUE(text.upload_instances(device(), one).ok());
    const auto pixels = draw(text, "text_rotated");
    EXPECT_EQ(at(pixels, 22, 20), kRed);   // filled half, rotated above the centre
    EXPECT_EQ(at(pixels, 22, 35), kBlack); // empty half, below
    EXPECT_EQ(at(pixels, 12, 28), kBlack); // where the unrotated quad began, now outside
    EXPECT_EQ(at(pixels, 14, 20), kRed);
    EXPECT_EQ(at(pixels, 30, 20), kBlack);
}

TEST_P(TextOverlayTest, NothingIsDrawnWhenDisabledEmptyOrAfterAnEmptyUpload) {
    TextOverlayRenderer text = renderer();
    const gpu::TextureView view = atlas({255, 255, 255, 255}, {255, 255, 255, 255});
    ASSERT_TRUE(text.recreate_bind_group(device(), &view).ok());
    auto untouched = [&](const std::string& name) {
        const auto pixels = draw(text, name);
        for (std::uint32_t i = 0; i < kSize * kSize; ++i)
            ASSERT_EQ(at(pixels, i % kSize, i / kSize), kBlack) << name << " " << i;
    };
    untouched("text_no_instances");

    const std::vector<TextInstance> ten(10, glyph());
    ASSERT_TRUE(text.upload_instances(device(), ten).ok());
    EXPECT_EQ(at(draw(text, "text_ten"), 22, 28), kRed);
    text.uniforms().enabled = 0.0f;
    untouched("text_disabled");

    text.uniforms().enabled = 1.0f;
    ASSERT_TRUE(text.upload_instances(device(), {}).ok());
    EXPECT_EQ(text.instance_count(), 0u);
    untouched("text_zero_after_ten");
}

TEST_P(TextOverlayTest, AFreshRendererOrAnAtlasFreeRebindShowsNothing) {
    // The placeholder atlas reads transparent black: every fragment is
    // outside and discarded.
    TextOverlayRenderer text = renderer();
    const TextInstance one[] = {glyph()};
    ASSERT_TRUE(text.upload_instances(device(), one).ok());
    const auto fresh = draw(text, "text_placeholder");
    EXPECT_EQ(at(fresh, 15, 28), kBlack);
    ASSERT_TRUE(text.recreate_bind_group(device()).ok());
    EXPECT_EQ(at(draw(text, "text_placeholder_rebound"), 15, 28), kBlack);
}

QV_GPU_TEST_ON_BACKENDS(TextOverlayTest);

}  // namespace
}  // namespace qv::render::overlay::text_test
