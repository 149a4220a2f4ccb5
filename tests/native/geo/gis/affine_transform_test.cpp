/*
 * Covers the affine transform itself: which coefficients it accepts, the box it maps a raster to,
 * its pixel size and its printed form. Creation is the only place where coefficients are checked,
 * and the other operations work on a transform that has already passed it. Numbers are compared
 * exactly, so even a change in rounding order fails these tests.
 */
#include "geo/gis/affine_transform.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv::geo::gis {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// For coefficients that creation accepts: the EXPECT records a failure but does not stop, and the
// result is dereferenced either way.
AffineTransform make(const Coefficients& k) {
    auto t = AffineTransform::create(k);
    EXPECT_TRUE(t.ok()) << (t.ok() ? "" : t.error().display());
    return *t;
}

TEST(AffineTransform, RefusesNonFiniteCoefficientsFirstThenAZeroStep) {
    // The step length comes from squares. 1e-200 squared falls below the smallest double and
    // becomes 0, whereas 1e-150 squared is 1e-300 and still counts as positive.
    const struct {
        Coefficients k;
        const char* message;  // nullptr: accepted
    } cases[] = {
        {{1, 0, 0, 0, kNaN, 0}, "transform coefficients must be finite"},
        {{0, 0, 10, 0, -1, kNaN}, "transform coefficients must be finite"},  // zero pixel size too: finiteness first
        {{1, 0, -kInf, 0, -1, 0}, "transform coefficients must be finite"},
        {{0, 0, 10, 0, -1, 20}, "transform must have positive pixel resolution"},
        {{1, 0, 0, 0, 0, 0}, "transform must have positive pixel resolution"},
        // a·a underflows to zero although a is not zero.
        {{1e-200, 0, 0, 0, -1, 0}, "transform must have positive pixel resolution"},
        {{0, 1, 0, 1, 0, 0}, nullptr},    // a quarter turn
        {{1, 2, 0, 2, 4, 0}, nullptr},    // singular, but only the inverse refuses it
        {{-1, 0, 0, 0, 1, 0}, nullptr},   // negative steps are allowed
        {{1e-150, 0, 0, 0, -1e-150, 0}, nullptr},
    };
    for (const auto& c : cases) {
        const auto t = AffineTransform::create(c.k);
        if (!c.message) {
            // The streamed error is evaluated only when the expectation fails, so it is not read
            // from a successful result.
            EXPECT_TRUE(t.ok()) << t.error().display();
            continue;
        }
        ASSERT_FALSE(t.ok()) << c.message;
        EXPECT_EQ(t.error().kind(), GisError::Kind::InvalidTransform);
        EXPECT_EQ(t.error().message(), c.message);
    }
}

TEST(AffineTransform, BoundsAreTheEnvelopeOfTheFourCorners) {
    // All four corners are needed once axes are turned or slanted. In the shear row x = col +
    // 0.5·row, so the corner (2, 2) reaches 3 although the raster is 2 wide. A raster of 0 by 0
    // pixels collapses to its origin here without an error, unlike in raster_bounds, which refuses
    // an empty box.
    const struct {
        Coefficients k;
        std::uint32_t width, height;
        Bounds bounds;
    } cases[] = {
        {{10, 0, 500000, 0, -10, 4000000}, 100, 50, {500000, 4000000 - 500, 500000 + 1000, 4000000}},
        {{10, 0, 500000, 0, -10, 4000000}, 0, 0, {500000, 4000000, 500000, 4000000}},
        {{2, 0, 100, 0, -2, 50}, 10, 5, {100, 40, 120, 50}},
        // A quarter turn: columns go down, rows go right.
        {{0, 1, 0, -1, 0, 0}, 4, 3, {0, -4, 3, 0}},
        // Shear: the envelope encloses the slanted corners.
        {{1, 0.5, 0, 0, -1, 0}, 2, 2, {0, -2, 3, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(make(c.k).bounds(c.width, c.height), c.bounds);
}

TEST(AffineTransform, CornersUseNestedFusedMultiplyAdds) {
    // Rounded separately, 0.1·5 + 0.2 gives 0.7 minus an ulp; fused it
    // gives 0.7 plus one.
    const AffineTransform t = make({0.1, 0, 0.2, 0, -0.1, 0.2});
    EXPECT_EQ(t.apply(5, 0).x, 0.70000000000000007);
    // The envelope must round as apply does, or a raster's edge and its mapped corner would differ
    // in the last bits.
    EXPECT_EQ(t.bounds(5, 1).right, 0.70000000000000007);
}

TEST(AffineTransform, ResolutionAndRotationFlag) {
    EXPECT_EQ(make({2, 0, 0, 0, -3, 0}).resolution(), (Resolution{2, 3}));
    EXPECT_FALSE(make({2, 0, 0, 0, -3, 0}).rotated_or_sheared());
    EXPECT_EQ(make({0, 1, 0, -1, 0, 0}).resolution(), (Resolution{1, 1}));
    EXPECT_TRUE(make({0, 1, 0, -1, 0, 0}).rotated_or_sheared());
    // The flag compares values, not signs or bits.
    EXPECT_FALSE(make({1, -0.0, 0, -0.0, -1, 0}).rotated_or_sheared()) << "negative zero counts as zero";
    // Resolution is the length of each pixel step: the column step is (3, 4), so its length is 5,
    // and the sign of a step is lost.
    EXPECT_EQ(make({3, 0, 0, 4, -1, 0}).resolution(), (Resolution{5, 1}));
}

TEST(AffineTransform, ReprShowsEachCoefficientInItsShortestDebugForm) {
    // Whole numbers keep a trailing ".0", and the sign of negative zero is kept. Exponents appear
    // at 1e-5 and at 1e16, while -0.0001 and 9999999999999998 are still written out in full.
    EXPECT_EQ(make({30, 0, 500000, 0, -30, 4600000}).repr(),
              "AffineTransform(30.0, 0.0, 500000.0, 0.0, -30.0, 4600000.0)");
    EXPECT_EQ(make({1e-5, 0, 1e16, 0, -0.0001, 123456.75}).repr(),
              "AffineTransform(1e-5, 0.0, 1e16, 0.0, -0.0001, 123456.75)");
    EXPECT_EQ(make({2.5e-7, -0.0, 0.5, 0, 1, 9999999999999998}).repr(),
              "AffineTransform(2.5e-7, -0.0, 0.5, 0.0, 1.0, 9999999999999998.0)");
}

}  // namespace
}  // namespace qv::geo::gis
