/*
 * Checks the plain area, perimeter and NaN-tolerant maximum against values worked by hand. The
 * shapes have integer corners and integer edge lengths, so the results are exact and can be
 * compared without a tolerance.
 */
#include "vector/overlay/verification/measures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv::vector::overlay::verification {
namespace {

TEST(PlainMeasures, AreaIsTheShoelaceOfClosedRingsMinusHoles) {
    const model::Ring ccw{{0, 0}, {4, 0}, {4, 3}, {0, 3}, {0, 0}};
    const model::Ring cw_hole{{1, 1}, {1, 2}, {2, 2}, {2, 1}, {1, 1}};
    // Legs 3 and 4 and hypotenuse 5: area 6 and perimeter 12, which added to the 4 x 3 rectangle
    // give 18 and 26.
    const model::Ring triangle{{10, 0}, {13, 0}, {10, 4}, {10, 0}};
    struct Case { const char* name; model::MultiPolygon polygons; double area, perimeter; };
    // In the open ring only the edge from (4, 0) to (4, 3) has a nonzero cross term, 12, so the
    // area is 6, and the two stored edges have length 4 + 3 = 7.
    const Case cases[] = {
        {"empty", {}, 0.0, 0.0},
        {"rectangle", {{model::Polygon{ccw, {}}}}, 12.0, 14.0},
        {"either orientation counts positive", {{model::Polygon{{{0, 0}, {0, 3}, {4, 3}, {4, 0}, {0, 0}}, {}}}}, 12.0, 14.0},
        {"hole subtracted, its edges added", {{model::Polygon{ccw, {cw_hole}}}}, 11.0, 18.0},
        {"two polygons", {{model::Polygon{ccw, {}}, model::Polygon{triangle, {}}}}, 18.0, 26.0},
        // Stored closed: an open ring gets no closing edge or term.
        {"open ring", {{model::Polygon{{{0, 0}, {4, 0}, {4, 3}}, {}}}}, 6.0, 7.0},
        {"single point", {{model::Polygon{{{5, 5}}, {}}}}, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(area(c.polygons), c.area) << c.name;
        EXPECT_EQ(perimeter(c.polygons), c.perimeter) << c.name;
    }
}

TEST(PlainMeasures, PerimeterOfNothingIsNegativeZero) {
    // The sign bit is tested because -0.0 == 0.0 holds, so the empty row of the table above would
    // accept either zero.
    EXPECT_TRUE(std::signbit(perimeter({})));
}

TEST(PlainMeasures, MaximumIgnoresNan) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(max_ignoring_nan(1.0, nan), 1.0);
    EXPECT_EQ(max_ignoring_nan(1.0, 2.0), 2.0);
    EXPECT_EQ(max_ignoring_nan(2.0, 1.0), 2.0);
}

}  // namespace
}  // namespace qv::vector::overlay::verification
