// Shadow-boundary candidates, first-hit classification and slice
// certification on small terrains, run on a 256 KiB stack.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/memory/ledger.hpp"
#include "foundation/memory/registry.hpp"
#include "trace/geometry_cert/first_hit.hpp"
#include "shadow_fixtures.hpp"

namespace gc = qv::trace::geometry_cert;
namespace memory = qv::foundation::memory;
using shadow_fixtures::contains;
using shadow_fixtures::context_of;
using shadow_fixtures::Grid;
using shadow_fixtures::on_small_stack;
using shadow_fixtures::overhead_camera;

using shadow_fixtures::kSunWest;

namespace {

std::uint64_t ledger_live_bytes() { return memory::AllocationLedger::global().totals().live_host_visible_bytes; }

}  // namespace

TEST(ShadowCandidates, AFlatDemUnderASunAboveTheHorizonHasNone) {
    on_small_stack([] {
        Grid grid(5, 4, shadow_fixtures::flat_ground);
        for (std::uint64_t col = 0; col < 4; ++col) {
            auto found = gc::enumerate_candidates(context_of(grid.dem, col, 1, 1.5, {-0.3, 0.8, 0.2}, shadow_fixtures::step_camera()));
            ASSERT_TRUE(found.ok()) << gc::uncertifiable_name(found.error());
            EXPECT_EQ(found->size(), 0u);
        }
    });
}

TEST(ShadowCandidates, AParallelRayCrossesNoLineOffItOrOnIt) {
    Grid grid(5, 4, shadow_fixtures::flat_ground);
    const auto ctx = context_of(grid.dem, 1, 1, 1.5, {0.0, 0.5, -1.0}, shadow_fixtures::step_camera());
    const gc::Cell receiver = grid.dem.cell(1, 1).value();
    const gc::CellPair pair{&ctx, receiver, receiver};
    // Lines x = 3 and x = 0 are away from the segment [1, 2].
    for (double line : {3.0, 0.0}) {
        auto none = gc::isolate_edge(pair, gc::Kind{gc::EventTag::CrossX, gc::Iv::point(line)}, gc::Iv{1.0, 2.0});
        ASSERT_TRUE(none.ok());
        EXPECT_EQ(none->size(), 0u);
        EXPECT_EQ(none->label(), "inverse-cert-edge-roots");
    }
    // x = 2 is the segment's end, where the ray runs along the line: still
    // no crossing, so a sun exactly along a grid axis certifies.
    auto on = gc::isolate_edge(pair, gc::Kind{gc::EventTag::CrossX, gc::Iv::point(2.0)}, gc::Iv{1.0, 2.0});
    ASSERT_TRUE(on.ok()) << gc::uncertifiable_name(on.error());
    EXPECT_EQ(on->size(), 0u);
    auto wrong = gc::isolate_edge(pair, gc::Kind{gc::EventTag::StartGap, {}}, gc::Iv{1.0, 2.0});
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error(), gc::Uncertifiable::InvalidInput);
    auto tangency = gc::scalar_event(pair, gc::Kind{gc::EventTag::Tangency, {}}, gc::Iv{1.0, 2.0});
    ASSERT_FALSE(tangency.ok());
    EXPECT_EQ(tangency.error(), gc::Uncertifiable::InvalidInput);
}

TEST(ShadowCandidates, TwoAdjacentDoublesThatStillNeedASplitRefuse) {
    Grid grid(5, 4, shadow_fixtures::flat_ground);
    const auto ctx = context_of(grid.dem, 1, 1, 1.5, {0.0, 0.5, -1.0}, shadow_fixtures::step_camera());
    const gc::Cell receiver = grid.dem.cell(1, 1).value();
    const gc::CellPair pair{&ctx, receiver, receiver};
    // The start crosses x = 1.25 exactly at s = 1.25, so neither end sign of
    // [1.25, next_up(1.25)] is certain and no midpoint lies strictly inside.
    const gc::Iv tiny{1.25, gc::next_up(1.25)};
    auto roots = gc::isolate_1d(pair, gc::Kind{gc::EventTag::StartCrossX, gc::Iv::point(1.25)}, tiny);
    ASSERT_FALSE(roots.ok());
    EXPECT_EQ(roots.error(), gc::Uncertifiable::UnresolvedRoot);
    // The same line over the whole segment is one contracted root.
    auto wide = gc::isolate_1d(pair, gc::Kind{gc::EventTag::StartCrossX, gc::Iv::point(1.25)}, gc::Iv{1.0, 2.0});
    ASSERT_TRUE(wide.ok());
    ASSERT_EQ(wide->size(), 1u);
    EXPECT_TRUE(contains((*wide)[0], 1.25));
    EXPECT_LT((*wide)[0].hi - (*wide)[0].lo, 1e-12);
}

TEST(ShadowCandidates, ATangencyOnTheOccluderBorderIsCoincident) {
    Grid grid(5, 4, shadow_fixtures::flat_ground);
    const auto ctx = context_of(grid.dem, 1, 1, 1.5, kSunWest, shadow_fixtures::step_camera());
    const gc::Cell occluder = grid.dem.cell(0, 1).value();
    // The ray from (1.5, ., 1.5) with t = 0.5 reaches x = 1.0: the far x
    // line of the occluder (0, 1).
    gc::Raw raw{gc::Kind{gc::EventTag::Tangency, {}}, gc::Iv::point(1.5), gc::Iv::point(0.5), occluder, 0};
    auto on_border = gc::root_in_cell(raw, ctx);
    ASSERT_FALSE(on_border.ok());
    EXPECT_EQ(on_border.error(), gc::Uncertifiable::CoincidentEvent);
    raw.t = gc::Iv::point(0.8);  // x = 0.7: strictly inside
    EXPECT_TRUE(gc::root_in_cell(raw, ctx).value());
    raw.t = gc::Iv::point(2.0);  // x = -0.5: outside
    EXPECT_FALSE(gc::root_in_cell(raw, ctx).value());
    raw.t = gc::Iv{0.0005, 0.002};  // straddles t_min
    auto straddle = gc::root_in_cell(raw, ctx);
    ASSERT_FALSE(straddle.ok());
    EXPECT_EQ(straddle.error(), gc::Uncertifiable::UnresolvedRoot);
}

TEST(ShadowCandidates, ALoweredBudgetRefusesWithMemoryAndReleasesEveryList) {
    on_small_stack([] {
        Grid grid(8, 4, shadow_fixtures::step_ground);
        const auto ctx = context_of(grid.dem, 5, 1, 1.5, kSunWest, shadow_fixtures::step_camera());
        const std::uint64_t before = ledger_live_bytes();
        {
            auto hog = memory::tracked_host_allocation(memory::kHostVisibleLimitBytes - before - 8, "test.budget_hog");
            ASSERT_TRUE(hog.ok());
            const std::uint64_t hogged = ledger_live_bytes();
            auto found = gc::enumerate_candidates(ctx);
            ASSERT_FALSE(found.ok());
            EXPECT_EQ(found.error(), gc::Uncertifiable::Memory);
            auto slice = gc::certify_scene_slice(shadow_fixtures::slice_of(grid.dem, 1.5, kSunWest, shadow_fixtures::step_camera()));
            ASSERT_FALSE(slice.ok());
            EXPECT_EQ(slice.error(), gc::Uncertifiable::Memory);
            // Nothing of the refused calls stays booked.
            EXPECT_EQ(ledger_live_bytes(), hogged);
        }
        EXPECT_EQ(ledger_live_bytes(), before);
        // With the budget back the same slice certifies.
        EXPECT_TRUE(gc::certify_scene_slice(shadow_fixtures::slice_of(grid.dem, 1.5, kSunWest, shadow_fixtures::step_camera())).ok());
    });
}

TEST(FirstHit, FlatGroundIsClearAndBehindAStepIsBlocked) {
    on_small_stack([] {
        Grid level(5, 4, shadow_fixtures::flat_ground);
        for (double p : {1.1, 1.5, 1.9})
            EXPECT_FALSE(gc::classify_first_hit(context_of(level.dem, 1, 1, 1.5, {0.3, 0.7, -0.2}, shadow_fixtures::step_camera()), p)
                             .value());
        Grid grid(8, 4, shadow_fixtures::step_ground);
        const auto ctx = context_of(grid.dem, 5, 1, 1.5, kSunWest, shadow_fixtures::step_camera());
        // The crest (x = 2, height 2) casts its shadow to x = 5.998.
        EXPECT_TRUE(gc::classify_first_hit(ctx, 5.9).value());
        EXPECT_FALSE(gc::classify_first_hit(ctx, 5.999).value());
    });
}

TEST(FirstHit, BehindARidgeWhoseCrestLiesInsideACellIsBlocked) {
    on_small_stack([] {
        // The middle cell rises to 2 at two opposite corners: along the
        // diagonal its height is 8w(1 - w), a crest of 2 at its centre.
        Grid grid(4, 4, [](auto c, auto r) { return (c == 2 && r == 1) || (c == 1 && r == 2) ? 4.0 : 0.0; });
        const std::array<double, 3> sun{-1.0, 0.4, -1.0};
        // A receiver at (2.7, ., 2.5) on the slice z = 2.5; the ray heads to
        // the middle cell's centre (1.5, 1.5) along (-1, -1).
        const auto ctx = context_of(grid.dem, 2, 2, 2.5, sun, shadow_fixtures::step_camera());
        // Brute force in double: the ray's height minus the bilinear surface
        // of the middle cell, sampled densely, goes negative.
        auto bilinear = [](double x, double z) {
            const double u = x - 1.0, v = z - 1.0;
            return 4.0 * u * (1 - v) + 4.0 * (1 - u) * v;
        };
        double lowest = 1e9;
        for (int i = 0; i <= 10000; ++i) {
            const double t = 0.2 + 1.6 * i / 10000.0;
            const double x = 2.7 - t, z = 2.5 - t;
            if (x < 1 || x > 2 || z < 1 || z > 2) continue;
            lowest = std::min(lowest, 0.001 + 0.4 * t - bilinear(x, z));
        }
        ASSERT_LT(lowest, -0.5);
        EXPECT_TRUE(gc::classify_first_hit(ctx, 2.7).value());
    });
}

TEST(FirstHit, SlabRulesForParallelRaysAndGrazingEntries) {
    // Parallel to the slab: strictly inside gives the whole range, touching
    // a line refuses, strictly outside gives nothing.
    auto inside = gc::axis_span(gc::Iv{1.2, 1.3}, gc::Iv::point(1.0), gc::Iv::point(2.0), 0.0, 0.001, 1e30);
    ASSERT_TRUE(inside.ok() && inside->has_value());
    EXPECT_EQ((*inside)->entry.lo, 0.001);
    EXPECT_EQ((*inside)->exit.hi, 1e30);
    auto touching = gc::axis_span(gc::Iv{0.9, 1.0}, gc::Iv::point(1.0), gc::Iv::point(2.0), 0.0, 0.001, 1e30);
    ASSERT_FALSE(touching.ok());
    EXPECT_EQ(touching.error(), gc::Uncertifiable::FirstHit);
    auto outside = gc::axis_span(gc::Iv{2.5, 2.6}, gc::Iv::point(1.0), gc::Iv::point(2.0), 0.0, 0.001, 1e30);
    ASSERT_TRUE(outside.ok());
    EXPECT_FALSE(outside->has_value());
    // Negative direction: entry at the far line.
    auto back = gc::axis_span(gc::Iv::point(3.0), gc::Iv::point(1.0), gc::Iv::point(2.0), -0.5, 0.001, 1e30);
    ASSERT_TRUE(back.ok() && back->has_value());
    EXPECT_TRUE(contains((*back)->entry, 2.0));
    EXPECT_TRUE(contains((*back)->exit, 4.0));

    on_small_stack([] {
        // With the sun along z exactly (wx = 0) a slice point on the line
        // x = 2 makes the ray's x touch the slab lines of two cells.
        Grid grid(5, 4, shadow_fixtures::flat_ground);
        const auto ctx = context_of(grid.dem, 1, 1, 1.5, {0.0, 0.5, -1.0}, shadow_fixtures::step_camera());
        auto on_line = gc::classify_first_hit(ctx, 2.0);
        ASSERT_FALSE(on_line.ok());
        EXPECT_EQ(on_line.error(), gc::Uncertifiable::FirstHit);
        EXPECT_FALSE(gc::classify_first_hit(ctx, 1.5).value());
        // A ray that enters a cell exactly at its surface height: the step's
        // crest line is reached at gap zero from x = 5.998.
        Grid steps(8, 4, shadow_fixtures::step_ground);
        const auto grazing = context_of(steps.dem, 5, 1, 1.5, kSunWest, shadow_fixtures::step_camera());
        auto graze = gc::classify_first_hit(grazing, 5.998);
        ASSERT_FALSE(graze.ok());
        EXPECT_EQ(graze.error(), gc::Uncertifiable::FirstHit);
    });
}

TEST(FirstHit, AOneCellDemRunsTheCellLoopOnce) {
    Grid grid(2, 2, [](auto c, auto) { return 0.5 * c; });
    const auto ctx = context_of(grid.dem, 0, 0, 0.5, {-1.0, 2.0, 0.0}, shadow_fixtures::step_camera());
    EXPECT_FALSE(gc::classify_first_hit(ctx, 0.5).value());
    // A sun uphill and lower than the slope: the ray starts above its own
    // cell and dives under it.
    const auto low = context_of(grid.dem, 0, 0, 0.5, {1.0, 0.2, 0.0}, shadow_fixtures::step_camera());
    EXPECT_TRUE(gc::classify_first_hit(low, 0.5).value());
}

TEST(ShadowCandidates, ARayStartOnTheSurfaceIsAStartGapAtTheStartParameter) {
    on_small_stack([] {
        // A twisted cell whose z slope grows from 0.5 to 1.5 along x: with a
        // sun (0.1, 0.5, 2) the ray start dips under the cell's own surface
        // where the slope passes about 0.98.
        Grid grid(2, 2, [](auto c, auto r) { return c == 0 ? (r == 0 ? 0.0 : 0.5) : (r == 0 ? 0.0 : 1.5); });
        const auto ctx = context_of(grid.dem, 0, 0, 0.5, {0.1, 0.5, 2.0}, shadow_fixtures::step_camera());
        auto found = gc::enumerate_candidates(ctx);
        ASSERT_TRUE(found.ok()) << gc::uncertifiable_name(found.error());
        int starts = 0;
        for (std::size_t i = 0; i < found->size(); ++i) {
            const gc::Raw r = (*found)[i];
            if (r.kind.tag != gc::EventTag::StartGap) continue;
            ++starts;
            EXPECT_EQ(r.t.lo, 0.001);
            EXPECT_EQ(r.t.hi, 0.001);
            EXPECT_EQ(r.site, std::uint8_t(gc::Site::StartOnSurface));
            // Brute force in double: the start's height above the bilinear
            // surface changes sign across the root.
            auto start_gap = [](double s) {
                const double u = s, v = 0.5;
                const double hx = v, hz = 0.5 + u;
                const double n = std::sqrt(1 + hx * hx + hz * hz);
                const double h = 0.5 * v + u * v;
                const double ox = u - 0.001 * hx / n, oy = h + 0.001 / n, oz = v - 0.001 * hz / n;
                const double x = ox + 0.001 * 0.1, y = oy + 0.001 * 0.5, z = oz + 0.001 * 2.0;
                return y - (0.5 * z + x * z);
            };
            EXPECT_LT(start_gap(r.s.lo - 1e-6) * start_gap(r.s.hi + 1e-6), 0.0);
        }
        EXPECT_EQ(starts, 1);
    });
}

TEST(ShadowCandidates, TheTangencySearchIsSkippedWhenTheTerrainIsBelowEveryOrigin) {
    on_small_stack([] {
        // A raised flat cell (1, 1): from it every ray starts above the whole
        // grid; from its neighbour (0, 1) the raised corners are above.
        Grid grid(4, 4, [](auto c, auto r) { return (c == 1 || c == 2) && (r == 1 || r == 2) ? 1.0 : 0.0; });
        auto smooth_queue_used = [&](std::uint64_t col) {
            memory::begin_ledger_capture();
            auto found = gc::enumerate_candidates(context_of(grid.dem, col, 1, 1.5, kSunWest, shadow_fixtures::step_camera()));
            const auto report = memory::finish_ledger_capture();
            EXPECT_TRUE(found.ok());
            EXPECT_TRUE(report.peak_bytes_per_label.count("inverse-cert-scalar-queue"));
            return report.peak_bytes_per_label.count("inverse-cert-smooth-queue") != 0;
        };
        EXPECT_FALSE(smooth_queue_used(1));
        EXPECT_TRUE(smooth_queue_used(0));
    });
}
