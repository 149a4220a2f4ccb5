/*
 * Checks that validate_fused_reference accepts or refuses a FusedReferenceDesc with a given
 * message. Each table row holds an edit that is applied to a small valid desc, and the
 * parameterised test hands the result and the row's expected text to a shared fixture. Rows with
 * two faults at once pin the order of the checks: image size and frames first, then the camera,
 * then the terrain grid. A new row should therefore break only what it means to test, or expect
 * the message of the earliest check.
 */
#include "trace/hybrid/fused_reference_desc.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "points/splat/fused_scene_builder.hpp"
#include "render_check_result.hpp"

namespace qv::trace::hybrid {
namespace {

// Takes the number of heights apart from width and height, so that a row can build a grid whose
// storage disagrees with its dimensions: (3, 2, 5) declares 6 samples and stores 5.
std::shared_ptr<const points::splat::FusedTerrainDesc> reference_grid(std::uint32_t width, std::uint32_t height,
                                                              std::size_t heights) {
    auto t = std::make_shared<points::splat::FusedTerrainDesc>();
    t->width = width;
    t->height = height;
    t->heights.assign(heights, 0.0f);
    return t;
}

struct ReferenceCase {
    const char* name;
    std::function<void(FusedReferenceDesc&)> change;
    std::string expected;  // empty: accepted
};

class FusedReferenceChecks : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(FusedReferenceChecks, RefuseBeforeAnyGpuWork) {
    FusedReferenceDesc desc;
    desc.width = 8;
    desc.height = 4;
    desc.frames = 2;
    // The edit runs after the base values are set, so it can overwrite them. An edit that does
    // nothing leaves an 8 x 4 image of 2 frames, which must pass even without a terrain.
    GetParam().change(desc);
    auto checked = validate_fused_reference(desc);
    EXPECT_TRUE(fixtures::accepted_or_refused_with(checked, GetParam().expected));
}

const std::string kReferenceZero = "fused reference requires non-zero width, height and frames";
const std::string kReferenceGrid =
    "fused reference terrain grid must hold at least 1x1 samples and width x height heights";
// The fused render's own refusals: the reference is rendered from the same
// views, so it refuses the same cameras and frame counts alike.
const std::string kReferenceCamera = "camera look_at must differ from origin and not be parallel to up";
// Ordered comparisons with NaN are false, so neither fov <= 0 nor fov >= 180 would catch it. A
// range check has to ask whether the value is inside the range and refuse the rest.
const float kReferenceNaN = std::numeric_limits<float>::quiet_NaN();

// Rows on both sides of a limit fix whether it is included: 4096 frames pass and 4097 do not,
// 179.5 degrees pass and 180 do not. A grid may hold spare heights, as 2 x 2 with 5, but not too
// few. The up vector {0, 0, 2} counts as parallel although it is not of unit length.
INSTANTIATE_TEST_SUITE_P(
    Cases, FusedReferenceChecks,
    ::testing::Values(
        ReferenceCase{"NoTerrain", [](FusedReferenceDesc&) {}, ""},
        ReferenceCase{"ZeroFrames", [](FusedReferenceDesc& d) { d.frames = 0; }, kReferenceZero},
        ReferenceCase{"ZeroWidth", [](FusedReferenceDesc& d) { d.width = 0; }, kReferenceZero},
        // The image check comes first.
        ReferenceCase{"ZeroHeightAndBadGrid",
                      [](FusedReferenceDesc& d) {
                          // A 0 x 0 grid needs 0 heights and has 0, so the count alone would not
                          // refuse it. Here the zero image height has to be reported first.
                          d.height = 0;
                          d.terrain = reference_grid(0, 0, 0);
                      },
                      kReferenceZero},
        ReferenceCase{"Frames4096", [](FusedReferenceDesc& d) { d.frames = 4096; }, ""},
        ReferenceCase{"Frames4097", [](FusedReferenceDesc& d) { d.frames = 4097; }, "frames must be in 1..=4096, got 4097"},
        ReferenceCase{"FramesLargestCount", [](FusedReferenceDesc& d) { d.frames = 4294967295u; },
                      "frames must be in 1..=4096, got 4294967295"},
        // The size check comes before the camera's.
        ReferenceCase{"ZeroWidthAndBadFov",
                      [](FusedReferenceDesc& d) {
                          d.width = 0;
                          d.fov_y_deg = 200.0f;
                      },
                      kReferenceZero},
        ReferenceCase{"OriginNaN", [](FusedReferenceDesc& d) { d.cam_origin[1] = kReferenceNaN; },
                      "camera origin/look_at/up must be finite"},
        ReferenceCase{"UpInfinite",
                      [](FusedReferenceDesc& d) { d.cam_up[0] = std::numeric_limits<float>::infinity(); },
                      "camera origin/look_at/up must be finite"},
        ReferenceCase{"LookAtIsOrigin", [](FusedReferenceDesc& d) { d.cam_look_at = d.cam_origin; }, kReferenceCamera},
        ReferenceCase{"UpParallelToView", [](FusedReferenceDesc& d) { d.cam_up = {0.0f, 0.0f, 2.0f}; },
                      kReferenceCamera},
        ReferenceCase{"Fov200", [](FusedReferenceDesc& d) { d.fov_y_deg = 200.0f; },
                      "fov_y must be in (0, 180) degrees, got 200"},
        ReferenceCase{"Fov180", [](FusedReferenceDesc& d) { d.fov_y_deg = 180.0f; },
                      "fov_y must be in (0, 180) degrees, got 180"},
        ReferenceCase{"FovNegative", [](FusedReferenceDesc& d) { d.fov_y_deg = -45.0f; },
                      "fov_y must be in (0, 180) degrees, got -45"},
        ReferenceCase{"FovNaN", [](FusedReferenceDesc& d) { d.fov_y_deg = kReferenceNaN; },
                      "fov_y must be in (0, 180) degrees, got NaN"},
        ReferenceCase{"Fov179", [](FusedReferenceDesc& d) { d.fov_y_deg = 179.5f; }, ""},
        // The camera is checked before the terrain grid.
        ReferenceCase{"BadCameraAndBadGrid",
                      [](FusedReferenceDesc& d) {
                          d.cam_look_at = d.cam_origin;
                          d.terrain = reference_grid(3, 2, 5);
                      },
                      kReferenceCamera},
        ReferenceCase{"OneByOne", [](FusedReferenceDesc& d) { d.terrain = reference_grid(1, 1, 1); }, ""},
        ReferenceCase{"MoreHeightsThanSamples", [](FusedReferenceDesc& d) { d.terrain = reference_grid(2, 2, 5); }, ""},
        ReferenceCase{"NoColumns", [](FusedReferenceDesc& d) { d.terrain = reference_grid(0, 3, 3); }, kReferenceGrid},
        ReferenceCase{"NoRows", [](FusedReferenceDesc& d) { d.terrain = reference_grid(3, 0, 3); }, kReferenceGrid},
        ReferenceCase{"OneHeightShort", [](FusedReferenceDesc& d) { d.terrain = reference_grid(3, 2, 5); },
                      kReferenceGrid},
        // 65536 x 65536 does not fit 32 bits; the count must not wrap to 0.
        ReferenceCase{"ProductBeyond32Bits", [](FusedReferenceDesc& d) { d.terrain = reference_grid(65536, 65536, 4); },
                      kReferenceGrid}),
    [](const ::testing::TestParamInfo<ReferenceCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv::trace::hybrid
