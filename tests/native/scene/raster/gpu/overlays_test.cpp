// The overlay compositor's settings as the scene writes them: the image's
// sampling window, the contour floors, and what each switch leaves behind.
#include "scene/raster/gpu/overlays.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gpu/context/gpu_context.hpp"
#include "render/overlay/overlay_renderer.hpp"
#include "scene/raster/gpu/scene.hpp"
#include "shader_check/contract/embedded.hpp"
#include "shader_check/contract/parser.hpp"

namespace qv::scene {
namespace {

// Covers the overlay settings at two levels: pure functions that compute the sampling window and
// the contour block, and scene calls whose effect is read back from the compositor's uniforms.
// Between the two, a contract check compares the colours written with the ranges declared for the
// shader. In overlay_params, lane 0 is the overlay switch, lane 1 its opacity, lane 2 the altitude
// switch and lane 3 the altitude opacity. The scene tests run sequences of setters on one scene,
// so many expectations depend on what earlier calls left in the block.
std::vector<float> four(const float* v) { return {v[0], v[1], v[2], v[3]}; }

TEST(OverlayWindowTest, OffsetIsInScenePixelsAndScaleMagnifies) {
    struct Case {
        std::optional<std::array<float, 2>> offset;
        std::optional<float> scale;
        std::uint32_t w, h;
        std::array<float, 4> window;
    };
    // The window is offset x, offset y, extent x, extent y. An offset of 100, 50 in a 200 by 100
    // scene gives 0.5, 0.5; a scale of 2 divides both offset and extent, giving 0.25 and 0.5.
    // Scales of zero or below are floored to 0.001, and a scene side of zero divides as if it were
    // 1, so -4, 3 comes through unchanged.
    const Case cases[] = {
        {std::array<float, 2>{100, 50}, std::nullopt, 200, 100, {0.5f, 0.5f, 1.0f, 1.0f}},
        {std::array<float, 2>{100, 50}, 2.0f, 200, 100, {0.25f, 0.25f, 0.5f, 0.5f}},
        {std::nullopt, std::nullopt, 200, 100, {0.0f, 0.0f, 1.0f, 1.0f}},
        {std::nullopt, 0.0f, 200, 100, {0.0f, 0.0f, 1.0f / 0.001f, 1.0f / 0.001f}},
        {std::nullopt, -5.0f, 200, 100, {0.0f, 0.0f, 1.0f / 0.001f, 1.0f / 0.001f}},
        {std::array<float, 2>{-4, 3}, std::nullopt, 0, 0, {-4.0f, 3.0f, 1.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(overlay_uv_window(c.offset, c.scale, c.w, c.h), c.window) << c.w << "x" << c.h;
    }
    // The float 0.001f lies slightly above 0.001, so its reciprocal rounds to 999.99994 and not to
    // 1000. The table compares exactly, which is why it spells the extent as a division.
    EXPECT_FLOAT_EQ(overlay_uv_window(std::nullopt, 0.0f, 1, 1)[2], 999.99994f);
}

TEST(OverlayWindowTest, ContoursFloorIntervalAndThicknessAndClampTheColour) {
    struct Case {
        float interval, thickness;
        std::array<float, 4> rgba;
        std::vector<float> params, colour;
    };
    // The interval is floored at 1e-6 and the thickness at 0.1, and NaN lands on the same floors.
    // Colour lanes are clamped one by one to 0..1, so 2, -1, 0.5, 2 becomes 1, 0, 0.5, 1. The
    // leading 1 in params is the contour switch, which set_contours turns on.
    const Case cases[] = {
        {0.0f, 0.0f, {0, 0, 0, 0.75f}, {1.0f, 1e-6f, 0.1f}, {0, 0, 0, 0.75f}},
        {NAN, NAN, {2, -1, 0.5f, 2}, {1.0f, 1e-6f, 0.1f}, {1, 0, 0.5f, 1}},
        {2.5f, 3.0f, {0.2f, 0.3f, 0.4f, 0.5f}, {1.0f, 2.5f, 3.0f}, {0.2f, 0.3f, 0.4f, 0.5f}},
    };
    for (const Case& c : cases) {
        render::overlay::OverlayUniforms u;
        set_contours(u, c.interval, c.thickness, c.rgba);
        EXPECT_EQ((std::vector<float>{u.contour_params[0], u.contour_params[1], u.contour_params[2]}), c.params);
        EXPECT_EQ(four(u.contour_color), c.colour);
    }
}

// The compositor's proof assumes colours in [0, 1]: the contour colour the
// scene clamps, the halo colour nothing but the defaults sets. A writer that
// lets a wider colour through must widen the contract too.
TEST(OverlayWindowTest, TheColoursTheSceneWritesLieInsideTheCompositorsContract) {
    const auto text = shader_check::contract::embedded_contract_text("shaders/contracts/overlays.toml");
    ASSERT_TRUE(text.has_value());
    const auto contract = shader_check::contract::parse_contract(*text, 0);
    ASSERT_TRUE(contract.ok()) << contract.error().message;
    // Looks an input up by name in the contract's first entry. An input without a range is passed
    // over like a missing one; both record a failure and yield 0..0, so the remaining checks still
    // run.
    const auto range_of = [&](const std::string& name) {
        for (const auto& input : contract->entries.at(0).inputs)
            if (input.name() == name && input.range()) return std::pair{input.range()->min, input.range()->max};
        ADD_FAILURE() << "no range for " << name;
        return std::pair{0.0f, 0.0f};
    };
    // The comparison is written as a negated "inside" test so that a NaN lane, for which both
    // comparisons are false, counts as outside.
    const auto inside = [](const float* lanes, std::pair<float, float> range) {
        for (int i = 0; i < 4; ++i)
            if (!(lanes[i] >= range.first && lanes[i] <= range.second)) return false;
        return true;
    };
    // Covers lanes beyond both ends, NaN, both infinities and a negative zero, which compares
    // equal to 0 and so lies inside. The last row is an ordinary colour.
    const std::array<float, 4> hostile[] = {{2, -1, NAN, 7}, {-INFINITY, INFINITY, 1e30f, -0.0f}, {0.2f, 0.3f, 0.4f, 0.5f}};
    render::overlay::OverlayUniforms u;
    // These two checks come before the first set_contours, so they judge the block's defaults.
    EXPECT_TRUE(inside(u.halo_color, range_of("u.halo_color")));
    EXPECT_TRUE(inside(u.contour_color, range_of("u.contour_color")));
    for (const auto& rgba : hostile) {
        set_contours(u, 1.0f, 1.0f, rgba);
        EXPECT_TRUE(inside(u.contour_color, range_of("u.contour_color"))) << rgba[0] << " " << rgba[1];
    }
    // The images it drapes are eight-bit unsigned normalised: texels in [0, 1].
    EXPECT_EQ(range_of("overlay_tex"), (std::pair{0.0f, 1.0f}));
}

class OverlaySceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto ctx = gpu::context::try_ctx();
        ASSERT_TRUE(ctx.ok()) << ctx.error().display();
        // The tests below rely on this size: an offset of 100, 50 is half of each side.
        auto made = Scene::create(200, 100, 4, "viridis");
        ASSERT_TRUE(made.ok()) << made.error().display();
        scene = std::move(*made);
    }
    // Returns the live block by reference, so each call sees what the setters have written since.
    render::overlay::OverlayUniforms& u() { return scene->overlay_renderer().uniforms(); }
    // Tells whether the frame statistics name the overlay pass, which the tests compare with the
    // switch in the uniforms.
    bool listed() const {
        const auto passes = scene->stats().passes_enabled;
        return std::find(passes.begin(), passes.end(), "overlay") != passes.end();
    }
    std::unique_ptr<Scene> scene;
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(2 * 2 * 4, 200);
};

TEST_F(OverlaySceneTest, ARasterOverlayWithoutOffsetOrScaleResetsTheWindowAndKeepsTheOpacity) {
    ASSERT_TRUE(set_raster_overlay(*scene, {pixels, 2, 2, 0.3f, std::array<float, 2>{100, 50}, 2.0f}));
    EXPECT_EQ(four(u().overlay_uv), (std::vector<float>{0.25f, 0.25f, 0.5f, 0.5f}));
    EXPECT_EQ(four(u().overlay_params), (std::vector<float>{1.0f, 0.3f, 0.0f, 0.35f}));
    EXPECT_TRUE(listed());
    // Missing options are not treated alike: no opacity keeps the stored 0.3, while no offset or
    // scale puts the window back to the whole image.
    ASSERT_TRUE(set_raster_overlay(*scene, {pixels, 2, 2, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(four(u().overlay_uv), (std::vector<float>{0.0f, 0.0f, 1.0f, 1.0f}));
    EXPECT_FLOAT_EQ(u().overlay_params[1], 0.3f);

    // A zero width is refused even though the opacity is valid.
    auto empty = set_raster_overlay(*scene, {{}, 0, 3, 1.0f, std::nullopt, std::nullopt});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().kind(), ErrorKind::InvalidArgument);
}

TEST_F(OverlaySceneTest, SwitchesKeepTheLastSettingsAndTheFlagFollowsTheOverlayAlone) {
    EXPECT_FALSE(listed());
    // Setting the opacity also turns the overlay on, with no image given yet, and 1.7 is clamped
    // to 1.
    ASSERT_TRUE(set_overlay_alpha(*scene, 1.7f));  // before any image
    EXPECT_EQ(four(u().overlay_params), (std::vector<float>{1.0f, 1.0f, 0.0f, 0.35f}));
    EXPECT_TRUE(listed());

    // Enabling without a value keeps the current altitude opacity: first the default 0.35, then
    // the 0.8 set below, which outlives a disable and enable. An explicit -2 is clamped to 0.
    ASSERT_TRUE(enable_altitude_overlay(*scene, std::nullopt));
    EXPECT_FLOAT_EQ(u().overlay_params[3], 0.35f);
    ASSERT_TRUE(set_altitude_overlay_alpha(*scene, 0.8f));
    ASSERT_TRUE(disable_altitude_overlay(*scene));
    ASSERT_TRUE(enable_altitude_overlay(*scene, std::nullopt));
    EXPECT_EQ(four(u().overlay_params), (std::vector<float>{1.0f, 1.0f, 1.0f, 0.8f}));
    ASSERT_TRUE(enable_altitude_overlay(*scene, -2.0f));
    EXPECT_FLOAT_EQ(u().overlay_params[3], 0.0f);

    // Clears lane 0 alone. The altitude switch stays at 1, yet the pass drops out of the
    // statistics.
    ASSERT_TRUE(disable_overlay(*scene));
    EXPECT_EQ(four(u().overlay_params), (std::vector<float>{0.0f, 1.0f, 1.0f, 0.0f}));
    EXPECT_FALSE(listed());

    // Disabling clears the switch and keeps the interval, thickness and colour.
    ASSERT_TRUE(enable_gpu_contours(*scene, 5.0f, 2.0f, {1, 0, 0, 1}));
    ASSERT_TRUE(disable_gpu_contours(*scene));
    EXPECT_EQ(four(u().contour_params), (std::vector<float>{0.0f, 5.0f, 2.0f, 0.0f}));
    EXPECT_EQ(four(u().contour_color), (std::vector<float>{1, 0, 0, 1}));
}

TEST_F(OverlaySceneTest, NativeSwitchesShareTheOverlaySwitchAndOpacity) {
    // Unlike set_overlay_alpha, the native setter stores the opacity and leaves the switch off.
    ASSERT_TRUE(set_native_overlay_alpha(*scene, 0.4f));
    EXPECT_EQ(four(u().overlay_params), (std::vector<float>{0.0f, 0.4f, 0.0f, 0.35f}));
    EXPECT_FALSE(listed());
    ASSERT_TRUE(enable_native_overlays(*scene));
    EXPECT_FLOAT_EQ(u().overlay_params[0], 1.0f);
    EXPECT_TRUE(listed());
    ASSERT_TRUE(set_native_altitude_overlay_enabled(*scene, true));
    EXPECT_FLOAT_EQ(u().overlay_params[2], 1.0f);
    ASSERT_TRUE(disable_native_overlays(*scene));
    EXPECT_EQ(four(u().overlay_params), (std::vector<float>{0.0f, 0.4f, 1.0f, 0.35f}));
    EXPECT_FALSE(listed());

    // An image alone changes no setting.
    ASSERT_TRUE(set_raster_overlay(*scene, {pixels, 2, 2, std::nullopt, std::array<float, 2>{10, 20}, 2.0f}));
    // With offset 10, 20 and scale 2 the window is 0.025, 0.1, 0.5, 0.5, which differs from the
    // default, so a reset by the texture call would show.
    const std::vector<float> window = four(u().overlay_uv);
    // The raster overlay turned the switch on, so it is turned off first; otherwise the last check
    // could not tell whether the texture call touched it.
    ASSERT_TRUE(disable_native_overlays(*scene));
    ASSERT_TRUE(set_native_overlay_texture(*scene, pixels, 2, 2));
    EXPECT_EQ(four(u().overlay_uv), window);
    EXPECT_FLOAT_EQ(u().overlay_params[0], 0.0f);
}

}  // namespace
}  // namespace qv::scene
