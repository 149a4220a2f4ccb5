// Slice certification: input checks, the camera pre-check, and the event of
// a step's shadow boundary.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "shadow_fixtures.hpp"

namespace gc = qv::trace::geometry_cert;
using shadow_fixtures::contains;
using shadow_fixtures::Grid;
using shadow_fixtures::on_small_stack;
using shadow_fixtures::overhead_camera;
using shadow_fixtures::slice_of;

using shadow_fixtures::kSunWest;
using shadow_fixtures::step_camera;

TEST(SceneSlice, InputsOutsideTheCertifiedContractAreRefused) {
    Grid grid(8, 4, shadow_fixtures::step_ground);
    struct Case {
        const char* name;
        void (*edit)(gc::SceneSlice&);
        gc::Uncertifiable kind;
    } cases[] = {
        {"line on a grid line", [](gc::SceneSlice& s) { s.line_coord = 1.0; }, gc::Uncertifiable::CoincidentEvent},
        {"line a rounding away from a grid line", [](gc::SceneSlice& s) { s.line_coord = gc::next_up(2.0); },
         gc::Uncertifiable::CoincidentEvent},
        {"line on the first grid line", [](gc::SceneSlice& s) { s.line_coord = 0.0; }, gc::Uncertifiable::InvalidInput},
        {"line on the last grid line", [](gc::SceneSlice& s) { s.line_coord = 3.0; }, gc::Uncertifiable::InvalidInput},
        {"line beyond the grid", [](gc::SceneSlice& s) { s.line_coord = 3.5; }, gc::Uncertifiable::InvalidInput},
        {"line not finite", [](gc::SceneSlice& s) { s.line_coord = NAN; }, gc::Uncertifiable::InvalidInput},
        {"sun on the horizon", [](gc::SceneSlice& s) { s.sun_dir[1] = 0.0; }, gc::Uncertifiable::InvalidInput},
        {"sun below the horizon", [](gc::SceneSlice& s) { s.sun_dir[1] = -0.5; }, gc::Uncertifiable::InvalidInput},
        {"t_min 0.002", [](gc::SceneSlice& s) { s.t_min = 0.002; }, gc::Uncertifiable::InvalidInput},
        {"t_max 1e29", [](gc::SceneSlice& s) { s.t_max = 1e29; }, gc::Uncertifiable::InvalidInput},
        {"normal offset 0.0011", [](gc::SceneSlice& s) { s.normal_offset = 0.0011; }, gc::Uncertifiable::InvalidInput},
        {"reach beyond 1e30", [](gc::SceneSlice& s) { s.sun_dir[1] = 1e-31; }, gc::Uncertifiable::InvalidInput},
        {"zero spacing", [](gc::SceneSlice& s) { s.dem.dx = 0.0; }, gc::Uncertifiable::InvalidInput},
        {"short height view", [](gc::SceneSlice& s) { s.dem.heights = s.dem.heights.first(31); },
         gc::Uncertifiable::InvalidInput},
        {"single column", [](gc::SceneSlice& s) { s.dem.cols = 1; }, gc::Uncertifiable::InvalidInput},
        {"count overflow", [](gc::SceneSlice& s) { s.dem.cols = s.dem.rows = std::uint64_t{1} << 33; },
         gc::Uncertifiable::InvalidInput},
        {"extent overflow", [](gc::SceneSlice& s) { s.dem.dz = 1e308; }, gc::Uncertifiable::UnresolvedRoot},
    };
    for (const auto& c : cases) {
        gc::SceneSlice s = slice_of(grid.dem, 1.5, kSunWest, step_camera());
        c.edit(s);
        auto result = gc::certify_scene_slice(s);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error(), c.kind) << c.name << ": " << gc::uncertifiable_name(result.error());
    }
    Grid bad(3, 3, [](auto c, auto) { return c == 1 ? INFINITY : 0.0; });
    auto infinite = gc::certify_scene_slice(slice_of(bad.dem, 1.5, kSunWest, step_camera()));
    ASSERT_FALSE(infinite.ok());
    EXPECT_EQ(infinite.error(), gc::Uncertifiable::InvalidInput);
}

TEST(SceneSlice, ReceiversProjectingOutsideThePixelGiveAnEmptyList) {
    on_small_stack([] {
        Grid grid(8, 4, shadow_fixtures::step_ground);
        auto events = gc::certify_scene_slice(slice_of(grid.dem, 1.5, kSunWest, overhead_camera(100.0, 10.0, 1.7, 0.05)));
        ASSERT_TRUE(events.ok()) << gc::uncertifiable_name(events.error());
        EXPECT_EQ(events->size(), 0u);
        EXPECT_EQ(events->label(), "inverse-cert-scene-events");
    });
}

TEST(SceneSlice, TheStepsShadowBoundaryIsOneCertifiedEvent) {
    on_small_stack([] {
        Grid grid(8, 4, shadow_fixtures::step_ground);
        auto events = gc::certify_scene_slice(slice_of(grid.dem, 1.5, kSunWest, step_camera()));
        ASSERT_TRUE(events.ok()) << gc::uncertifiable_name(events.error());
        ASSERT_EQ(events->size(), 1u);
        const gc::CertifiedEvent e = (*events)[0];
        // The ray from (s, 0.001, 1.5) over the crest line x = 2, height 2.
        EXPECT_TRUE(contains(e.s, 2.0 + (2.0 - 0.001) / 0.5)) << e.s.lo << " " << e.s.hi;
        EXPECT_LT(e.s.hi - e.s.lo, 1e-12);
        EXPECT_EQ(e.site, std::uint8_t(gc::Site::InteriorXLine));
        EXPECT_EQ(e.col, 5u);
        EXPECT_EQ(e.row, 1u);
        EXPECT_TRUE(contains(e.point[1], 0.0));
        EXPECT_TRUE(contains(e.normal[1], 1.0));
        // Shadowed before, lit after: the boundary moves to larger s as the
        // sun's x component grows (towards 0) and as it climbs.
        EXPECT_GT(e.grad_weight[0].lo, 0.0);
        EXPECT_GT(e.grad_weight[1].lo, 0.0);
        // The crest has the same height along z: no rate for the z component.
        EXPECT_TRUE(contains(e.grad_weight[2], 0.0));
        EXPECT_LT(e.grad_weight[2].hi - e.grad_weight[2].lo, 1e-9);
        EXPECT_GT(e.density_record.density.lo, 0.0);
        EXPECT_TRUE(e.camera == step_camera());
        EXPECT_TRUE(gc::receiver_stays_in_cell(e, static_cast<float>(e.point[0].lo), 1.5f));
        // A slice along z never meets the boundary x = 5.998; with the
        // sun's z component exactly 0 its rays run along its cells' z lines
        // and cross none of them, so it certifies, with no event.
        const std::array<double, 3> sun{-1.0, 0.5, 0.25};
        auto parallel = gc::certify_scene_slice(slice_of(grid.dem, 5.5, kSunWest, step_camera(), 1));
        ASSERT_TRUE(parallel.ok()) << gc::uncertifiable_name(parallel.error());
        EXPECT_EQ(parallel->size(), 0u);
        // With the sun towards +z the rays from z above z* leave the grid over
        // its border z = 3 before the crest: from (5.5, 0.001, z) the ray
        // meets the ramp 2T - 5 on that border at T = 5.001 / 1.5.
        auto across = gc::certify_scene_slice(slice_of(grid.dem, 5.5, sun, step_camera(), 1));
        ASSERT_TRUE(across.ok()) << gc::uncertifiable_name(across.error());
        ASSERT_EQ(across->size(), 1u);
        const gc::CertifiedEvent border = (*across)[0];
        EXPECT_EQ(border.site, std::uint8_t(gc::Site::BorderZLine));
        EXPECT_TRUE(contains(border.s, 3.0 - 0.25 * (5.001 / 1.5))) << border.s.lo;
    });
}

TEST(SceneSlice, ReceiverOnTheDrawnPixelsCentreRefusesWhileItsCellPassesThePreCheck) {
    on_small_stack([] {
        Grid grid(8, 4, shadow_fixtures::step_ground);
        const double boundary = 2.0 + (2.0 - 0.001) / 0.5;
        // The eye above the boundary point: the event's offsets touch zero.
        gc::Camera centred = overhead_camera(boundary, 10.0, 1.5, 0.05);
        auto events = gc::certify_scene_slice(slice_of(grid.dem, 1.5, kSunWest, centred));
        ASSERT_FALSE(events.ok());
        EXPECT_EQ(events.error(), gc::Uncertifiable::Density);
        // The cell's whole segment around that centre only reaches the
        // footprint border, which the pre-check lets through.
        Grid level(8, 4, [](auto, auto) { return 0.0; });
        auto none = gc::certify_scene_slice(slice_of(level.dem, 1.5, kSunWest, centred));
        ASSERT_TRUE(none.ok()) << gc::uncertifiable_name(none.error());
        EXPECT_EQ(none->size(), 0u);
    });
}

namespace {

// A one-pixel camera at (ox, 10, 1.7) looking along x at the height of
// (target, 0, 1.7), so a point of the slice z = 1.5 lies off its centre.
gc::Camera oblique_camera(double ox, double target) {
    gc::Camera cam = overhead_camera(ox, 10.0, 1.7, 0.05);
    const double fx = target - ox, fy = -10.0, n = std::hypot(fx, fy);
    cam.forward = {fx / n, fy / n, 0.0};
    cam.right = {-fy / n, fx / n, 0.0};
    cam.up = {0.0, 0.0, -1.0};
    return cam;
}

}  // namespace

// The sun at elevation 0.45 puts the step's boundary inside cell 6, at
// x* = 2 + (2 - 0.001) / 0.45 = 6.442. Seen from ox, the view ray to x* falls
// 10 over x* - ox, and the ramp between columns 2 and 3 falls 2 per unit:
// the view is steeper than the ramp while x* - ox < 5. From 1.7 the ray to
// x* is (4.742 along x) but the ray to the cell's far edge x = 7 is not (5.3).
TEST(SceneSlice, AViewSteeperThanEverySlopeAtTheEventIsCertifiedAndAShallowerOneRefused) {
    on_small_stack([] {
        Grid grid(8, 4, shadow_fixtures::step_ground);
        const std::array<double, 3> sun{-1.0, 0.45, 0.0};
        const double boundary = 2.0 + (2.0 - 0.001) / 0.45;
        auto seen = gc::certify_scene_slice(slice_of(grid.dem, 1.5, sun, oblique_camera(1.7, boundary + 0.02)));
        ASSERT_TRUE(seen.ok()) << gc::uncertifiable_name(seen.error());
        ASSERT_EQ(seen->size(), 1u);
        const gc::CertifiedEvent e = (*seen)[0];
        EXPECT_TRUE(contains(e.s, boundary)) << e.s.lo;
        EXPECT_EQ(e.col, 6u);
        EXPECT_GT(e.density_record.density.lo, 0.0);
        // From 1.3 the ray to x* runs 5.142 along x: shallower than the ramp.
        auto shallow = gc::certify_scene_slice(slice_of(grid.dem, 1.5, sun, oblique_camera(1.3, boundary + 0.02)));
        ASSERT_FALSE(shallow.ok());
        EXPECT_EQ(shallow.error(), gc::Uncertifiable::Camera);
    });
}

TEST(SceneSlice, TheAxisFamilyRuleGivesAnExactTieToSlicesAlongX) {
    struct Case {
        gc::Iv along, across;
        std::uint8_t axis;
        std::optional<bool> keep;
    } cases[] = {
        {{1.0, 1.0}, {-1.0, -1.0}, 0, true},   // exactly 45 degrees
        {{1.0, 1.0}, {-1.0, -1.0}, 1, false},
        {{2.0, 2.1}, {0.5, 1.0}, 1, true},     // steeper than 45 degrees
        {{0.5, 1.0}, {2.0, 2.1}, 0, false},    // flatter
        {{0.9, 1.1}, {1.0, 1.0}, 0, std::nullopt},
        {{0.9, 1.1}, {1.0, 1.0}, 1, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(gc::in_axis_family(c.along, c.across, c.axis), c.keep) << int(c.axis);
}

TEST(SceneSlice, AReceiverRoundedOntoTheCellsFirstGridLineLeavesTheCell) {
    gc::CertifiedEvent e;
    e.x0 = {2.0, 2.0};
    e.x1 = {gc::next_down(3.0), gc::next_up(3.0)};
    e.z0 = {1.0, 1.0};
    e.z1 = {gc::next_down(2.0), gc::next_up(2.0)};
    e.point = {gc::Iv{2.0000001, 2.0000002}, gc::Iv{0.0, 0.0}, gc::Iv{1.5, 1.5}};
    EXPECT_TRUE(gc::receiver_stays_in_cell(e, 2.25f, 1.5f));
    // 2.0000001 rounds to the f32 2.0, the cell's first x line.
    EXPECT_FALSE(gc::receiver_stays_in_cell(e, static_cast<float>(2.0000001), 1.5f));
    EXPECT_FALSE(gc::receiver_stays_in_cell(e, 2.25f, 2.0f));
    EXPECT_FALSE(gc::receiver_stays_in_cell(e, NAN, 1.5f));
}

TEST(SceneSlice, TwoBoundariesAtOneSlicePositionAreCoincident) {
    on_small_stack([] {
        // Crests of 2 at x = 2 and of 1 at x = 4 lie on one sun ray of slope
        // 0.5: both cast their boundary to x = 5.998.
        Grid grid(8, 4, [](auto c, auto) { return c == 2 ? 2.0 : c == 4 ? 1.0 : 0.0; });
        const gc::Camera cam = overhead_camera(5.9, 40.0, 1.7, 0.0125);
        auto events = gc::certify_scene_slice(slice_of(grid.dem, 1.5, kSunWest, cam));
        ASSERT_FALSE(events.ok());
        EXPECT_EQ(events.error(), gc::Uncertifiable::CoincidentEvent);
        // Lowering the nearer crest separates the two: only the far crest's
        // boundary remains a visibility change.
        Grid apart(8, 4, [](auto c, auto) { return c == 2 ? 2.0 : c == 4 ? 0.5 : 0.0; });
        auto one = gc::certify_scene_slice(slice_of(apart.dem, 1.5, kSunWest, cam));
        ASSERT_TRUE(one.ok()) << gc::uncertifiable_name(one.error());
        ASSERT_EQ(one->size(), 1u);
        EXPECT_TRUE(contains((*one)[0].s, 5.998));
    });
}

TEST(SceneSlice, HostileSlicesRefuseOrCertifyAndAlwaysEnd) {
    on_small_stack([] {
        // Seeded slices with extreme heights, spacings, sun and camera
        // values: every call ends with a list or a refusal, every listed
        // event is finite, ordered and separated.
        std::uint64_t state = 0x9e3779b97f4a7c15ull;
        auto next = [&] {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            return state;
        };
        const double extremes[] = {0.0, -0.0, 1e-300, -1e-300, 1e300, -1e300, 1.0, -1.0, 0.5, 3.0, 1e-8, 7.25};
        auto pick = [&] { return extremes[next() % std::size(extremes)]; };
        int refused = 0, certified = 0;
        for (int i = 0; i < 200; ++i) {
            const std::uint64_t cols = 2 + next() % 3, rows = 2 + next() % 3;
            std::vector<double> heights(cols * rows);
            for (double& h : heights) h = next() % 3 == 0 ? pick() : double(next() % 5) * 0.5;
            gc::Dem dem{heights, cols, rows, pick(), pick(), next() % 4 == 0 ? pick() : 1.0, next() % 4 == 0 ? pick() : 1.0};
            const std::array<double, 3> sun{pick(), next() % 2 ? pick() : 0.5, pick()};
            gc::Camera cam = overhead_camera(pick(), next() % 2 ? 1e3 : pick(), pick(), next() % 2 ? 0.05 : pick());
            gc::SceneSlice s = slice_of(dem, 0.5 + double(next() % 3), sun, cam, std::uint8_t(next() % 2));
            auto result = gc::certify_scene_slice(s);
            if (!result.ok()) {
                ++refused;
                continue;
            }
            ++certified;
            for (std::size_t k = 0; k < result->size(); ++k) {
                const gc::CertifiedEvent e = (*result)[k];
                EXPECT_TRUE(std::isfinite(e.s.lo) && std::isfinite(e.s.hi) && e.s.lo <= e.s.hi);
                if (k > 0) {
                    EXPECT_LT((*result)[k - 1].s.hi, e.s.lo);
                }
            }
        }
        EXPECT_GT(refused, 0);
        EXPECT_GT(certified, 0);
    });
}
