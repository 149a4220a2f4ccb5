// Raster overlays on the PBR terrain, in snapshots of the two-plateau DEM
// (the low plateau west of x = 32, the high one east of it): an opaque red
// image over the western half of the composite turns the low plateau red
// and leaves the high one as it was drawn without it; with the solid switch
// off the uncovered half is discarded and the background shows; a global
// opacity of 0, or the overlays switched off, hides it.
#include <gtest/gtest.h>

#include "viewer/terrain/gpu/terrain_scene_fixture.hpp"

namespace qv::viewer::terrain {
namespace {

using testing::Rgba;
using testing::TerrainSceneTest;

constexpr std::uint32_t kPictureWidth = 160, kPictureHeight = 120;
constexpr Rgba kPlateauBackground{128, 179, 230, 255};  // (0.5, 0.7, 0.9)

class RasterOverlayPictureTest : public TerrainSceneTest {
protected:
    void SetUp() override {
        TerrainSceneTest::SetUp();
        if (IsSkipped()) return;
        load("plateaus");
        commands::cmd::SetTerrainPbr update;
        update.enabled = true;
        update.shadow_technique = "hard";
        auto applied = scene_->set_terrain_pbr(update);
        ASSERT_TRUE(applied) << applied.error().full_text();
    }

    void add_red_west_half() {
        OverlayLayer red;
        red.name = "west";
        red.width = red.height = 2;
        std::vector<std::uint8_t> pixels;
        for (int i = 0; i < 4; ++i) pixels.insert(pixels.end(), {255, 0, 0, 255});
        red.rgba = std::move(pixels);
        red.extent = std::array<float, 4>{0.0f, 0.0f, 0.5f, 1.0f};
        auto stack = scene_->ensure_overlay_stack();
        ASSERT_TRUE(stack);
        (*stack)->add_layer_config(std::move(red));
        scene_->pbr_config().overlays_enabled = true;
    }

    std::pair<Rgba, Rgba> low_and_high(const std::vector<std::uint8_t>& rgba) const {
        const camera::FrameCamera camera = orbit_camera();
        return {pixel(rgba, kPictureWidth, project(camera, kPictureWidth, kPictureHeight, {16.0, 0.0, 32.0})),
                pixel(rgba, kPictureWidth, project(camera, kPictureWidth, kPictureHeight, {48.0, 10.0, 32.0}))};
    }
};

TEST_P(RasterOverlayPictureTest, AnOpaqueImageOverTheWestHalfColoursOnlyThatHalf) {
    const auto plain = snapshot(kPictureWidth, kPictureHeight, orbit_camera(), "pbr_plateaus_plain");
    const auto [plain_low, plain_high] = low_and_high(plain);
    add_red_west_half();
    const auto covered = snapshot(kPictureWidth, kPictureHeight, orbit_camera(), "pbr_plateaus_red_west");
    const auto [low, high] = low_and_high(covered);
    SCOPED_TRACE("plain low " + std::to_string(plain_low.r) + "," + std::to_string(plain_low.g) + "," +
                 std::to_string(plain_low.b) + " covered low " + std::to_string(low.r) + "," + std::to_string(low.g) +
                 "," + std::to_string(low.b));
    EXPECT_GT(low.r, low.g + 60);
    EXPECT_GT(low.r, low.b + 60);
    expect_near(high, plain_high, 1);
    // The composite was built at the terrain's grid size.
    EXPECT_EQ(scene_->overlay_stack()->composite_width(), 64u);
    EXPECT_EQ(scene_->overlay_stack()->composite_height(), 64u);

    // Solid off: where the composite is clear the terrain is not drawn.
    scene_->pbr_config().overlay_solid = false;
    const auto cut = snapshot(kPictureWidth, kPictureHeight, orbit_camera(), "pbr_plateaus_red_west_not_solid");
    const auto [cut_low, cut_high] = low_and_high(cut);
    expect_near(cut_low, low, 1);
    expect_near(cut_high, kPlateauBackground, 1);
    scene_->pbr_config().overlay_solid = true;

    // A global opacity of 0, or the switch off, shows the plain terrain.
    scene_->pbr_config().global_overlay_opacity = 0.0f;
    EXPECT_EQ(snapshot(kPictureWidth, kPictureHeight, orbit_camera(), "pbr_plateaus_opacity_0"), plain);
    scene_->pbr_config().global_overlay_opacity = 1.0f;
    scene_->pbr_config().overlays_enabled = false;
    EXPECT_EQ(snapshot(kPictureWidth, kPictureHeight, orbit_camera(), "pbr_plateaus_overlays_off"), plain);
    EXPECT_TRUE(reports_.take_errors().empty());
}

QV_GPU_TEST_ON_BACKENDS(RasterOverlayPictureTest);

}  // namespace
}  // namespace qv::viewer::terrain
