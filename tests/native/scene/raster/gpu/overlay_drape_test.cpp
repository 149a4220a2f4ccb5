// The program that drapes the overlays on the scene's terrain: its block is
// the compositor's byte for byte, it draws only while a switch is on, and
// it is built for the main pass at every sample count but never without
// the depth test that hides it where the ground is hidden.
#include "scene/raster/gpu/overlay_drape.hpp"

#include <gtest/gtest.h>

#include <cstddef>

#include "gpu/context/gpu_context.hpp"
#include "render/overlay/overlay_renderer.hpp"
#include "scene/raster/gpu/scene.hpp"
#include "shaders/library.hpp"
#include "support/host_block_layout.hpp"

namespace qv::scene {
namespace {

using render::overlay::OverlayUniforms;

// Checks the agreement between a WGSL uniform struct and its host counterpart, the predicate that
// reads on and off from three float switches of that block, and pipeline creation for different
// main pass formats. The first two tests work on plain data and take no GPU context. The last one
// borrows the terrain pipeline, the pass format and the overlay renderer of a real scene, because
// a drape is created from the first two and then bound to the third.
TEST(OverlayDrapeBlockLayout, TheDrapeReadsTheCompositorsBlock) {
    testing::expect_host_block_layout(shaders::required_text("src/shaders/scene/overlay_drape.wgsl"), "DrapeUniforms",
                                      {{"view_proj", offsetof(OverlayUniforms, view_proj)},
                                       {"overlay_params", offsetof(OverlayUniforms, overlay_params)},
                                       {"overlay_uv", offsetof(OverlayUniforms, overlay_uv)},
                                       {"contour_params", offsetof(OverlayUniforms, contour_params)},
                                       {"contour_color", offsetof(OverlayUniforms, contour_color)},
                                       {"depth_params", offsetof(OverlayUniforms, depth_params)},
                                       {"halo_params", offsetof(OverlayUniforms, halo_params)},
                                       {"halo_color", offsetof(OverlayUniforms, halo_color)}},
                                      sizeof(OverlayUniforms));
}

TEST(OverlayDrapeSwitches, AnyOfImageRampOrContoursAtHalfOrMoreShows) {
    struct Case {
        float overlay, ramp, contours;
        bool shows;
    };
    // A switch is on from 0.5 upward, and each is judged by itself: three switches at 0.49 sum to
    // 1.47 and still show nothing, while a single one at exactly 0.5 shows.
    const Case cases[] = {{0, 0, 0, false}, {0.49f, 0.49f, 0.49f, false}, {0.5f, 0, 0, true},
                          {0, 1, 0, true},  {0, 0, 1, true}};
    for (const Case& c : cases) {
        // The lanes not written here keep the block's defaults, so the all-zero case also proves
        // that default opacities do not count as something to show.
        OverlayUniforms block;
        block.overlay_params[0] = c.overlay;
        block.overlay_params[2] = c.ramp;
        block.contour_params[0] = c.contours;
        EXPECT_EQ(overlay_block_shows_anything(block), c.shows) << c.overlay << " " << c.ramp << " " << c.contours;
    }
}

TEST(OverlayDrapeProgram, BuildsForEachSampleCountButNeverWithoutDepth) {
    auto ctx = gpu::context::try_ctx();
    ASSERT_TRUE(ctx.ok()) << ctx.error().display();
    auto scene = Scene::create(32, 16, 4, "viridis");
    ASSERT_TRUE(scene.ok()) << scene.error().display();
    const gpu::Device& device = (*ctx)->device();
    for (std::uint32_t samples : {1u, 4u}) {
        MainPassFormat format = (*scene)->main_pass_format();
        // The sample count is changed in a copy of the format, so one scene serves both counts
        // without rebuilding its own targets.
        format.sample_count = samples;
        auto drape = OverlayDrape::create(device, (*scene)->terrain_pipeline(), format);
        ASSERT_TRUE(drape.ok()) << samples << ": " << drape.error().display();
        // Creation leaves the drape unbound; a separate bind against the overlay renderer is what
        // flips bound().
        EXPECT_FALSE(drape->bound());
        ASSERT_TRUE(drape->bind(device, (*scene)->overlay_renderer()).ok());
        EXPECT_TRUE(drape->bound());
    }
    MainPassFormat no_depth = (*scene)->main_pass_format();
    // Depth is optional in the format, and emptying it must be refused at creation as an invalid
    // argument.
    no_depth.depth.reset();
    auto refused = OverlayDrape::create(device, (*scene)->terrain_pipeline(), no_depth);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidArgument);
}

}  // namespace
}  // namespace qv::scene
