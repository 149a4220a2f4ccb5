// DEM cells with interval-exact corners, the bilinear height and slopes, and
// the camera density of one pixel's tent-jittered samples.
#include <gtest/gtest.h>

#include <cmath>

#include "shadow_fixtures.hpp"

namespace gc = qv::trace::geometry_cert;
using shadow_fixtures::contains;
using shadow_fixtures::Grid;
using shadow_fixtures::overhead_camera;

TEST(DemCell, OriginIsExactAtTheGridOriginAndEnclosesTheProductElsewhere) {
    Grid grid(5, 4, [](auto c, auto r) { return double(c + r); }, 0.0, 0.0, 0.1);
    const gc::Cell first = grid.dem.cell(0, 0).value();
    EXPECT_EQ(first.x0.lo, 0.0);
    EXPECT_EQ(first.x0.hi, 0.0);
    EXPECT_EQ(first.z0.lo, 0.0);
    EXPECT_EQ(first.z0.hi, 0.0);
    const gc::Cell inner = grid.dem.cell(3, 2).value();
    EXPECT_LT(inner.x0.lo, inner.x0.hi);
    // 3·0.1 and 2·0.1 as reals lie inside the enclosures, not just the
    // rounded products.
    EXPECT_LT(inner.x0.lo, 0.3);
    EXPECT_GT(inner.x0.hi, 0.30000000000000004 - 1e-17);
    EXPECT_TRUE(contains(inner.z0, 0.2));
    EXPECT_EQ(inner.h00, 5.0);
    EXPECT_EQ(inner.h10, 6.0);
    EXPECT_EQ(inner.h01, 6.0);
    EXPECT_EQ(inner.h11, 7.0);
    // Cells beyond the last grid line are refused.
    for (auto [c, r] : {std::pair{4u, 0u}, std::pair{0u, 3u}}) {
        auto outside = grid.dem.cell(c, r);
        ASSERT_FALSE(outside.ok());
        EXPECT_EQ(outside.error(), gc::Uncertifiable::InvalidInput);
    }
}

TEST(DemCell, ABoxTouchingOnlyTheFarEdgeMayBeInsideButIsNotStrictlyInside) {
    Grid grid(3, 3, [](auto, auto) { return 0.0; });
    const gc::Cell cell = grid.dem.cell(0, 0).value();
    struct Case {
        double x_lo, x_hi, z_lo, z_hi;
        bool may, strict;
    } cases[] = {
        {1.0, 1.5, 0.2, 0.4, true, false},   // touches the far x edge
        {0.2, 0.4, 1.0, 1.0, true, false},   // touches the far z edge
        {0.2, 0.4, 0.2, 0.4, true, true},    // strictly inside
        {1.1, 1.5, 0.2, 0.4, false, false},  // beyond the far edge
        {-0.5, 0.0, 0.2, 0.4, true, false},  // touches the first edge
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cell.may_contain(c.x_lo, c.x_hi, c.z_lo, c.z_hi).value(), c.may) << c.x_lo << " " << c.z_lo;
        EXPECT_EQ(cell.strict_contains(c.x_lo, c.x_hi, c.z_lo, c.z_hi).value(), c.strict) << c.x_lo << " " << c.z_lo;
    }
}

TEST(DemCell, HeightAtTheCornerAndSlopesOfAPlane) {
    // h = 2x + 3z sampled on a grid of spacing 0.25 from (1, -2).
    Grid grid(4, 4, [](auto c, auto r) { return 2.0 * (1.0 + 0.25 * c) + 3.0 * (-2.0 + 0.25 * r); }, 1.0, -2.0, 0.25);
    for (std::uint64_t r = 0; r < 3; ++r) {
        for (std::uint64_t c = 0; c < 3; ++c) {
            const gc::Cell cell = grid.dem.cell(c, r).value();
            const gc::Ad corner = cell.h(gc::Ad::constant(cell.x0), gc::Ad::constant(cell.z0)).value();
            EXPECT_TRUE(contains(corner.v, cell.h00));
            for (const auto& d : corner.d) EXPECT_TRUE(d.is_zero());
            // Whole-cell ranges as constants bound the slope over the cell.
            const gc::Iv xs{cell.x0.lo, cell.x1().value().hi}, zs{cell.z0.lo, cell.z1().value().hi};
            const gc::Iv hx = cell.hx(gc::Ad::constant(zs)).value().v;
            const gc::Iv hz = cell.hz(gc::Ad::constant(xs)).value().v;
            EXPECT_TRUE(contains(hx, 2.0)) << hx.lo << " " << hx.hi;
            EXPECT_TRUE(contains(hz, 3.0)) << hz.lo << " " << hz.hi;
            EXPECT_LT(hx.hi - hx.lo, 1e-12);
            // The height along a seeded x carries the slope in that slot.
            const gc::Ad h = cell.h(gc::Ad::variable(xs, 0), gc::Ad::variable(zs, 1)).value();
            EXPECT_TRUE(contains(h.d[0], 2.0));
            EXPECT_TRUE(contains(h.d[1], 3.0));
        }
    }
}

namespace {

// Flat ground at height 0 under a one-pixel camera at height 10 above
// (ox, oz); the footprint is |x - ox| < 10·half.
struct FlatView {
    Grid grid{6, 6, [](auto, auto) { return 0.0; }};
    gc::SliceContext context(double ox, double oz, double half, double line, std::uint8_t axis = 0) const {
        return shadow_fixtures::context_of(grid.dem, 2, 2, line, {-1.0, 0.5, 0.0}, overhead_camera(ox, 10.0, oz, half),
                                           axis);
    }
};

}  // namespace

TEST(CameraDensity, RefusesAnInvalidCameraAndTerrainAtTheEyeHeight) {
    FlatView view;
    auto ctx = view.context(2.5, 2.3, 0.05, 2.5);
    ctx.camera.px = ctx.camera.width;
    auto bad = gc::camera_density(ctx, gc::Iv::point(2.6));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), gc::Uncertifiable::InvalidInput);

    Grid tall(3, 3, [](auto c, auto r) { return c == 1 && r == 1 ? 10.0 : 0.0; });
    auto at_eye = gc::camera_density(
        shadow_fixtures::context_of(tall.dem, 0, 0, 0.5, {-1.0, 0.5, 0.0}, overhead_camera(0.5, 10.0, 0.5, 0.05)),
        gc::Iv::point(0.6));
    ASSERT_FALSE(at_eye.ok());
    EXPECT_EQ(at_eye.error(), gc::Uncertifiable::Camera);
}

// The view ray to (2.6, 2.5) from (2.5, 10, 2.3) falls 10 while it runs 0.1
// along x. A cliff that drops faster than that along x, even in a cell far
// from the ray (here between columns 4 and 5), refuses the point: the
// certificate asks the one view direction to be steeper than every cell.
TEST(CameraDensity, AViewNotSteeperThanTheSlopeOfAnyCellIsRefusedAsCamera) {
    for (double drop : {-150.0, -50.0}) {
        Grid cliff(6, 6, [=](auto c, auto) { return c == 5 ? drop : 0.0; });
        auto d = gc::camera_density(shadow_fixtures::context_of(cliff.dem, 2, 2, 2.5, {-1.0, 0.5, 0.0},
                                                                overhead_camera(2.5, 10.0, 2.3, 0.05)),
                                    gc::Iv::point(2.6));
        if (drop < -100.0) {
            ASSERT_FALSE(d.ok()) << drop;
            EXPECT_EQ(d.error(), gc::Uncertifiable::Camera);
        } else {
            ASSERT_TRUE(d.ok()) << drop << ": " << gc::uncertifiable_name(d.error());
            EXPECT_TRUE(d->has_value());
        }
    }
}

TEST(CameraDensity, CentreRefusesAFarPointIsOutsideAndAnOffsetPointHasTheTentDensity) {
    FlatView view;
    // The point under the eye is the pixel centre: both offsets are zero.
    auto centre = gc::camera_density(view.context(2.5, 2.5, 0.05, 2.5), gc::Iv::point(2.5));
    ASSERT_FALSE(centre.ok());
    EXPECT_EQ(centre.error(), gc::Uncertifiable::Density);
    // One pixel spans 10·0.05·2 = 1 unit of ground: 0.7 units is 0.7 pixel.
    auto far = gc::camera_density(view.context(2.5, 2.3, 0.05, 2.5), gc::Iv::point(3.2));
    ASSERT_TRUE(far.ok());
    EXPECT_FALSE(far->has_value());
    // At x = 2.6, z = 2.5 with the eye above (2.5, 2.3): u = 0.1, v = 0.2,
    // weights 1.6 and 1.2, Jacobian 1.
    auto inside = gc::camera_density(view.context(2.5, 2.3, 0.05, 2.5), gc::Iv::point(2.6));
    ASSERT_TRUE(inside.ok());
    ASSERT_TRUE(inside->has_value());
    const gc::CameraDensity& d = **inside;
    EXPECT_NEAR(d.offset_x.lo, 0.1, 1e-12);
    EXPECT_NEAR(d.offset_y.lo, 0.2, 1e-12);
    EXPECT_NEAR(d.weight_x.lo, 1.6, 1e-12);
    EXPECT_NEAR(d.weight_y.lo, 1.2, 1e-12);
    EXPECT_NEAR(d.jacobian.lo, 1.0, 1e-12);
    EXPECT_NEAR(d.density.lo, 1.92, 1e-12);
    EXPECT_LE(d.density.lo, d.density.hi);
}

TEST(CameraDensity, TheJacobianIsTheSameOnBothAxisFamiliesAndMatchesFiniteDifferences) {
    // A sloped cell makes the projection's cross partials non-zero.
    Grid slope(4, 4, [](auto c, auto r) { return 0.3 * c + 0.2 * r + 0.1 * c * r; });
    const gc::Camera cam = overhead_camera(1.55, 12.0, 1.35, 0.05);
    // The same ground point (1.6, 1.4) on a slice along x and one along z.
    auto along_x = gc::camera_density(shadow_fixtures::context_of(slope.dem, 1, 1, 1.4, {-1, 1, 0}, cam, 0),
                                      gc::Iv::point(1.6));
    auto along_z = gc::camera_density(shadow_fixtures::context_of(slope.dem, 1, 1, 1.6, {-1, 1, 0}, cam, 1),
                                      gc::Iv::point(1.4));
    ASSERT_TRUE(along_x.ok() && along_x->has_value());
    ASSERT_TRUE(along_z.ok() && along_z->has_value());
    const gc::Iv jx = (*along_x)->jacobian, jz = (*along_z)->jacobian;
    EXPECT_GT(jx.lo, 0.0);
    EXPECT_TRUE(jx.lo <= jz.hi && jz.lo <= jx.hi) << jx.lo << " " << jz.lo;
    // Brute force: the finite-difference determinant of the projection of
    // the bilinear surface, in double.
    auto project = [&](double x, double z) {
        const double y = 0.3 * x + 0.2 * z + 0.1 * x * z;
        const double depth = 12.0 - y;
        return std::pair{(x - 1.55) / (2 * depth * 0.05), (z - 1.35) / (2 * depth * 0.05)};
    };
    const double h = 1e-6;
    auto [ux1, vx1] = project(1.6 + h, 1.4);
    auto [ux0, vx0] = project(1.6 - h, 1.4);
    auto [uz1, vz1] = project(1.6, 1.4 + h);
    auto [uz0, vz0] = project(1.6, 1.4 - h);
    const double det = ((ux1 - ux0) * (vz1 - vz0) - (uz1 - uz0) * (vx1 - vx0)) / (4 * h * h);
    EXPECT_NEAR(jx.lo, std::fabs(det), 1e-6);
}
