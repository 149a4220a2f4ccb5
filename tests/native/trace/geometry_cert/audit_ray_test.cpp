// Visibility of audited rays over the DEM: which cells a ray visits, how a
// touching or buried ray ends, and that neighbouring cells leave no gap in
// the parameter range between them.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "trace/geometry_cert/audit_ray.hpp"

namespace gc = qv::trace::geometry_cert;

namespace {

// A unit-spaced grid at the origin: grid line k lies exactly at x = k.
struct AuditRayGrid {
    std::vector<float> heights;
    gc::AuditContext ctx;

    AuditRayGrid(std::uint32_t w, std::uint32_t h, float level = 0.0f) : heights(std::size_t{w} * h, level) {
        ctx.width = w;
        ctx.height = h;
        ctx.spacing_x = 1.0f;
        ctx.spacing_z = 1.0f;
        ctx.exaggeration = 1.0f;
        ctx.heights = heights;
    }
    void set(std::uint32_t col, std::uint32_t row, float v) { heights[std::size_t{row} * ctx.width + col] = v; }
};

gc::AuditRay audit_ray_of(float ox, float oy, float oz, float dx, float dy, float dz) {
    return {{ox, oy, oz}, {dx, dy, dz}};
}

}  // namespace

// Texel column 3 is a wall of height 5; cells 2 and 3 rise to it, every
// other cell is flat at 0. A horizontal ray at height 1 along z, kept inside
// row 1 by its parameter range.
TEST(AuditRayClassification, ARayWithZeroDirectionXVisitsOnlyTheColumnsContainingItsOrigin) {
    AuditRayGrid g(8, 8);
    for (std::uint32_t r = 0; r < 8; ++r) g.set(3, r, 5.0f);
    struct Case {
        float x;
        std::optional<gc::AuditCellId> skip;
        gc::RayVerdict expected;
    };
    const Case cases[] = {
        {1.5f, std::nullopt, gc::RayVerdict::Clear},  // cell 1 only; cell 2 would block
        {4.5f, std::nullopt, gc::RayVerdict::Clear},  // cell 4 only; cell 3 would block
        {2.5f, std::nullopt, gc::RayVerdict::Blocked},
        // On the shared line x = 3 both neighbours are visited: skipping
        // either one still leaves the other to block the ray.
        {3.0f, gc::AuditCellId{2, 1}, gc::RayVerdict::Blocked},
        {3.0f, gc::AuditCellId{3, 1}, gc::RayVerdict::Blocked},
        {2.5f, gc::AuditCellId{2, 1}, gc::RayVerdict::Clear},
    };
    for (const Case& c : cases) {
        auto v = gc::classify_audit_ray(g.ctx, audit_ray_of(c.x, 1.0f, 1.25f, 0.0f, 0.0f, 1.0f), c.skip, 0.0, 0.5);
        ASSERT_TRUE(v.ok()) << c.x;
        EXPECT_EQ(v.value(), c.expected) << c.x;
    }
}

TEST(AuditRayClassification, ASegmentTouchingTheSurfaceAtASampledPointEndsUnresolved) {
    // One cell with h11 = -4: the surface is -4uv; along the diagonal from
    // height 0.25 with slope -2 the gap is (2s - 0.5)^2, zero exactly at the
    // midpoint s = 0.25 of [0, 0.5] and positive everywhere else.
    AuditRayGrid g(2, 2);
    g.set(1, 1, -4.0f);
    const auto touching = audit_ray_of(0.0f, 0.25f, 0.0f, 1.0f, -2.0f, 1.0f);
    auto gap = gc::audit_cell_gap(g.ctx, touching, 0, 0, gc::Iv::point(0.25));
    ASSERT_TRUE(gap.ok());
    EXPECT_LE(gap.value().lo, 0.0);
    EXPECT_GE(gap.value().hi, 0.0);
    auto v = gc::classify_cell_segment(g.ctx, touching, 0, 0, 0.0, 0.5);
    ASSERT_FALSE(v.ok());
    EXPECT_EQ(v.error(), gc::Uncertifiable::UnresolvedRoot);
    // The same ray a little higher clears the surface and is proven clear.
    auto above = gc::classify_cell_segment(g.ctx, audit_ray_of(0.0f, 0.3f, 0.0f, 1.0f, -2.0f, 1.0f), 0, 0, 0.0, 0.5);
    ASSERT_TRUE(above.ok());
    EXPECT_EQ(above.value(), gc::RayVerdict::Clear);
    // A ray ending exactly on the ground is unresolved too.
    AuditRayGrid flat(2, 2);
    auto ending = gc::classify_cell_segment(flat.ctx, audit_ray_of(0.0f, 0.5f, 0.0f, 1.0f, -1.0f, 0.0f), 0, 0, 0.0, 0.5);
    ASSERT_FALSE(ending.ok());
    EXPECT_EQ(ending.error(), gc::Uncertifiable::UnresolvedRoot);
}

TEST(AuditRayClassification, ARayStartingBelowTheSurfaceIsBlockedAtOnce) {
    AuditRayGrid g(4, 4, 5.0f);
    const auto buried = audit_ray_of(0.5f, 1.0f, 0.5f, 1.0f, 0.5f, 1.0f);  // rises, but starts 4 below
    auto gap = gc::audit_cell_gap(g.ctx, buried, 0, 0, gc::Iv::point(0.0));
    ASSERT_TRUE(gap.ok());
    EXPECT_LT(gap.value().hi, 0.0);
    auto seg = gc::classify_cell_segment(g.ctx, buried, 0, 0, 0.0, 0.5);
    ASSERT_TRUE(seg.ok());
    EXPECT_EQ(seg.value(), gc::RayVerdict::Blocked);
    auto whole = gc::classify_audit_ray(g.ctx, buried, std::nullopt, 0.0, 1e30);
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(whole.value(), gc::RayVerdict::Blocked);
}

TEST(AuditRayClassification, ATwoByTwoGridHasOneCellAndSkippingItLeavesTheRayClear) {
    AuditRayGrid g(2, 2, 5.0f);
    const auto buried = audit_ray_of(0.5f, 1.0f, 0.5f, 1.0f, 0.0f, 0.0f);
    auto blocked = gc::classify_audit_ray(g.ctx, buried, std::nullopt, 0.0, 1e30);
    ASSERT_TRUE(blocked.ok());
    EXPECT_EQ(blocked.value(), gc::RayVerdict::Blocked);
    auto skipped = gc::classify_audit_ray(g.ctx, buried, gc::AuditCellId{0, 0}, 0.0, 1e30);
    ASSERT_TRUE(skipped.ok());
    EXPECT_EQ(skipped.value(), gc::RayVerdict::Clear);
    // Fewer than two texels on an axis: no cells at all.
    AuditRayGrid line(2, 1, 5.0f);
    auto none = gc::classify_audit_ray(line.ctx, buried, std::nullopt, 0.0, 1e30);
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none.value(), gc::RayVerdict::Clear);
}

TEST(AuditRayClassification, NeighbouringCellsGiveSegmentsWithTheSameEndpoint) {
    AuditRayGrid g(8, 8);
    g.ctx.origin_x = -3.3f;
    g.ctx.origin_z = 1.7f;
    g.ctx.spacing_x = 0.37f;
    g.ctx.spacing_z = 0.61f;
    const auto oblique = audit_ray_of(-3.1f, 2.0f, 1.9f, 0.3f, -0.01f, 0.2f);
    std::vector<gc::ParamSpan> segments;
    for (std::uint64_t row = 0; row + 1 < 8; ++row)
        for (std::uint64_t col = 0; col + 1 < 8; ++col)
            if (auto s = gc::audit_ray_cell_segment(g.ctx, oblique, col, row, 0.0, 1e30)) segments.push_back(*s);
    ASSERT_GE(segments.size(), 6u);
    std::sort(segments.begin(), segments.end(), [](auto a, auto b) { return a.lo < b.lo; });
    EXPECT_EQ(segments.front().lo, 0.0);
    for (std::size_t i = 1; i < segments.size(); ++i) {
        EXPECT_EQ(segments[i].lo, segments[i - 1].hi) << i;
    }
    auto v = gc::classify_audit_ray(g.ctx, oblique, std::nullopt, 0.0, 1e30);
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(v.value(), gc::RayVerdict::Clear);
}

TEST(AuditRayClassification, RayCellSpanClipsBothAxesAndRefusesAParallelRayOutsideTheSlab) {
    const gc::AuditCellBounds cell{1.0, 2.0, 3.0, 4.0};
    auto s = gc::ray_cell_span(cell, 0.0, 3.5, 1.0, 0.0, 0.0, 10.0);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->lo, 1.0);
    EXPECT_EQ(s->hi, 2.0);
    EXPECT_FALSE(gc::ray_cell_span(cell, 0.0, 4.5, 1.0, 0.0, 0.0, 10.0).has_value());
    EXPECT_FALSE(gc::ray_cell_span(cell, 0.0, 3.5, 1.0, 0.0, 0.0, 0.5).has_value());
    auto diag = gc::ray_cell_span(cell, 0.0, 2.0, 1.0, 1.0, 0.0, 10.0);
    ASSERT_TRUE(diag.has_value());
    EXPECT_EQ(diag->lo, 1.0);
    EXPECT_EQ(diag->hi, 2.0);
}

TEST(AuditRayClassification, CellBoundsAndHeightsFollowTheKernelsF32Arithmetic) {
    AuditRayGrid g(4, 4);
    g.ctx.origin_x = 0.1f;
    g.ctx.spacing_x = 0.3f;
    g.ctx.exaggeration = 3.0f;
    g.set(1, 0, 0.1f);
    const auto b = gc::audit_cell_bounds(g.ctx, 1, 0);
    EXPECT_EQ(b.x0, static_cast<double>(1.0f * 0.3f + 0.1f));
    EXPECT_EQ(b.x1, static_cast<double>(2.0f * 0.3f + 0.1f));
    auto h = gc::audit_cell_heights(g.ctx, 0, 0);
    ASSERT_TRUE(h.ok());
    const double exact = static_cast<double>(0.1f) * 3.0;
    EXPECT_LE(h.value()[1].lo, exact);
    EXPECT_GE(h.value()[1].hi, exact);
    EXPECT_LE(h.value()[1].lo, static_cast<double>(0.1f * 3.0f));
    EXPECT_GE(h.value()[1].hi, static_cast<double>(0.1f * 3.0f));
    EXPECT_EQ(h.value()[0].lo, 0.0);
    EXPECT_FALSE(gc::audit_cell_heights(g.ctx, 3, 0).ok());
}
