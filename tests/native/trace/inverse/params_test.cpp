// The solve descriptor's checks: one table, each case a change to a valid
// descriptor and the first failure it must give (or none).
#include "trace/inverse/params.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>

namespace qv::trace::inverse {
namespace {

// A 4 x 4 image of a 2 x 2 height field, every setting in range.
InverseSolveDesc valid_desc() {
    // The starting point of every case. It must pass by itself, or a case would report a failure
    // that it did not cause.
    InverseSolveDesc d;
    d.width = d.height = 4;
    // 4 * 4 pixels of 4 bytes. The albedo below has 3 values for each of 2 * 2 texels, so a case
    // that changes a size must also change the data, unless the mismatch is what it tests.
    d.target_rgba.assign(64, 128);
    d.dem_w = d.dem_h = 2;
    d.heights.assign(4, 1.0f);
    d.albedo.assign(12, 0.5f);
    d.iters = 4;
    d.spp = 4;
    d.frames = 2;
    d.tile_size = 8;
    return d;
}

// One row of the table: an edit to a fresh valid descriptor and the exact message expected. The
// name becomes part of the gtest name, so it must be unique and use only letters, digits and
// underscores, as in FovOf179_9.
struct DescCase {
    const char* name;
    std::function<void(InverseSolveDesc&)> change;
    const char* message;  // nullptr: passes
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Many bounds are tested from both sides: a field of view of 179.9 passes and 180 fails, turbidity
// 10 passes and 10.5 fails. Negative zero passes because it compares equal to zero, while -1e-40
// is truly below zero and fails. Some rows break several settings at once and so fix the order of
// the checks: lr_albedo is reported before lr_sun, and exaggeration before frames. Moving a check
// in validate_solve_desc can therefore fail a row although each check still works.
const DescCase kDescCases[] = {
    {"Valid", [](InverseSolveDesc&) {}, nullptr},
    {"OneByOneImage", [](InverseSolveDesc& d) { d.width = d.height = 1; d.target_rgba.assign(4, 0); }, nullptr},
    // The image check comes before the target length is read.
    {"ZeroWidthImage", [](InverseSolveDesc& d) { d.width = 0; d.target_rgba.clear(); },
     "inverse solve requires non-zero image dims"},
    {"ZeroHeightWithAnyTarget", [](InverseSolveDesc& d) { d.height = 0; d.target_rgba.assign(7, 0); },
     "inverse solve requires non-zero image dims"},
    {"TargetOfAnotherShapeButTheRightLength", [](InverseSolveDesc& d) { d.target_rgba.assign(4 * 2 * 8, 0); }, nullptr},
    {"TargetTooShort", [](InverseSolveDesc& d) { d.target_rgba.resize(63); }, "target_rgba length 63 != 4*4*4"},
    {"OneByHundredDem", [](InverseSolveDesc& d) { d.dem_w = 1; d.dem_h = 100; d.heights.assign(100, 0.0f); },
     "terrain heightfield must be at least 2x2 texels"},
    {"NaNHeight", [](InverseSolveDesc& d) { d.heights[2] = kNaN; },
     "heightfield length/dem dims mismatch or non-finite"},
    {"WrongHeightCount", [](InverseSolveDesc& d) { d.heights.resize(5, 0.0f); },
     "heightfield length/dem dims mismatch or non-finite"},
    {"NegativeZeroAlbedo", [](InverseSolveDesc& d) { d.albedo[4] = -0.0f; }, nullptr},
    {"NegativeSubnormalAlbedo", [](InverseSolveDesc& d) { d.albedo[4] = -1e-40f; },
     "init_albedo must be 3*2*2 finite non-negative values, got 12"},
    {"ShortAlbedo", [](InverseSolveDesc& d) { d.albedo.resize(11); },
     "init_albedo must be 3*2*2 finite non-negative values, got 11"},
    {"ZeroSpacing", [](InverseSolveDesc& d) { d.spacing = {1.0f, 0.0f}; },
     "spacing must be finite and > 0, got (1.0, 0.0)"},
    {"SubnormalSpacing", [](InverseSolveDesc& d) { d.spacing = {1e-40f, 1.0f}; }, nullptr},
    {"ZeroExaggeration", [](InverseSolveDesc& d) { d.exaggeration = 0.0f; }, "exaggeration must be finite and > 0"},
    {"InfiniteCamera", [](InverseSolveDesc& d) { d.camera.up[1] = INFINITY; },
     "camera origin/look_at/up must be finite"},
    {"FovOf180", [](InverseSolveDesc& d) { d.camera.fov_y = 180.0f; }, "fov_y must be in (0, 180), got 180"},
    {"FovOf179_9", [](InverseSolveDesc& d) { d.camera.fov_y = 179.9f; }, nullptr},
    {"NaNExposure", [](InverseSolveDesc& d) { d.camera.exposure = kNaN; }, "exposure must be finite and > 0"},
    {"TinySunDirection", [](InverseSolveDesc& d) { d.sun_dir = {1e-7f, 0.0f, 0.0f}; },
     "init sun_dir must be finite and non-zero"},
    {"ZeroSunIntensity", [](InverseSolveDesc& d) { d.sun_intensity = 0.0f; }, nullptr},
    {"NegativeSunIntensity", [](InverseSolveDesc& d) { d.sun_intensity = -1.0f; },
     "init sun_intensity must be finite and >= 0"},
    {"TurbidityTen", [](InverseSolveDesc& d) { d.turbidity = 10.0f; }, nullptr},
    {"TurbidityTenAndAHalf", [](InverseSolveDesc& d) { d.turbidity = 10.5f; },
     "init turbidity must be in [1, 10], got 10.5"},
    {"TurbidityHalf", [](InverseSolveDesc& d) { d.turbidity = 0.5f; }, "init turbidity must be in [1, 10], got 0.5"},
    {"NegativeSunColour", [](InverseSolveDesc& d) { d.sun_color[2] = -0.5f; },
     "sun_color must be three finite non-negative values"},
    {"InfiniteEnvIntensity", [](InverseSolveDesc& d) { d.env_intensity = INFINITY; },
     "env_intensity must be finite and >= 0"},
    {"EnvironmentZeroByFive", [](InverseSolveDesc& d) { d.env_map = InverseEnvMap{{}, 0, 5}; },
     "env_map dims do not match data length"},
    {"EnvironmentShortData",
     [](InverseSolveDesc& d) { d.env_map = InverseEnvMap{std::vector<float>(5, 1.0f), 1, 2}; },
     "env_map dims do not match data length"},
    {"EnvironmentNaNSample",
     [](InverseSolveDesc& d) { d.env_map = InverseEnvMap{{1.0f, kNaN, 1.0f}, 1, 1}; },
     "env_map contains non-finite samples"},
    {"EnvironmentOneSample", [](InverseSolveDesc& d) { d.env_map = InverseEnvMap{{1.0f, 1.0f, 1.0f}, 1, 1}; },
     nullptr},
    {"ZeroIterations", [](InverseSolveDesc& d) { d.iters = 0; },
     "iters must be >= 1 and spp in 1..=64, got iters=0 spp=4"},
    {"Spp65", [](InverseSolveDesc& d) { d.iters = 32; d.spp = 65; },
     "iters must be >= 1 and spp in 1..=64, got iters=32 spp=65"},
    {"Frames100", [](InverseSolveDesc& d) { d.frames = 100; }, "frames must be in 1..=64, got 100"},
    {"FramesZero", [](InverseSolveDesc& d) { d.frames = 0; }, "frames must be in 1..=64, got 0"},
    {"TileSize7", [](InverseSolveDesc& d) { d.tile_size = 7; }, "tile_size must be >= 8, got 7"},
    {"TileSize8AndPatience0", [](InverseSolveDesc& d) { d.tile_size = 8; d.early_stop_patience = 0; }, nullptr},
    {"NegativeZeroSunRate", [](InverseSolveDesc& d) { d.lr_sun = -0.0f; }, nullptr},
    {"NegativeSunRate", [](InverseSolveDesc& d) { d.lr_sun = -0.01f; }, "lr_sun must be finite and >= 0, got -0.01"},
    {"AlbedoRateBeforeSunRate", [](InverseSolveDesc& d) { d.lr_albedo = kNaN; d.lr_sun = -1.0f; },
     "lr_albedo must be finite and >= 0, got NaN"},
    {"InfiniteTurbidityRate", [](InverseSolveDesc& d) { d.lr_turbidity = INFINITY; },
     "lr_turbidity must be finite and >= 0, got inf"},
    {"NegativeTolerance", [](InverseSolveDesc& d) { d.early_stop_tol = -1e-3f; },
     "early_stop_tol must be finite and >= 0"},
    // Only the first failure is reported.
    {"FirstFailureOnly", [](InverseSolveDesc& d) { d.exaggeration = 0.0f; d.frames = 0; d.lr_sun = -1.0f; },
     "exaggeration must be finite and > 0"},
};

// Found by gtest through the type's namespace. Without it a failing case would be printed as the
// raw bytes of the struct.
void PrintTo(const DescCase& c, std::ostream* os) { *os << c.name; }

class SolveDescCheck : public ::testing::TestWithParam<DescCase> {};

// Builds a new descriptor for each row, so no edit carries over into the next case.
TEST_P(SolveDescCheck, GivesTheFirstFailingMessageOrPasses) {
    InverseSolveDesc d = valid_desc();
    GetParam().change(d);
    const Result<void> checked = validate_solve_desc(d);
    // A row without a message must pass. The streamed error text is evaluated only if the check
    // failed, so it is not read from a successful result.
    if (GetParam().message == nullptr) {
        EXPECT_TRUE(checked.ok()) << checked.error().message();
        // Leaves before the assertions meant for failing rows, the first of which would reject a
        // successful result.
        return;
    }
    // Fatal, because the lines below read the error, which exists only after a failure.
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error().kind(), ErrorKind::Render);
    // The whole text is compared, including how numbers are written: 180 without a decimal point,
    // (1.0, 0.0) with them, and NaN and inf in this spelling. A change of formatting in the checks
    // must be repeated in the table.
    EXPECT_EQ(checked.error().message(), GetParam().message);
}

// The name generator returns the row's own name in place of gtest's default index, so a single
// case can be chosen with a filter and keeps its name when rows are inserted.
INSTANTIATE_TEST_SUITE_P(Table, SolveDescCheck, ::testing::ValuesIn(kDescCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv::trace::inverse
