/*
 * Tests validate_fused_sequence, which decides whether a list of views can be rendered together
 * and reports the first fault it meets. The order pinned here is the kind of tracer, then an empty
 * list, then a view's own fields ahead of the rule that the views share one scene and one terrain.
 * The tests build valid views from the helpers, change one or two things and compare the outcome.
 * The tile messages contain the helper's 32 x 16 image size, so changing that size means changing
 * those texts.
 */
#include "trace/hybrid/fused_render_desc.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "points/splat/fake_page_source.hpp"
#include "points/splat/fused_scene.hpp"
#include "points/splat/fused_scene_builder.hpp"
#include "points/splat/fusion_params.hpp"
#include "render_check_result.hpp"

namespace qv::trace::hybrid {
namespace {

// Builds a scene with the given number of splat pages and no point pages. With 0 the source list
// itself stays empty, so the scene exists but holds nothing to trace, which is a different input
// from a null scene pointer. Each call makes a new scene object, and the sharing tests rely on
// that.
std::shared_ptr<const points::splat::FusedScene> fused_desc_scene(std::uint32_t splat_pages) {
    points::splat::FusionArguments arguments;
    arguments.splat_slots = 2;
    arguments.point_slots = 0;
    arguments.page_capacity = 4;
    auto source = std::make_shared<points::splat::testing::FakePageSource>(
        points::splat::PageKind::Splat, std::vector(splat_pages, points::splat::testing::unit_meta(3, points::splat::PageKind::Splat)));
    points::splat::PageSources sources;
    if (splat_pages > 0) sources.push_back(source);
    auto scene = points::splat::FusedScene::create(std::move(sources), points::splat::fusion_params(arguments).value());
    EXPECT_TRUE(scene.ok()) << (scene.ok() ? "" : scene.error().message());
    return std::make_shared<const points::splat::FusedScene>(std::move(scene).value());
}

// A 2 x 2 grid with its 4 heights, the last of them 3. The pointer is to a non-const terrain so
// that a test can alter a field before the terrain goes into a view. A fresh object on each call
// keeps one row's edit from reaching another.
std::shared_ptr<points::splat::FusedTerrainDesc> fused_desc_terrain() {
    auto terrain = std::make_shared<points::splat::FusedTerrainDesc>();
    terrain->heights = {0.0f, 1.0f, 2.0f, 3.0f};
    terrain->width = 2;
    terrain->height = 2;
    return terrain;
}

// A valid 32 x 16 view of a scene with one splat page and no terrain.
FusedRenderDesc fused_desc_view(std::shared_ptr<const points::splat::FusedScene> scene) {
    // Fields not set here keep their defaults, so the table's unchanged row also checks that the
    // default camera, sun, sky, spp and tile pass.
    FusedRenderDesc view;
    view.scene = std::move(scene);
    view.width = 32;
    view.height = 16;
    view.frames = 2;
    return view;
}

const std::string kFusedNothing = "fused render has nothing to trace: no splat pages, no point pages and no terrain";
const std::string kFusedCamera = "camera look_at must differ from origin and not be parallel to up";
const std::string kFusedSun = "sun intensity and colour must be finite and non-negative";
// One text covers turbidity, ground albedo and intensity, so it does not tell which of them was
// refused. Each row that expects it therefore breaks just one.
const std::string kFusedSky = "sky turbidity must be in [1, 10], ground albedo in [0, 1], intensity finite >= 0";
const std::string kFusedTerrain = "terrain spacing and exaggeration must be finite and > 0";
const std::string kFusedShare =
    "every view of a fused sequence must share one scene and one terrain; render views of different scenes "
    "separately";

// change edits the test's own view and may replace its scene or terrain pointer as well as plain
// numbers, so rows do not affect each other.
struct FusedViewCase {
    const char* name;
    std::function<void(FusedRenderDesc&)> change;
    std::string expected;  // empty: accepted
};

class FusedViewChecks : public ::testing::TestWithParam<FusedViewCase> {};

TEST_P(FusedViewChecks, RefuseTheFirstFaultWithItsMessage) {
    const FusedViewCase& c = GetParam();
    FusedRenderDesc view = fused_desc_view(fused_desc_scene(1));
    c.change(view);
    // A single view has nothing to differ from, so a refusal here comes from the view itself and
    // not from the sharing rule. The argument true stands for a tracer of the fused kind; with
    // false the tracer's refusal would come before the row's own.
    const std::vector<FusedRenderDesc> views{view};
    auto checked = validate_fused_sequence(true, views);
    EXPECT_TRUE(fixtures::accepted_or_refused_with(checked, c.expected));
}

const float kDescNaN = std::numeric_limits<float>::quiet_NaN();
// Infinity passes a plain > 0 test and NaN passes a test that only refuses values < 0, so both
// need an explicit check for finite values.
const float kDescInf = std::numeric_limits<float>::infinity();

// Limits are tested at their ends and just beyond: 64 samples pass, 0 and 65 do not; a tile of 32
// x 16 passes, 33 x 16 and 8 x 17 do not. Width and height of a tile are checked separately, since
// 8 x 17 covers far fewer pixels than the image and still does not fit. 4294967295 is the largest
// 32-bit unsigned count and would print as -1 if the message took it through a signed int.
INSTANTIATE_TEST_SUITE_P(
    Cases, FusedViewChecks,
    ::testing::Values(
        FusedViewCase{"Valid", [](FusedRenderDesc&) {}, ""},
        FusedViewCase{"ZeroFrames", [](FusedRenderDesc& v) { v.frames = 0; },
                      "fused render requires non-zero width, height and frames"},
        FusedViewCase{"ZeroWidth", [](FusedRenderDesc& v) { v.width = 0; },
                      "fused render requires non-zero width, height and frames"},
        // The size check comes first: spp 0 does not hide a zero height.
        // A caller's count sets the work: the same cap as the other
        // progressive renders.
        FusedViewCase{"Frames4096", [](FusedRenderDesc& v) { v.frames = 4096; }, ""},
        FusedViewCase{"Frames4097", [](FusedRenderDesc& v) { v.frames = 4097; }, "frames must be in 1..=4096, got 4097"},
        FusedViewCase{"FramesLargestCount", [](FusedRenderDesc& v) { v.frames = 4294967295u; },
                      "frames must be in 1..=4096, got 4294967295"},
        FusedViewCase{"ZeroHeightBeforeSpp", [](FusedRenderDesc& v) { v.height = 0; v.spp = 0; },
                      "fused render requires non-zero width, height and frames"},
        FusedViewCase{"Spp65", [](FusedRenderDesc& v) { v.spp = 65; }, "spp must be in 1..=64, got 65"},
        FusedViewCase{"Spp0", [](FusedRenderDesc& v) { v.spp = 0; }, "spp must be in 1..=64, got 0"},
        FusedViewCase{"Spp64", [](FusedRenderDesc& v) { v.spp = 64; }, ""},
        FusedViewCase{"TileZeroWide", [](FusedRenderDesc& v) { v.tile = {{0, 16}}; },
                      "tile 0x16 must be at least 1x1 and fit the 32x16 image"},
        FusedViewCase{"TileWiderThanImage", [](FusedRenderDesc& v) { v.tile = {{33, 16}}; },
                      "tile 33x16 must be at least 1x1 and fit the 32x16 image"},
        FusedViewCase{"TileTallerThanImage", [](FusedRenderDesc& v) { v.tile = {{8, 17}}; },
                      "tile 8x17 must be at least 1x1 and fit the 32x16 image"},
        FusedViewCase{"TileEqualToImage", [](FusedRenderDesc& v) { v.tile = {{32, 16}}; }, ""},
        FusedViewCase{"NoPagesNoTerrain", [](FusedRenderDesc& v) { v.scene = fused_desc_scene(0); }, kFusedNothing},
        FusedViewCase{"NoSceneNoTerrain", [](FusedRenderDesc& v) { v.scene = nullptr; }, kFusedNothing},
        FusedViewCase{"NoPagesWithTerrain",
                      [](FusedRenderDesc& v) {
                          // A scene without pages is accepted once a terrain gives the rays
                          // something to hit. It is refused only when the terrain is absent too.
                          v.scene = fused_desc_scene(0);
                          v.terrain = fused_desc_terrain();
                      },
                      ""},
        FusedViewCase{"CameraNaN", [](FusedRenderDesc& v) { v.cam_up[2] = kDescNaN; },
                      "camera origin/look_at/up must be finite"},
        FusedViewCase{"LookAtIsOrigin", [](FusedRenderDesc& v) { v.cam_look_at = v.cam_origin; }, kFusedCamera},
        FusedViewCase{"UpParallelToView", [](FusedRenderDesc& v) { v.cam_up = {0.0f, 0.0f, -3.0f}; }, kFusedCamera},
        FusedViewCase{"Fov180", [](FusedRenderDesc& v) { v.fov_y_deg = 180.0f; },
                      "fov_y must be in (0, 180) degrees, got 180"},
        FusedViewCase{"Fov0", [](FusedRenderDesc& v) { v.fov_y_deg = 0.0f; }, "fov_y must be in (0, 180) degrees, got 0"},
        FusedViewCase{"Fov179", [](FusedRenderDesc& v) { v.fov_y_deg = 179.5f; }, ""},
        FusedViewCase{"Fov200", [](FusedRenderDesc& v) { v.fov_y_deg = 200.0f; },
                      "fov_y must be in (0, 180) degrees, got 200"},
        FusedViewCase{"FovNaN", [](FusedRenderDesc& v) { v.fov_y_deg = kDescNaN; },
                      "fov_y must be in (0, 180) degrees, got NaN"},
        FusedViewCase{"ExposureZero", [](FusedRenderDesc& v) { v.exposure = 0.0f; }, "exposure must be finite and > 0"},
        FusedViewCase{"ElevationInfinite", [](FusedRenderDesc& v) { v.sun_elevation_deg = kDescInf; },
                      "sun azimuth/elevation must be finite"},
        FusedViewCase{"SunIntensityZeroAndBlack",
                      [](FusedRenderDesc& v) {
                          // -0.0f compares equal to 0, so a check for intensity < 0 lets it
                          // through, while one on the sign bit would refuse it. A sun with no
                          // intensity and no colour is valid input.
                          v.sun_intensity = -0.0f;
                          v.sun_color = {0.0f, 0.0f, 0.0f};
                      },
                      ""},
        FusedViewCase{"SunIntensityNegative", [](FusedRenderDesc& v) { v.sun_intensity = -1.0f; }, kFusedSun},
        FusedViewCase{"SunColourNaN", [](FusedRenderDesc& v) { v.sun_color[1] = kDescNaN; }, kFusedSun},
        FusedViewCase{"SkyIntensityNegativeZero", [](FusedRenderDesc& v) { v.sky_intensity = -0.0f; }, ""},
        FusedViewCase{"SkyIntensityNegative", [](FusedRenderDesc& v) { v.sky_intensity = -1.0f; }, kFusedSky},
        FusedViewCase{"SkyTurbidityNaN", [](FusedRenderDesc& v) { v.sky_turbidity = kDescNaN; }, kFusedSky},
        FusedViewCase{"SkyTurbidityBelowOne", [](FusedRenderDesc& v) { v.sky_turbidity = 0.99f; }, kFusedSky},
        FusedViewCase{"SkyTurbidityTen", [](FusedRenderDesc& v) { v.sky_turbidity = 10.0f; }, ""},
        FusedViewCase{"GroundAlbedoAboveOne", [](FusedRenderDesc& v) { v.sky_ground_albedo = 1.01f; }, kFusedSky},
        FusedViewCase{"TerrainExaggerationZero",
                      [](FusedRenderDesc& v) {
                          auto t = fused_desc_terrain();
                          // The rule is strictly above 0, so zero has to be refused like a
                          // negative factor.
                          t->exaggeration = 0.0f;
                          v.terrain = t;
                      },
                      kFusedTerrain},
        FusedViewCase{"TerrainSpacingZNaN",
                      [](FusedRenderDesc& v) {
                          auto t = fused_desc_terrain();
                          // The terrain's other fields stay as the helper made them, so spacing_y
                          // has to be checked on its own. NaN <= 0 is false, which is why a sign
                          // check alone would accept it.
                          t->spacing_y = kDescNaN;
                          v.terrain = t;
                      },
                      kFusedTerrain},
        FusedViewCase{"TerrainAlbedoNegative",
                      [](FusedRenderDesc& v) {
                          auto t = fused_desc_terrain();
                          // The bad value sits in the last channel, so a check that stopped after
                          // the first or second would miss it.
                          t->albedo_color[2] = -0.1f;
                          v.terrain = t;
                      },
                      "terrain albedo must be finite and non-negative"}),
    [](const ::testing::TestParamInfo<FusedViewCase>& info) { return std::string(info.param.name); });

TEST(FusedSequenceChecks, ADefaultTracerIsRefusedBeforeAnythingElseEvenWithoutViews) {
    const std::string expected =
        "render_fused requires a tracer built with HybridPathTracer::new_fused(); this one was compiled from the "
        "default hybrid kernel";
    FusedRenderDesc broken = fused_desc_view(fused_desc_scene(1));
    broken.frames = 0;
    // Both lists would be refused even with the right tracer: one is empty, the other asks for 0
    // frames. Getting the tracer's message for both shows that the views are not looked at before
    // it.
    for (const std::vector<FusedRenderDesc>& views : {std::vector<FusedRenderDesc>{}, std::vector{broken}}) {
        auto checked = validate_fused_sequence(false, views);
        ASSERT_FALSE(checked.ok());
        EXPECT_EQ(checked.error().kind(), ErrorKind::Render);
        EXPECT_EQ(checked.error().message(), expected);
    }
}

TEST(FusedSequenceChecks, AnEmptySequenceIsRefused) {
    auto checked = validate_fused_sequence(true, {});
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error().message(), "render_fused_sequence requires at least one view");
}

struct FusedShareCase {
    const char* name;
    // Changes the second view, given the first view's terrain.
    std::function<void(FusedRenderDesc&, const std::shared_ptr<points::splat::FusedTerrainDesc>&)> change;
    // A refusal in this table can only be the sharing rule's, so a flag is enough and the test
    // holds the one message.
    bool accepted;
};

class FusedSequenceSharing : public ::testing::TestWithParam<FusedShareCase> {};

TEST_P(FusedSequenceSharing, AllowsOnlyOneSceneAndOneTerrain) {
    const FusedShareCase& c = GetParam();
    FusedRenderDesc first = fused_desc_view(fused_desc_scene(1));
    auto terrain = fused_desc_terrain();
    first.terrain = terrain;
    // Copying the desc copies its shared pointers, not what they point to, so both views start out
    // with the same scene and terrain objects. Any difference then comes from the row.
    FusedRenderDesc second = first;
    // A row that alters the terrain must copy it first. Writing through the pointer would change
    // the first view as well, and the two would still be equal.
    c.change(second, terrain);
    const std::vector<FusedRenderDesc> views{first, second};
    auto checked = validate_fused_sequence(true, views);
    if (c.accepted) {
        EXPECT_TRUE(checked.ok()) << checked.error().message();
    } else {
        ASSERT_FALSE(checked.ok());
        EXPECT_EQ(checked.error().kind(), ErrorKind::Render);
        EXPECT_EQ(checked.error().message(), kFusedShare);
    }
}

// The terrain is compared by content, the scene by identity. An equal copy of the terrain passes,
// but a second scene built from the same arguments is refused. The terrain comparison takes in the
// heights, the minmax_f16 flag and the albedo map, and a terrain in only one of the views counts
// as a difference.
INSTANTIATE_TEST_SUITE_P(
    Cases, FusedSequenceSharing,
    ::testing::Values(
        FusedShareCase{"SameObjects", [](FusedRenderDesc&, const auto&) {}, true},
        FusedShareCase{"EqualTerrainCopy",
                       [](FusedRenderDesc& v, const auto& t) {
                           v.terrain = std::make_shared<points::splat::FusedTerrainDesc>(*t);
                       },
                       true},
        // 0 and -0 compare equal as floats.
        FusedShareCase{"NegativeZeroHeight",
                       [](FusedRenderDesc& v, const auto& t) {
                           auto copy = std::make_shared<points::splat::FusedTerrainDesc>(*t);
                           // The helper's first height is 0, so this changes its bits but not its
                           // value. A bytewise comparison of the heights would refuse the pair.
                           copy->heights[0] = -0.0f;
                           v.terrain = copy;
                       },
                       true},
        FusedShareCase{"OneHeightDiffers",
                       [](FusedRenderDesc& v, const auto& t) {
                           auto copy = std::make_shared<points::splat::FusedTerrainDesc>(*t);
                           // The last of the 4 heights goes from 3 to 3.5, so a comparison that
                           // stopped early would miss it.
                           copy->heights[3] = 3.5f;
                           v.terrain = copy;
                       },
                       false},
        FusedShareCase{"HalfPrecisionDiffers",
                       [](FusedRenderDesc& v, const auto& t) {
                           auto copy = std::make_shared<points::splat::FusedTerrainDesc>(*t);
                           // The heights and the size stay equal here, so the flag alone has to
                           // tell the terrains apart.
                           copy->minmax_f16 = true;
                           v.terrain = copy;
                       },
                       false},
        FusedShareCase{"AlbedoMapOnlyInOne",
                       [](FusedRenderDesc& v, const auto& t) {
                           auto copy = std::make_shared<points::splat::FusedTerrainDesc>(*t);
                           // 16 bytes make 4 for each of the 2 x 2 samples. Only the second view's
                           // copy is given this map, so the terrains differ although their heights
                           // agree.
                           copy->albedo = std::vector<std::uint8_t>(16, 255);
                           v.terrain = copy;
                       },
                       false},
        FusedShareCase{"NoTerrain", [](FusedRenderDesc& v, const auto&) { v.terrain = nullptr; }, false},
        FusedShareCase{"AnotherSceneObject", [](FusedRenderDesc& v, const auto&) { v.scene = fused_desc_scene(1); },
                       false}),
    [](const ::testing::TestParamInfo<FusedShareCase>& info) { return std::string(info.param.name); });

// The views are checked in order: a later view's own fault is reported even
// when it also breaks the sharing rule.
TEST(FusedSequenceChecks, ALaterViewsOwnFaultComesBeforeTheSharingRule) {
    FusedRenderDesc first = fused_desc_view(fused_desc_scene(1));
    // A second call gives a second scene object, so this pair breaks the sharing rule even before
    // spp is touched. The first view is valid, so the walk has to get past it to find the bad spp.
    FusedRenderDesc second = fused_desc_view(fused_desc_scene(1));
    second.spp = 65;
    const std::vector<FusedRenderDesc> views{first, second};
    auto checked = validate_fused_sequence(true, views);
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error().message(), "spp must be in 1..=64, got 65");
}

}  // namespace
}  // namespace qv::trace::hybrid
