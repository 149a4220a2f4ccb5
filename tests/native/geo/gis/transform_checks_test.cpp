// Grid bounds, the transform report and origin transforms from plain
// numbers, with their refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geo/gis/transform_checks.hpp"

namespace qv::geo::gis::affine {
namespace {

TEST(TransformChecksTest, ArrayBoundsOfAGridAndOfNoGrid) {
    const AffineTransform t = *AffineTransform::create(1, 0, 0, 0, -1, 0);
    // Height comes before width, and the bounds are ordered left, bottom, right, top. Three
    // columns reach x = 3, and two rows going down from 0 reach y = -2.
    EXPECT_EQ(*array_bounds(2, 3, t), (Bounds{0.0, -2.0, 3.0, 0.0}));
    for (const auto& [h, w] : {std::pair{0u, 10u}, std::pair{10u, 0u}}) {
        auto empty = array_bounds(h, w, t);
        ASSERT_FALSE(empty);
        EXPECT_EQ(empty.error().display(), "InvalidShape: height and width must be positive");
    }
}

TEST(TransformChecksTest, ARotatedTransformIsValidUnlessNorthUpIsRequired) {
    // The 0.5 shifts x with each row. The pixel height is the length of the step (0.5, -1), so
    // sqrt(0.25 + 1) = sqrt(1.25), while the width stays 1.
    const AffineTransform sheared = *AffineTransform::create(1, 0.5, 0, 0, -1, 0);
    const TransformReport report = *check_transform(sheared, false);
    EXPECT_TRUE(report.rotated_or_sheared);
    EXPECT_EQ(report.resolution, (Resolution{1.0, std::sqrt(1.25)}));
    ASSERT_EQ(report.warnings.size(), 1u);
    EXPECT_EQ(report.warnings[0], (RasterWarning{"rotated_or_sheared_transform",
                                                 "transform contains rotation or shear terms", "transform"}));
    // The same shear that gave a warning above becomes an error once north-up is required.
    auto refused = check_transform(sheared, true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "InvalidTransform: rotated_or_sheared_transform: north-up transform required");
    // The determinant is 1 * 4 - 2 * 2 = 0. The report doesn't need an inverse and accepts this
    // transform; containing_pixel refuses it.
    const AffineTransform singular = *AffineTransform::create(1, 2, 0, 2, 4, 0);
    EXPECT_TRUE(check_transform(singular, false));
    EXPECT_TRUE(check_transform(*AffineTransform::create(1, 0, 0, 0, -1, 0), true)->warnings.empty());
}

TEST(TransformChecksTest, OriginTransforms) {
    // Pixel sizes are passed as positive numbers and the height is negated inside, so 30 becomes
    // -30 and rows run downwards from the origin.
    EXPECT_EQ(transform_from_origin(500000, 4600000, 30, 30)->coefficients(),
              (Coefficients{30.0, 0.0, 500000.0, 0.0, -30.0, 4600000.0}));
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    // A NaN size fails every ordered comparison, so a test for sizes of 0 or less would let it
    // through. The last row makes sure that it is refused like 0 and -30.
    const double refused[][4] = {{500000, 4600000, 30, -30}, {0, 0, 0, 1}, {kNaN, 0, 1, 1},
                                 {0, std::numeric_limits<double>::infinity(), 1, 1}, {0, 0, 1, kNaN}};
    for (const auto& r : refused) {
        auto t = transform_from_origin(r[0], r[1], r[2], r[3]);
        ASSERT_FALSE(t);
        EXPECT_EQ(t.error().display(),
                  "InvalidTransform: origin transform requires finite origin and positive pixel sizes");
    }
}

}  // namespace
}  // namespace qv::geo::gis::affine
