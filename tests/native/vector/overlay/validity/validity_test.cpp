#include "vector/overlay/validity/validity.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "vector/overlay/fixtures.hpp"

namespace qv::vector::overlay::validity {
namespace {

// The axis-aligned square [x0, x1] x [y0, y1], closed, counter-clockwise.
model::Ring square(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}

model::Ring reversed(model::Ring ring) { return model::Ring(ring.rbegin(), ring.rend()); }

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

struct ReportCase {
    const char* name;
    std::vector<model::Polygon> polygons;
    std::vector<std::string> want;  // empty: valid
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

const ReportCase kReportCases[] = {
    {"no polygons", {}, {}},
    {"unit square", {{square(0, 0, 1, 1), {}}}, {}},
    {"clockwise unit square", {{reversed(square(0, 0, 1, 1)), {}}}, {}},
    {"unit square without its closing point",
     {{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {}}},
     {"polygon 0 exterior is not closed"}},
    {"three points", {{{{0, 0}, {1, 0}, {0, 0}}, {}}}, {"polygon 0 exterior has fewer than four coordinates"}},
    {"no points", {{{}, {}}}, {"polygon 0 exterior has fewer than four coordinates"}},
    {"NaN inside the ring",
     {{{{0, 0}, {1, 0}, {kNaN, 1}, {0, 1}, {0, 0}}, {}}},
     {"polygon 0 exterior contains NaN or infinity"}},
    {"NaN in the first point",
     {{{{kNaN, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, {}}},
     {"polygon 0 exterior is not closed", "polygon 0 exterior contains NaN or infinity"}},
    {"infinity", {{{{0, 0}, {kInf, 0}, {1, 1}, {0, 0}}, {}}}, {"polygon 0 exterior contains NaN or infinity"}},
    // A repeated vertex adds an edge of no length: the ring is the square.
    {"a repeated vertex", {{{{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, {}}}, {}},
    {"repeated vertices, the closing one too",
     {{{{0, 0}, {0, 0}, {1, 0}, {1, 1}, {1, 1}, {0, 1}, {0, 0}, {0, 0}}, {}}},
     {}},
    // A vertex a few units in the last place past the corner, on the line
    // on: a collinear stretch far shorter than any tolerance, and no fault.
    {"a collinear stretch of a few ULPs",
     {{{{0, 0}, {10, 0}, {10 + 0x1p-49, 0}, {10 + 0x1p-49, 10}, {0, 10}, {0, 0}}, {}}},
     {}},
    {"a triangle of area 2^-2100 near 1e-300",
     {{{{0x1p-1000, 0x1p-1000}, {0x1p-1000 + 0x1p-1050, 0x1p-1000}, {0x1p-1000, 0x1p-1000 + 0x1p-1050},
        {0x1p-1000, 0x1p-1000}}, {}}},
     {}},
    {"a square of side 1e-150", {{square(0, 0, 1e-150, 1e-150), {}}}, {}},
    // The last edge runs back along the one before it.
    {"collinear points",
     {{{{0, 0}, {1, 0}, {2, 0}, {0, 0}}, {}}},
     {"polygon 0 exterior has zero signed area", "polygon 0 exterior self-intersects"}},
    {"a spike out and back along one line",
     {{{{0, 0}, {4, 0}, {4, 2}, {6, 2}, {4, 2}, {4, 4}, {0, 4}, {0, 0}}, {}}},
     {"polygon 0 exterior self-intersects"}},
    {"symmetric bow-tie",
     {{{{0, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}}, {}}},
     {"polygon 0 exterior has zero signed area", "polygon 0 exterior self-intersects"}},
    {"lopsided bow-tie",
     {{{{0, 0}, {2, 2}, {2, 0}, {0, 1}, {0, 0}}, {}}},
     {"polygon 0 exterior self-intersects"}},
    // The ring runs (2, 0) -> (2, 2) and later (2, 1) -> (2, 3): a shared stretch.
    {"an edge doubling back along another",
     {{{{0, 0}, {2, 0}, {2, 2}, {3, 2}, {3, 3}, {2, 3}, {2, 1}, {0, 1}, {0, 0}}, {}}},
     {"polygon 0 exterior self-intersects"}},
    {"a vertex touching a later edge",
     {{{{0, 0}, {4, 0}, {4, 4}, {2, 0}, {0, 4}, {0, 0}}, {}}},
     {"polygon 0 exterior self-intersects"}},
    {"a hole inside", {{square(0, 0, 4, 4), {reversed(square(1, 1, 2, 2))}}}, {}},
    {"a counter-clockwise hole inside", {{square(0, 0, 4, 4), {square(1, 1, 2, 2)}}}, {}},
    {"a hole touching its shell at one point", {{square(0, 0, 4, 4), {{{0, 2}, {2, 1}, {2, 3}, {0, 2}}}}}, {}},
    {"a hole touching its shell at a shell vertex", {{square(0, 0, 4, 4), {{{0, 0}, {2, 1}, {1, 2}, {0, 0}}}}}, {}},
    // Touching at two points cuts the interior in two.
    {"a hole touching its shell at two points",
     {{square(0, 0, 4, 4), {{{0, 2}, {2, 1}, {4, 2}, {2, 3}, {0, 2}}}}},
     {"polygon 0 interior is disconnected"}},
    // The hole's vertex on the shell's edge, its edges on either side.
    {"a hole crossing its shell through a vertex",
     {{square(0, 0, 4, 4), {{{0, 2}, {-1, 1}, {2, 1}, {2, 3}, {0, 2}}}}},
     {"polygon 0 hole 0 is not strictly inside its shell"}},
    {"a hole outside its shell",
     {{square(0, 0, 4, 4), {square(5, 5, 6, 6)}}},
     {"polygon 0 hole 0 is not strictly inside its shell"}},
    {"a hole around its shell",
     {{square(1, 1, 2, 2), {square(0, 0, 4, 4)}}},
     {"polygon 0 hole 0 is not strictly inside its shell"}},
    {"a hole sharing an edge with its shell",
     {{square(0, 0, 4, 4), {square(0, 1, 2, 2)}}},
     {"polygon 0 hole 0 is not strictly inside its shell"}},
    {"an empty hole",
     {{square(0, 0, 4, 4), {{}}}},
     {"polygon 0 hole 0 has fewer than four coordinates", "polygon 0 hole 0 is not strictly inside its shell"}},
    {"a short hole inside",
     {{square(0, 0, 4, 4), {{{1, 1}, {2, 1}, {1, 2}}}}},
     {"polygon 0 hole 0 has fewer than four coordinates"}},
    {"a hole in an empty shell",
     {{{}, {square(1, 1, 2, 2)}}},
     {"polygon 0 exterior has fewer than four coordinates", "polygon 0 hole 0 is not strictly inside its shell"}},
    {"holes touching at a corner", {{square(0, 0, 10, 10), {square(1, 1, 3, 3), square(3, 3, 5, 5)}}}, {}},
    {"holes sharing an edge",
     {{square(0, 0, 10, 10), {square(1, 1, 3, 3), square(3, 1, 5, 3)}}},
     {"polygon 0 holes 0 and 1 overlap"}},
    // Three holes touching pairwise close a triangle of interior off.
    {"three holes touching in a cycle",
     {{square(0, 0, 10, 10),
       {{{{2, 2}, {4, 2}, {3, 1}, {2, 2}}}, {{{4, 2}, {3, 4}, {5, 4}, {4, 2}}}, {{{3, 4}, {2, 2}, {1, 4}, {3, 4}}}}}},
     {"polygon 0 interior is disconnected"}},
    {"three holes meeting at one point",
     {{square(0, 0, 10, 10),
       {{{{5, 5}, {6, 4}, {6, 6}, {5, 5}}}, {{{5, 5}, {4, 6}, {4, 4}, {5, 5}}}, {{{5, 5}, {5.5, 7}, {4.5, 7}, {5, 5}}}}}},
     {}},
    {"holes sharing edges at one point",
     {{square(0, 0, 10, 10),
       {{{{5, 5}, {6, 4}, {6, 6}, {5, 5}}}, {{{5, 5}, {4, 6}, {4, 4}, {5, 5}}}, {{{5, 5}, {6, 6}, {4, 6}, {5, 5}}}}}},
     {"polygon 0 holes 0 and 2 overlap", "polygon 0 holes 1 and 2 overlap"}},
    {"a hole inside another hole",
     {{square(0, 0, 10, 10), {square(1, 1, 6, 6), square(2, 2, 3, 3)}}},
     {"polygon 0 holes 0 and 1 overlap"}},
    {"a hole around a later hole",
     {{square(0, 0, 10, 10), {square(2, 2, 3, 3), square(1, 1, 6, 6)}}},
     {"polygon 0 holes 0 and 1 overlap"}},
    {"holes apart",
     {{square(0, 0, 10, 10), {square(1, 1, 2, 2), square(3, 3, 4, 4), square(5, 5, 6, 6)}}},
     {}},
    {"three holes, the last two overlapping",
     {{square(0, 0, 10, 10), {square(1, 1, 2, 2), square(3, 3, 5, 5), square(4, 4, 6, 6)}}},
     {"polygon 0 holes 1 and 2 overlap"}},
    {"squares sharing a corner", {{square(0, 0, 1, 1), {}}, {square(1, 1, 2, 2), {}}}, {}},
    {"squares sharing an edge",
     {{square(0, 0, 1, 1), {}}, {square(1, 0, 2, 1), {}}},
     {"polygon components 0 and 1 overlap"}},
    {"squares apart", {{square(0, 0, 1, 1), {}}, {square(2, 0, 3, 1), {}}}, {}},
    {"crossing squares",
     {{square(0, 0, 2, 2), {}}, {square(1, 1, 3, 3), {}}},
     {"polygon components 0 and 1 overlap"}},
    {"a square inside another",
     {{square(0, 0, 4, 4), {}}, {square(1, 1, 2, 2), {}}},
     {"polygon components 0 and 1 overlap"}},
    {"a square around an earlier one",
     {{square(1, 1, 2, 2), {}}, {square(0, 0, 4, 4), {}}},
     {"polygon components 0 and 1 overlap"}},
    // An island in a hole is a polygon of its own, and may touch the hole.
    {"a square inside another's hole", {{square(0, 0, 10, 10), {square(2, 2, 8, 8)}}, {square(4, 4, 5, 5), {}}}, {}},
    {"an island touching the hole it lies in",
     {{square(0, 0, 10, 10), {square(2, 2, 8, 8)}}, {{{{2, 5}, {5, 4}, {5, 6}, {2, 5}}}, {}}},
     {}},
    {"an island filling the hole it lies in",
     {{square(0, 0, 10, 10), {square(2, 2, 8, 8)}}, {square(2, 2, 8, 8), {}}},
     {"polygon components 0 and 1 overlap"}},
    {"an island crossing out of its hole",
     {{square(0, 0, 10, 10), {square(2, 2, 8, 8)}}, {square(1, 4, 5, 5), {}}},
     {"polygon components 0 and 1 overlap"}},
    {"equal squares", {{square(0, 0, 1, 1), {}}, {square(0, 0, 1, 1), {}}}, {"polygon components 0 and 1 overlap"}},
    // A vertex of the second on the inside of an edge of the first.
    {"a corner touching an edge from outside", {{square(0, 0, 2, 2), {}}, {{{2, 1}, {3, 0}, {3, 2}, {2, 1}}, {}}}, {}},
    {"a corner poking through an edge",
     {{square(0, 0, 2, 2), {}}, {{{2, 1}, {3, 0}, {3, 2}, {1.5, 1}, {2, 1}}, {}}},
     {"polygon components 0 and 1 overlap"}},
    {"only some pairs overlap",
     {{square(0, 0, 2, 2), {}}, {square(5, 5, 6, 6), {}}, {square(1, 1, 3, 3), {}}, {square(5.5, 5.5, 7, 7), {}}},
     {"polygon components 0 and 2 overlap", "polygon components 1 and 3 overlap"}},
    // Rings meeting where one says x = -0 and the other x = +0: the same
    // point to the pair tests.
    {"a ring touching itself across signed zeros",
     {{{{-1, 0}, {-0.0, 1}, {-1, 2}, {1, 2}, {0.0, 1}, {1, 0}, {-1, 0}}, {}}},
     {"polygon 0 exterior self-intersects"}},
    {"a hole touching its shell twice across signed zeros",
     {{{{-0.0, 0}, {4, 0}, {4, 4}, {-0.0, 4}, {-0.0, 0}}, {{{2, 1}, {0.0, 2}, {2, 3}, {4, 2}, {2, 1}}}}},
     {"polygon 0 interior is disconnected"}},
    {"a corner poking through an edge across signed zeros",
     {{{{-1, 0}, {-0.0, 0}, {-0.0, 2}, {-1, 2}, {-1, 0}}, {}}, {{{0.0, 1}, {1, 0}, {1, 2}, {-0.5, 1}, {0.0, 1}}, {}}},
     {"polygon components 0 and 1 overlap"}},
    // Ring findings of each polygon in turn, then the pairs. The open first
    // exterior has no closing edge, yet the bow-tie's points lie inside it.
    {"findings come polygon by polygon, then pairs",
     {{{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {square(5, 5, 6, 6)}},
      {{{1, 1}, {2, 2}, {2, 1}, {1, 2}, {1, 1}}, {}}},
     {"polygon 0 exterior is not closed", "polygon 0 hole 0 is not strictly inside its shell",
      "polygon 1 exterior has zero signed area", "polygon 1 exterior self-intersects",
      "polygon components 0 and 1 overlap"}},
};

class Reports : public ::testing::TestWithParam<ReportCase> {};

TEST_P(Reports, ListTheFindingsInOrder) {
    const ReportCase& c = GetParam();
    const ValidityReport report = is_valid_polygonal(c.polygons);
    EXPECT_EQ(report.reasons, c.want);
    EXPECT_EQ(report.valid, c.want.empty());
}

INSTANTIATE_TEST_SUITE_P(Validity, Reports, ::testing::ValuesIn(kReportCases), [](const auto& info) {
    std::string name;
    for (const char ch : std::string(info.param.name)) {
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    }
    return name;
});

TEST(Validity, CheckRingAppendsWithTheGivenLabel) {
    std::vector<std::string> reasons = {"earlier finding"};
    check_ring(model::Ring{{0, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}}, "outline", reasons);
    EXPECT_EQ(reasons, (std::vector<std::string>{"earlier finding", "outline has zero signed area",
                                                  "outline self-intersects"}));
}

// Rings long enough for the sweep, with a spike that runs back along itself
// at a vertex of the saw or across the closing point: the pair of edges at
// the spike's tip is the one that doubles back.
TEST(Validity, LongRingsDoublingBackSelfIntersect) {
    const auto saw = [](int teeth) {
        model::Ring ring;
        for (int k = 0; k <= teeth; ++k) ring.push_back({static_cast<double>(k), k % 2 == 0 ? 0.0 : 1.0});
        ring.push_back({static_cast<double>(teeth), 10.0});
        ring.push_back({0.0, 10.0});
        return ring;
    };
    struct Case {
        const char* name;
        model::Ring ring;
        std::vector<std::string> want;
    };
    std::vector<Case> cases;
    {
        model::Ring ring = saw(300);
        ring.push_back(ring.front());
        cases.push_back({"a plain saw", ring, {}});
    }
    {
        // Up the top edge's middle to a tip and back down the same line.
        model::Ring ring = saw(300);
        ring.insert(ring.end() - 1, {{150.0, 10.0}, {150.0, 12.0}, {150.0, 11.0}});
        ring.push_back(ring.front());
        cases.push_back({"a spike doubling back", ring, {"polygon 0 exterior self-intersects"}});
    }
    {
        // The ring starts at the tip of a spike on its left side: its last
        // edge comes back along its first.
        model::Ring ring = {{-2.0, 5.0}, {0.0, 5.0}};
        for (int k = 0; k <= 300; ++k) ring.push_back({static_cast<double>(k), k % 2 == 0 ? 0.0 : 1.0});
        ring.push_back({300.0, 10.0});
        ring.push_back({0.0, 10.0});
        ring.push_back({0.0, 5.0});
        ring.push_back({-1.0, 5.0});
        ring.push_back({-2.0, 5.0});
        cases.push_back({"a spike across the closing point", ring, {"polygon 0 exterior self-intersects"}});
    }
    for (const Case& c : cases) {
        const std::vector<model::Polygon> polygons = {{c.ring, {}}};
        EXPECT_EQ(is_valid_polygonal(polygons).reasons, c.want) << c.name;
    }
}

// Long edges side by side along x = y or at slope 1/2, tested pair by pair
// (20 hairs), by the list sweep (100) or by the full sweep (1,000): the
// ring touches itself exactly when its closing path passes through a hair's
// upper end.
TEST(Validity, HairsTouchOnlyWhereTheRingPassesThroughAnEnd) {
    for (const auto& [along, across] : {fixtures::kDiagonalHairs, fixtures::kSteepHairs}) {
        for (const int hairs : {20, 100, 1000}) {
            for (const int touched : {0, hairs / 2, hairs - 1}) {
                const model::Ring touching = fixtures::comb_of_hairs(hairs, touched, 0.0, along, across);
                const model::Ring clear = fixtures::comb_of_hairs(hairs, touched, 0x1p-20, along, across);
                const std::string name = std::to_string(hairs) + " hairs along " + std::to_string(along.x) + ", " +
                                         std::to_string(along.y) + ", touched " + std::to_string(touched);
                EXPECT_EQ(ring_shape(touching), RingShape::SelfIntersecting) << name;
                EXPECT_EQ(ring_shape(clear), RingShape::Simple) << name;
                EXPECT_EQ(is_valid_polygonal(std::vector<model::Polygon>{{touching, {}}}).reasons,
                          std::vector<std::string>{"polygon 0 exterior self-intersects"})
                    << name;
                EXPECT_TRUE(is_valid_polygonal(std::vector<model::Polygon>{{clear, {}}}).valid) << name;
            }
        }
    }
}

TEST(Validity, RingsIntersectWhenAnyEdgesShareAPoint) {
    struct Case {
        model::Ring a;
        model::Ring b;
        bool want;
    };
    const Case cases[] = {
        {square(0, 0, 2, 2), square(1, 1, 3, 3), true},   // crossing
        {square(0, 0, 1, 1), square(1, 1, 2, 2), true},   // one corner
        {square(0, 0, 1, 1), square(1, 0, 2, 1), true},   // a shared edge
        {square(0, 0, 4, 4), square(1, 1, 2, 2), false},  // nested: the edges never meet
        {square(0, 0, 1, 1), square(2, 2, 3, 3), false},
        {square(0, 0, 1, 1), {{0.5, 0.5}}, false},        // one point has no edge
        {{}, square(0, 0, 1, 1), false},
        // Open rings: no edge from the last point back to the first.
        {{{0, 0}, {2, 0}, {2, 2}}, {{1, -1}, {1, 1}}, true},
        {{{0, 0}, {2, 0}, {2, 2}}, {{0, 2}, {1, 1.5}}, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(rings_intersect(cases[i].a, cases[i].b), cases[i].want) << i;
        EXPECT_EQ(rings_intersect(cases[i].b, cases[i].a), cases[i].want) << i;
    }
}

TEST(Validity, NearlyTouchingRingsAreDecidedExactly) {
    // The hole's corner sits one unit in the last place inside, then on, then
    // across the shell's diagonal edge from (0, 0) to (24, 24): the doubles
    // around 12 are 12 - 2^-49 and 12 + 2^-49.
    const model::Ring shell = {{0, 0}, {24, 0}, {24, 24}, {0, 0}};
    const auto hole_at = [](double y) { return model::Ring{{12, y}, {13, 2}, {20, 2}, {12, y}}; };
    EXPECT_EQ(is_valid_polygonal(std::vector<model::Polygon>{{shell, {hole_at(12 - 0x1p-49)}}}).reasons, std::vector<std::string>{});
    // On the edge: touching at one point, which is allowed.
    EXPECT_EQ(is_valid_polygonal(std::vector<model::Polygon>{{shell, {hole_at(12)}}}).reasons, std::vector<std::string>{});
    EXPECT_EQ(is_valid_polygonal(std::vector<model::Polygon>{{shell, {hole_at(12 + 0x1p-49)}}}).reasons,
              std::vector<std::string>{"polygon 0 hole 0 is not strictly inside its shell"});
}

TEST(Validity, ACrossingStaysOneWhereItsRoundedPointIsAVertex) {
    // A hole whose corner (5.5, 5.5) lies 5/16 outside the shell's edge from
    // (7.125, 1.5) to (4, 9), moved to where the grid is 1/8: the hole's edges
    // cross that edge within a grid step of the corner, so both crossing
    // points round onto it and look like touches there.
    const double t = 0x1p49;
    const model::Ring shell = {{4 + t, 9 + t}, {3 + t, 1 + t}, {7.125 + t, 1.5 + t}, {4 + t, 9 + t}};
    const model::Ring hole = {{4.5 + t, 5.5 + t}, {5.5 + t, 5.5 + t}, {5.5 + t, 4.5 + t}, {4.5 + t, 5.5 + t}};
    const std::vector<std::string> crossing{"polygon 0 hole 0 is not strictly inside its shell"};
    EXPECT_EQ(is_valid_polygonal(std::vector<model::Polygon>{{shell, {hole}}}).reasons, crossing);
    // The same rings as two polygons cross as well.
    EXPECT_EQ(is_valid_polygonal(std::vector<model::Polygon>{{shell, {}}, {reversed(hole), {}}}).reasons,
              std::vector<std::string>{"polygon components 0 and 1 overlap"});
}

}  // namespace
}  // namespace qv::vector::overlay::validity
