// The area-light look-up tables at their corners.
#include "scene/lights/ltc_tables.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace qv::scene::lights::ltc_tables_test {
namespace {

TEST(LtcTablesTest, CellsFollowViewAngleAndRoughness) {
    const LtcTables t = make_ltc_tables();
    ASSERT_EQ(t.matrix.size(), 64u * 64u * 4u);
    ASSERT_EQ(t.scale.size(), 64u * 64u * 2u);
    struct Case {
        std::size_t row, column;
    };
    // Three corners and one inner cell; the inner one would expose swapped rows and columns, as
    // {31, 17} starts at matrix element (31 * 64 + 17) * 4 = 8004.
    for (const Case c : {Case{0, 0}, Case{0, 63}, Case{63, 0}, Case{31, 17}}) {
        const double cosine = std::cos((c.row + 0.5) / 64.0 * 1.5707963267948966);
        const double a = std::pow((c.column + 0.5) / 64.0, 2.0);
        const float* texel = &t.matrix[(c.row * 64 + c.column) * 4];
        // The tolerance is relative because this entry runs from about 942 in column 0 to about
        // 1.01 in column 63.
        EXPECT_NEAR(texel[0], 1.0 / (a + 0.001), 1e-3 * texel[0]);
        EXPECT_EQ(texel[1], 0.0f);
        EXPECT_NEAR(texel[2], cosine * a, 1e-6);
        EXPECT_EQ(texel[3], 0.0f);
        EXPECT_EQ(t.scale[(c.row * 64 + c.column) * 2], 1.0f);
        EXPECT_EQ(t.scale[(c.row * 64 + c.column) * 2 + 1], 0.0f);
    }
}

}  // namespace
}  // namespace qv::scene::lights::ltc_tables_test
