// How two grids differ: every difference gives its warning, in a fixed
// order, with exact comparisons.
#include <gtest/gtest.h>

#include <limits>

#include "geo/warp/alignment_diagnostics.hpp"

namespace qv::geo::warp {
namespace {

// A north-up grid of four rows with its upper-left corner at (0, 4). Transform, bounds and
// resolution are set together so that they agree: width 5 and pixel 2 give bounds 0, -4, 10, 4.
gis::RasterInfo grid(std::uint32_t width, double pixel) {
    gis::RasterInfo info = gis::RasterInfo::create("g.tif", width, 4, 1);
    info.transform = gis::Coefficients{pixel, 0, 0, 0, -pixel, 4};
    info.bounds = gis::Bounds{0, 4 - 4 * pixel, width * pixel, 4};
    info.resolution = gis::Resolution{pixel, pixel};
    return info;
}

// Comparing the whole list of codes checks the order and also that no further warning was given.
std::vector<std::string> codes(const std::vector<gis::RasterWarning>& warnings) {
    std::vector<std::string> out;
    for (const auto& w : warnings) out.push_back(w.code);
    return out;
}

TEST(AlignmentDiagnosticsTest, EveryDifferenceInItsOrder) {
    // Another width and pixel size change shape, transform, resolution and bounds at once; nodata
    // has to be changed separately.
    gis::RasterInfo target = grid(5, 2);
    target.nodata_per_band = {0.0};
    EXPECT_EQ(codes(alignment_diagnostics(grid(4, 1), target)),
              (std::vector<std::string>{"shape_mismatch", "transform_mismatch", "resolution_mismatch",
                                        "bounds_mismatch", "nodata_mismatch"}));
    const auto only_nodata = alignment_diagnostics(grid(4, 1), [] {
        gis::RasterInfo g = grid(4, 1);
        // Neither entry holds a value, yet the list still counts as different from the one grid()
        // leaves in place.
        g.nodata_per_band = {std::nullopt, std::nullopt};
        return g;
    }());
    ASSERT_EQ(only_nodata.size(), 1u);
    EXPECT_EQ(only_nodata[0].message, "source and target nodata metadata differ");
    EXPECT_EQ(only_nodata[0].field, "nodata_per_band");
}

TEST(AlignmentDiagnosticsTest, ANanCoefficientNeverMatchesAndAMissingTransformDiffers) {
    gis::RasterInfo a = grid(4, 1);
    // NaN is unequal to itself, so even the same object differs from itself here. The bounds are
    // not recomputed, which keeps this to a single warning.
    a.transform->at(2) = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(codes(alignment_diagnostics(a, a)), (std::vector<std::string>{"transform_mismatch"}));
    gis::RasterInfo none = grid(4, 1);
    // Bounds and resolution stay set and equal, so the absent transform is the one difference.
    none.transform.reset();
    EXPECT_EQ(codes(alignment_diagnostics(none, grid(4, 1))), (std::vector<std::string>{"transform_mismatch"}));
}

TEST(AlignmentDiagnosticsTest, ARasterAgainstItselfHasNoWarningEvenWithNanNodata) {
    gis::RasterInfo a = grid(4, 1);
    // Nodata follows another rule than the coefficients: two NaN entries count as the same value.
    a.nodata_per_band = {std::numeric_limits<double>::quiet_NaN()};
    EXPECT_TRUE(alignment_diagnostics(a, a).empty());
}

}  // namespace
}  // namespace qv::geo::warp
