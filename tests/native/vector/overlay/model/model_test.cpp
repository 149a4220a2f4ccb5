/*
 * Checks the number rules the model rests on: comparing points, ordering doubles totally, snapping
 * to multiples of a step, and the integer behind each operation. Equality of points and the total
 * order disagree on purpose: == joins the two zeros and makes NaN differ from itself, while the
 * total order separates the zeros and gives NaN a place at either end.
 */
#include "vector/overlay/model/model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv::vector::overlay::model {
namespace {

TEST(OverlayModel, PointsCompareAsNumbers) {
    EXPECT_EQ((Point{0.0, 1.0}), (Point{-0.0, 1.0}));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Point p{nan, 1.0};
    EXPECT_FALSE(p == p);
    EXPECT_TRUE(p != p);
}

TEST(OverlayModel, TotalOrderFollowsIeee) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double ascending[] = {-nan, -inf, -1.0, -std::numeric_limits<double>::denorm_min(),
                                -0.0, 0.0, std::numeric_limits<double>::denorm_min(), 1.0, inf, nan};
    // Neighbours are enough for the keys: if each key is less than the next, the whole list is in
    // order.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        EXPECT_EQ(total_order_compare(ascending[i], ascending[i + 1]), -1) << i;
        EXPECT_EQ(total_order_compare(ascending[i + 1], ascending[i]), 1) << i;
        EXPECT_LT(total_order_key(ascending[i]), total_order_key(ascending[i + 1])) << i;
    }
    EXPECT_EQ(total_order_compare(-0.0, -0.0), 0);
}

TEST(OverlayModel, SnapRoundsTiesToEvenAndKeepsTheSign) {
    struct Case { double v, step, want; bool negative; };
    // 2.5 lies midway between 2 and 3 and goes to the even 2, while 3.5 goes to 4. 0.3 is 1.2
    // steps of 0.25, so one step remains. 1 + 2^-40 is a whole number of steps of 2^-46 and must
    // come back unchanged.
    const Case cases[] = {
        {2.5, 1.0, 2.0, false}, {3.5, 1.0, 4.0, false}, {-0.25, 1.0, -0.0, true},
        {0.25, 1.0, 0.0, false}, {-0.0, 1.0, -0.0, true}, {0.3, 0.25, 0.25, false},
        {-2.5, 1.0, -2.0, true}, {1.0 + 0x1p-40, 0x1p-46, 1.0 + 0x1p-40, false},
    };
    for (const Case& c : cases) {
        const double got = snap(c.v, c.step);
        EXPECT_EQ(got, c.want) << c.v;
        // -0.0 == 0.0, so the comparison above cannot see a lost sign; signbit can.
        EXPECT_EQ(std::signbit(got), c.negative) << c.v;
    }
    const Point p = snap(Point{2.5, -0.25}, 1.0);
    EXPECT_EQ(p.x, 2.0);
    EXPECT_TRUE(std::signbit(p.y));
}

TEST(OverlayModel, BooleanOpsAreTheirBytes) {
    EXPECT_EQ(static_cast<int>(BooleanOp::Union), 0);
    EXPECT_EQ(static_cast<int>(BooleanOp::Intersection), 1);
    EXPECT_EQ(static_cast<int>(BooleanOp::Difference), 2);
    EXPECT_EQ(static_cast<int>(BooleanOp::SymmetricDifference), 3);
}

}  // namespace
}  // namespace qv::vector::overlay::model
