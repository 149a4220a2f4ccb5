// Screen-space text rectangles as the scene stores them, and the switch,
// opacity and atlas settings of the text renderer.
#include "scene/raster/gpu/native_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gpu/context/gpu_context.hpp"
#include "scene/raster/gpu/scene.hpp"

namespace qv::scene {
namespace {

// Text rectangles given as position and size are turned into instances with minimum and maximum
// corners, and the renderer's settings are followed into its uniform block. The conversion is pure
// and tested without a device; only the family test needs a scene and a GPU context. That last
// test runs in sequence on one text family, so each expectation builds on the settings made before
// it.
std::vector<float> corners(const render::overlay::TextInstance& t) {
    return {t.rect_min[0], t.rect_min[1], t.rect_max[0], t.rect_max[1]};
}

TEST(TextInstanceTest, CornersAreRaisedToZeroUnlessRotated) {
    struct Case {
        TextRect rect;
        std::optional<TextHalo> halo;
        std::vector<float> corners;
    };
    // The maximum is computed from the unclamped corner: -10 + 30 = 20, not 0 + 30. A rotation of
    // 0 behaves like no halo at all, while 0.5 keeps the negative corner. In the last row NaN
    // gives 0 for both x values, and y runs from -1, raised to 0, to -1 + 3 = 2.
    const Case cases[] = {
        {{-10, 5, 30, 12}, std::nullopt, {0, 5, 20, 17}},
        {{-10, 5, 30, 12}, TextHalo{{}, 0, 0.0f}, {0, 5, 20, 17}},
        {{-10, 5, 30, 12}, TextHalo{{}, 0, 0.5f}, {-10, 5, 20, 17}},
        {{NAN, -1, 2, 3}, std::nullopt, {0, 0, 0, 2}},
    };
    for (const Case& c : cases) {
        auto t = text_instance(c.rect, c.halo);
        ASSERT_TRUE(t);
        EXPECT_EQ(corners(*t), c.corners);
    }
}

TEST(TextInstanceTest, ColoursClampHaloWidthFloorsAndRotationMustBeFinite) {
    // Fill and halo colours are clamped to 0 to 1 and a negative halo width becomes 0, but the
    // texture coordinates 1.5 and -2 pass through unchanged.
    auto t = text_instance({1, 2, 3, 4, {0.1f, 0.2f, 1.5f, -2.0f}, {2, -1, 0.5f, 1}},
                           TextHalo{{3, 0.5f, -1, 0.25f}, -4.0f, 0.25f});
    ASSERT_TRUE(t);
    EXPECT_EQ((std::vector<float>(t->color, t->color + 4)), (std::vector<float>{1, 0, 0.5f, 1}));
    EXPECT_EQ((std::vector<float>(t->halo_color, t->halo_color + 4)), (std::vector<float>{1, 0.5f, 0, 0.25f}));
    EXPECT_EQ((std::vector<float>{t->uv_min[0], t->uv_min[1], t->uv_max[0], t->uv_max[1]}),
              (std::vector<float>{0.1f, 0.2f, 1.5f, -2.0f}));
    EXPECT_EQ(t->halo_width, 0.0f);
    EXPECT_EQ(t->rotation, 0.25f);
    // Without a halo, both its width and its alpha are 0, so there is nothing of it to draw.
    auto plain = text_instance({1, 2, 3, 4}, std::nullopt);
    EXPECT_EQ(plain->halo_width, 0.0f);
    EXPECT_EQ(plain->halo_color[3], 0.0f);
    for (float rotation : {INFINITY, -INFINITY, NAN}) {
        auto refused = text_instance({}, TextHalo{{}, 1, rotation});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidArgument);
        EXPECT_EQ(refused.error().message(), "text rotation must be finite");
    }
}

TEST(TextInstanceTest, DecodingModeIsMsdfFromThreeChannels) {
    // One or two channels, and even zero, select mode 1; from three channels on, the mode is 3.
    for (auto [channels, mode] : {std::pair{0u, 1.0f}, {1u, 1.0f}, {2u, 1.0f}, {3u, 3.0f}, {4u, 3.0f}}) {
        EXPECT_EQ(text_decoding_mode(channels), mode) << channels;
    }
}

TEST(NativeTextFamilyTest, SwitchOpacityAndAtlasSettingsReachTheRenderersBlock) {
    auto ctx = gpu::context::try_ctx();
    ASSERT_TRUE(ctx.ok()) << ctx.error().display();
    auto made = Scene::create(40, 30, 4, "viridis");
    ASSERT_TRUE(made.ok());
    Scene& scene = **made;
    auto family = native_text_of(scene);
    ASSERT_TRUE(family);
    NativeTextFamily& text = **family;
    EXPECT_EQ(text.uniforms().resolution[0], 40.0f);
    EXPECT_EQ(text.uniforms().resolution[1], 30.0f);
    EXPECT_EQ(text.uniforms().enabled, 0.0f);
    const gpu::Queue& queue = (*ctx)->queue();
    const gpu::Device& device = (*ctx)->device();

    // Opacity is clamped to 1 and reaches the block even while the text is still switched off.
    text.set_alpha(queue, 1.5f);
    EXPECT_EQ(text.alpha(), 1.0f);
    EXPECT_EQ(text.uniforms().alpha, 1.0f);
    text.set_enabled(queue, true);
    EXPECT_EQ(text.uniforms().enabled, 1.0f);
    // The text pass is listed after the terrain only once it has been enabled.
    EXPECT_EQ(scene.stats().passes_enabled, (std::vector<std::string>{"terrain", "text_overlay"}));

    // Sixteen bytes hold 2 × 2 texels of four bytes each, whatever channel count is declared
    // below.
    const std::vector<std::uint8_t> texel(4 * 4, 255);
    // The channel count only chooses the decoding mode, so 4 channels are stored as 3.0. A
    // smoothing of 0 is raised to the floor of 0.1.
    ASSERT_TRUE(text.set_atlas(device, queue, texel, 2, 2, 4u, 0.0f));
    EXPECT_EQ(text.uniforms().channels, 3.0f);
    EXPECT_EQ(text.uniforms().smoothing, 0.1f);
    ASSERT_TRUE(text.set_atlas(device, queue, texel, 2, 2, 2u, std::nullopt));
    EXPECT_EQ(text.uniforms().channels, 1.0f);
    EXPECT_EQ(text.uniforms().smoothing, 0.1f);
    ASSERT_TRUE(text.set_atlas(device, queue, texel, 2, 2, std::nullopt, 2.0f));
    EXPECT_EQ(text.uniforms().channels, 1.0f);
    EXPECT_EQ(text.uniforms().smoothing, 2.0f);
    // An atlas of zero width is refused.
    EXPECT_FALSE(text.set_atlas(device, queue, {}, 0, 2, std::nullopt, std::nullopt));
}

}  // namespace
}  // namespace qv::scene
