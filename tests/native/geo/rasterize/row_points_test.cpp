// A row's test points from the row's constants are apply's, bit for bit,
// whether the grid's steps multiply every position exactly (and the points
// are a product and a sum) or not (and they are fused multiply-adds).
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>

#include "geo/gis/affine_transform.hpp"
#include "geo/rasterize/row_points.hpp"

namespace qv::geo::rasterize {
namespace {

// Comparing bit patterns is stricter than ==, which takes 0.0 and -0.0 as equal.
std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

struct StepCase {
    const char* name;
    gis::Coefficients k;  // d is 0: the grids whose rows share one y
};

// Steps such as 1, 0.25 and 30 have few significant bits, so their products with the tested
// positions are exact; 0.1, 0.37 and 1/3 do not, so rounding shows. The sheared entries make x
// depend on the row as well.
const StepCase kSteps[] = {
    {"unit cells", {1, 0, 0, 0, -1, 4000}},
    {"quarter cells far from the origin", {0.25, 0, 500000.125, 0, -0.25, 4600000.375}},
    {"thirty metre cells", {30, 0, 399960, 0, -30, 5000040}},
    {"steps of many bits", {0.37, 0, -3.1, 0, -0.41, 12.3}},
    {"a tenth of a degree", {0.1, 0, -180.05, 0, -0.1, 90.05}},
    {"sheared into x", {0.5, 0.3, 2.75, 0, -0.5, 7.125}},
    {"inexact shear", {1.0 / 3.0, 0.1, 1e7 + 0.3, 0, -1.0 / 7.0, -2e6}},
    {"mirrored", {-0.7, 0, 30, 0, 0.3, -4}},
    {"tiny cells", {1e-9, 0, 1e-7, 0, -1e-9, 2e-7}},
};

TEST(RowPoints, GiveApplysPointsOnEveryKindOfStep) {
    std::mt19937 rng(20270101);
    // Twice the position is drawn, so halving gives every corner and centre position from 0 to
    // 70000. The fixed seed repeats the same draws on each run.
    std::uniform_int_distribution<std::uint32_t> half_positions(0, 2 * 70000);
    for (const auto& step : kSteps) {
        auto transform = gis::AffineTransform::create(step.k);
        ASSERT_TRUE(transform.ok()) << step.name;
        const RowPoints points(*transform);
        EXPECT_TRUE(points.made_from(*transform));
        for (int trial = 0; trial < 2000; ++trial) {
            const double col = half_positions(rng) * 0.5, row = half_positions(rng) * 0.5;
            const gis::WorldPoint expected = transform->apply(col, row);
            // The row's share of x is worked out first and then reused for any column; y takes the
            // row alone because d is 0.
            const double x = points.x(col, points.x_term(row));
            ASSERT_EQ(bits(x), bits(expected.x)) << step.name << " col " << col << " row " << row;
            ASSERT_EQ(bits(points.y(row)), bits(expected.y)) << step.name << " row " << row;
        }
        // For cell row 17 the centre term belongs to position 17.5 and the bottom edge to 18. The
        // column 4.0 passed to apply for the bottom edge has no effect on y.
        const CellRow cells = points.cell_row(17.0);
        EXPECT_EQ(bits(points.x(3.5, cells.centre_term)), bits(transform->apply(3.5, 17.5).x)) << step.name;
        EXPECT_EQ(bits(cells.bottom_y), bits(transform->apply(4.0, 18.0).y)) << step.name;
    }
}

TEST(RowPoints, AreRemadeForAnotherGrid) {
    auto unit = gis::AffineTransform::create({1, 0, 0, 0, -1, 10});
    auto shifted = gis::AffineTransform::create({1, 0, 0.5, 0, -1, 10});
    // -0.0 equals 0 under ==, yet this must count as another grid: points are promised bit for
    // bit, and the sign of a zero is one of those bits.
    auto negative_zero = gis::AffineTransform::create({1, -0.0, 0, 0, -1, 10});
    ASSERT_TRUE(unit.ok() && shifted.ok() && negative_zero.ok());
    const RowPoints points(*unit);
    EXPECT_TRUE(points.made_from(*unit));
    EXPECT_FALSE(points.made_from(*shifted));
    EXPECT_FALSE(points.made_from(*negative_zero));
}

}  // namespace
}  // namespace qv::geo::rasterize
