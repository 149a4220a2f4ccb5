#include "vector/overlay/driver/overlay.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "vector/overlay/model/debug_render.hpp"

namespace qv::vector::overlay::driver {
namespace {

constexpr model::BooleanOp kAllOps[] = {model::BooleanOp::Union, model::BooleanOp::Intersection, model::BooleanOp::Difference,
                                 model::BooleanOp::SymmetricDifference};

model::Polygon box(double x0, double y0, double x1, double y1) {
    return model::Polygon{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}}, {}};
}

std::string rendered(std::vector<model::Polygon> polygons) { return model::debug_render(model::MultiPolygon{std::move(polygons)}); }

// The result's geometry, or the error text, as one comparable string.
std::string outcome_text(const std::vector<model::Polygon>& a, const std::vector<model::Polygon>& b, model::BooleanOp op) {
    const auto got = overlay(a, b, op);
    return got.ok() ? model::debug_render(got->geometry) : "error: " + got.error().message;
}

TEST(Overlay, EmptyOperandsGiveNothingOnTheFinestDefaultGrid) {
    for (const model::BooleanOp op : kAllOps) {
        const auto got = overlay({}, {}, op);
        ASSERT_TRUE(got.ok()) << model::debug_render(op);
        EXPECT_TRUE(got->geometry.polygons.empty());
        EXPECT_EQ(got->max_snap_motion, 0.0);
        EXPECT_EQ(got->snap_step, 0x1p-50);
        EXPECT_EQ(got->snap_motion_bound, 0.7071067811865476 * 0x1p-50);
    }
}

TEST(Overlay, RefusesNonFiniteCoordinatesBeforeAnythingElse) {
    model::Polygon holed = box(0, 0, 4, 4);
    holed.holes.push_back({{1, 1}, {1, 2}, {std::numeric_limits<double>::quiet_NaN(), 2}, {1, 1}});
    // The left operand is invalid too, but the scan comes first.
    const std::vector<model::Polygon> bow_tie{model::Polygon{{{0, 0}, {2, 2}, {2, 0}, {0, 1}, {0, 0}}, {}}};
    for (const model::BooleanOp op : kAllOps)
        EXPECT_EQ(outcome_text(bow_tie, {holed}, op), "error: NaN or infinity coordinate rejected before polygon sweep");
    EXPECT_EQ(outcome_text({box(0, 0, 1, std::numeric_limits<double>::infinity())}, {}, model::BooleanOp::Union),
              "error: NaN or infinity coordinate rejected before polygon sweep");
}

TEST(Overlay, RefusesMagnitudesOutsideTheExactRange) {
    struct Case { const char* name; std::vector<model::Polygon> a; };
    const Case cases[] = {
        {"tiny", {box(0, 0, 0x1p-990, 0x1p-990)}},
        {"huge", {box(0, 0, 1e200, 1e200)}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome_text(c.a, {box(0, 0, 0x1p-990, 0x1p-990)}, model::BooleanOp::Union),
                  "error: coordinate magnitude outside the exact overlay range")
            << c.name;
}

TEST(Overlay, GridStepFollowsTheLargestMagnitude) {
    struct Case { double m; double step; };
    const Case cases[] = {{1.0, 0x1p-46}, {0.75, 0x1p-47}, {1000.0, 0x1p-37}};
    for (const Case& c : cases) {
        // Largest magnitude in the right operand; the left one is on the grid.
        const auto got = overlay(std::vector<model::Polygon>{box(0, 0, 0.5, 0.5)}, std::vector<model::Polygon>{box(0.25, 0.25, c.m, c.m)},
                                 model::BooleanOp::Union);
        ASSERT_TRUE(got.ok()) << c.m;
        EXPECT_EQ(got->snap_step, c.step) << c.m;
        EXPECT_EQ(got->snap_motion_bound, 0.7071067811865476 * c.step) << c.m;
        EXPECT_EQ(got->max_snap_motion, 0.0) << c.m;
    }
}

TEST(Overlay, ReportsTheLargestSnapMotion) {
    // M = 1: the grid is 2^-46, so 0.1 moves to the nearest multiple of it.
    const double x = 0.1;
    const double moved = std::fabs(std::nearbyint(x / 0x1p-46) * 0x1p-46 - x);
    const auto got = overlay(std::vector<model::Polygon>{box(0, 0, 1, 1)}, std::vector<model::Polygon>{box(x, x, 0.5, 0.5)},
                             model::BooleanOp::Intersection);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->max_snap_motion, std::hypot(moved, moved));
    EXPECT_LE(got->max_snap_motion, got->snap_motion_bound);
    EXPECT_GT(got->max_snap_motion, 0.0);
}

TEST(Overlay, RectangleRoadAnswers) {
    const model::Polygon unit = box(0, 0, 1, 1);
    const model::Polygon right = box(1, 0, 2, 1);
    struct Case { const char* name; std::vector<model::Polygon> a, b; model::BooleanOp op; std::vector<model::Polygon> want; };
    const Case cases[] = {
        // The cell decomposition keeps the corner where the cells met.
        {"union of squares sharing an edge", {unit}, {right}, model::BooleanOp::Union,
         {model::Polygon{{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {0, 1}, {0, 0}}, {}}}},
        {"intersection of squares sharing an edge", {unit}, {right}, model::BooleanOp::Intersection, {}},
        {"disjoint union: smaller min_x first", {box(5, 0, 6, 1)}, {unit}, model::BooleanOp::Union, {unit, box(5, 0, 6, 1)}},
        {"squares touching at a corner", {unit}, {box(1, 1, 2, 2)}, model::BooleanOp::Union, {unit, box(1, 1, 2, 2)}},
        {"intersection of overlapping rectangles", {box(0, 0, 2, 2)}, {box(1, -1, 3, 1)}, model::BooleanOp::Intersection,
         {box(1, 0, 2, 1)}},
        {"union with a rectangle inside", {box(0, 0, 4, 4)}, {box(1, 1, 2, 2)}, model::BooleanOp::Union, {box(0, 0, 4, 4)}},
        {"difference by a band through the middle", {box(0, 0, 3, 1)}, {box(1, -1, 2, 2)}, model::BooleanOp::Difference,
         {unit, box(2, 0, 3, 1)}},
        {"negative zeros come out as +0.0", {box(-0.0, -0.0, 1, 1)}, {box(-1e-30, 0.5, 2, 2)}, model::BooleanOp::Intersection,
         {box(0, 0.5, 1, 1)}},
        {"clockwise operands are rectangles too", {model::Polygon{{{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}}, {}}}, {right},
         model::BooleanOp::Intersection, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome_text(c.a, c.b, c.op), rendered(c.want)) << c.name;
}

TEST(Overlay, GeneralRoadAnswersAHoledSquareAndACornerSquare) {
    // A = [0, 4]^2 with the hole [1, 3]^2, B = [2, 5]^2: B covers a quarter
    // of the hole. Exteriors counter-clockwise and holes clockwise, each from
    // its leftmost (then lowest) vertex, polygons in the order of those
    // vertices; where the hole opens to the outside, one ring runs around it.
    model::Polygon holed = box(0, 0, 4, 4);
    holed.holes.push_back({{1, 1}, {1, 3}, {3, 3}, {3, 1}, {1, 1}});
    const std::vector<model::Polygon> a{holed};
    const std::vector<model::Polygon> b{box(2, 2, 5, 5)};
    const model::Ring notched_outline{{0, 0}, {4, 0}, {4, 2}, {3, 2}, {3, 1}, {1, 1}, {1, 3}, {2, 3}, {2, 4}, {0, 4}, {0, 0}};
    struct Case { model::BooleanOp op; std::vector<model::Polygon> want; };
    const Case cases[] = {
        {model::BooleanOp::Union,
         {model::Polygon{{{0, 0}, {4, 0}, {4, 2}, {5, 2}, {5, 5}, {2, 5}, {2, 4}, {0, 4}, {0, 0}},
                  {{{1, 1}, {1, 3}, {2, 3}, {2, 2}, {3, 2}, {3, 1}, {1, 1}}}}}},
        {model::BooleanOp::Intersection, {model::Polygon{{{2, 3}, {3, 3}, {3, 2}, {4, 2}, {4, 4}, {2, 4}, {2, 3}}, {}}}},
        {model::BooleanOp::Difference, {model::Polygon{notched_outline, {}}}},
        {model::BooleanOp::SymmetricDifference,
         {model::Polygon{notched_outline, {}}, box(2, 2, 3, 3),
          model::Polygon{{{2, 4}, {4, 4}, {4, 2}, {5, 2}, {5, 5}, {2, 5}, {2, 4}}, {}}}},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome_text(a, b, c.op), rendered(c.want)) << model::debug_render(c.op);
}

TEST(Overlay, InvalidOperandsAreRefusedOnTheGeneralRoad) {
    const std::vector<model::Polygon> bow_tie{model::Polygon{{{0, 0}, {2, 2}, {2, 0}, {0, 1}, {0, 0}}, {}}};
    const std::vector<model::Polygon> unit{box(0, 0, 1, 1)};
    // The message names the ring and where it crosses itself: (2/3, 2/3).
    EXPECT_EQ(outcome_text(bow_tie, unit, model::BooleanOp::Union),
              "error: invalid left polygonal input: polygon 0 exterior self-intersects at Point { x: "
              "0.6666666666666666, y: 0.6666666666666666 }");
    EXPECT_EQ(outcome_text(unit, bow_tie, model::BooleanOp::Intersection),
              "error: invalid right polygonal input: polygon 0 exterior self-intersects at Point { x: "
              "0.6666666666666666, y: 0.6666666666666666 }");
    // Several reasons are joined with "; ".
    const std::vector<model::Polygon> open_and_short{model::Polygon{{{0, 0}, {1, 0}, {1, 1}}, {}}};
    const auto got = overlay(unit, open_and_short, model::BooleanOp::Union);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message.rfind("invalid right polygonal input: polygon 0 exterior ", 0), 0u)
        << got.error().message;
}

TEST(Overlay, AnInvalidOperandThatSnapsToARectangleTakesTheRectangleRoad) {
    // An open ring is not valid as given; snapping closes it into a
    // rectangle, which the general road's input check never sees.
    const std::vector<model::Polygon> sloppy{model::Polygon{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {}}};
    EXPECT_EQ(outcome_text(sloppy, {box(0.5, 0.5, 2, 2)}, model::BooleanOp::Intersection), rendered({box(0.5, 0.5, 1, 1)}));
}

TEST(Overlay, ALoopThatSnapsOntoARectangleIsRefusedUnlessItsRingsAreKnownShaped) {
    // The last point, 2^-50 right of the corner on a grid of 2^-45, runs
    // back along the first edge: the ring crosses itself, and snapped it is
    // the unit square.
    const std::vector<model::Polygon> looped{model::Polygon{{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0x1p-50, 0}, {0, 0}}, {}}};
    const std::vector<model::Polygon> other{box(0.5, 0.5, 2, 2)};
    struct Case {
        const char* name;
        bool looped_left;
        KnownValid known;
        const char* prefix;  // of the error, or none for the rectangle road's answer
    };
    const Case cases[] = {
        {"left, unchecked", true, {}, "invalid left polygonal input: polygon 0 exterior self-intersects at "},
        {"right, unchecked", false, {}, "invalid right polygonal input: polygon 0 exterior self-intersects at "},
        {"left, rings shaped", true, {false, false, true, false}, nullptr},
        {"right, known valid", false, {false, true, false, false}, nullptr},
    };
    for (const Case& c : cases) {
        const auto& a = c.looped_left ? looped : other;
        const auto& b = c.looped_left ? other : looped;
        ASSERT_TRUE(takes_the_rectangle_road(a, b, 0x1p-45)) << c.name;
        const auto got = overlay(a, b, model::BooleanOp::Intersection, c.known);
        if (c.prefix == nullptr) {
            ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().message;
            EXPECT_EQ(model::debug_render(got->geometry), rendered({box(0.5, 0.5, 1, 1)})) << c.name;
        } else {
            ASSERT_FALSE(got.ok()) << c.name;
            EXPECT_EQ(got.error().message.rfind(c.prefix, 0), 0u) << c.name << ": " << got.error().message;
        }
    }
}

TEST(Overlay, ZerosOfEitherSignMeetAsOneVertex) {
    // -1e-20 snaps to -0.0 on the grid of 2^-46; stored as +0.0 it is the
    // same vertex as the square's (0, 0) and (0, 1), and the shared edge
    // cancels instead of leaving an open boundary.
    const std::vector<model::Polygon> triangle{model::Polygon{{{-1, 0}, {-1e-20, 0}, {-1e-20, 1}, {-1, 0}}, {}}};
    const std::vector<model::Polygon> square{box(0, 0, 1, 1)};
    const auto got = overlay(triangle, square, model::BooleanOp::Union);
    ASSERT_TRUE(got.ok()) << got.error().message;
    ASSERT_EQ(got->geometry.polygons.size(), 1u) << model::debug_render(got->geometry);
    EXPECT_TRUE(got->geometry.polygons[0].holes.empty());
    EXPECT_EQ(model::debug_render(got->geometry),
              "MultiPolygon([Polygon { exterior: [Point { x: -1.0, y: 0.0 }, Point { x: 0.0, y: 0.0 }, "
              "Point { x: 1.0, y: 0.0 }, Point { x: 1.0, y: 1.0 }, Point { x: 0.0, y: 1.0 }, "
              "Point { x: -1.0, y: 0.0 }], holes: [] }])");
    EXPECT_EQ(outcome_text(triangle, square, model::BooleanOp::Intersection), rendered({}));
}

TEST(Overlay, DropsRingsThatSnapAway) {
    // A hole far smaller than the grid of the outer square disappears; the
    // square is then a rectangle and its union with itself is itself.
    model::Polygon holed = box(0, 0, 1024, 1024);
    holed.holes.push_back({{1, 1}, {1, 1 + 1e-12}, {1 + 1e-12, 1 + 1e-12}, {1, 1}});
    EXPECT_EQ(outcome_text({holed}, {box(0, 0, 1024, 1024)}, model::BooleanOp::Union), rendered({box(0, 0, 1024, 1024)}));
    // An exterior that collapses takes its holes with it.
    model::Polygon speck = box(5, 5, 5 + 1e-12, 5 + 1e-12);
    speck.holes.push_back({{5, 5}, {5, 5 + 1e-13}, {5 + 1e-13, 5}, {5, 5}});
    EXPECT_EQ(outcome_text({speck, box(0, 0, 1024, 1024)}, {box(0, 0, 1, 1)}, model::BooleanOp::Intersection),
              rendered({box(0, 0, 1, 1)}));
}

}  // namespace
}  // namespace qv::vector::overlay::driver
