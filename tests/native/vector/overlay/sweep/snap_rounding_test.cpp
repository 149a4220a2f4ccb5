#include "vector/overlay/sweep/sweep.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <string>
#include <vector>

#include "vector/overlay/model/debug_render.hpp"

namespace qv::vector::overlay::sweep {
namespace {

struct AtomicCase {
    const char* name;
    std::vector<model::Segment> segments;
    double step;
    std::vector<model::Segment> want;
};

void PrintTo(const AtomicCase& c, std::ostream* os) { *os << c.name; }

// Expected pieces derived by hand with the pixel test: for a segment a->b and
// a hot pixel v, t = ((v - a) . (b - a)) / |b - a|^2 clamped to [0, 1], and v
// cuts the segment when a + t (b - a) is within half a step of v in x and y.
const AtomicCase kAtomicCases[] = {
    {"an X is cut at its crossing",
     {{{0, 0}, {2, 2}}, {{0, 2}, {2, 0}}},
     1.0,
     {{{0, 0}, {1, 1}}, {{1, 1}, {2, 2}}, {{0, 2}, {1, 1}}, {{1, 1}, {2, 0}}}},
    {"a shared endpoint cuts nothing",
     {{{0, 0}, {2, 0}}, {{2, 0}, {3, 2}}},
     1.0,
     {{{0, 0}, {2, 0}}, {{2, 0}, {3, 2}}}},
    {"a T-junction cuts the crossbar",
     {{{0, 0}, {4, 0}}, {{2, 0}, {2, 3}}},
     1.0,
     {{{0, 0}, {2, 0}}, {{2, 0}, {4, 0}}, {{2, 0}, {2, 3}}}},
    {"a collinear overlap gives the shared piece twice",
     {{{0, 0}, {3, 0}}, {{1, 0}, {5, 0}}},
     1.0,
     {{{0, 0}, {1, 0}}, {{1, 0}, {3, 0}}, {{1, 0}, {3, 0}}, {{3, 0}, {5, 0}}}},
    {"pieces keep the direction of their segment",
     {{{0, 0}, {3, 0}}, {{5, 0}, {1, 0}}},
     1.0,
     {{{0, 0}, {1, 0}}, {{1, 0}, {3, 0}}, {{5, 0}, {3, 0}}, {{3, 0}, {1, 0}}}},
    {"a vertical overlap runs downwards",
     {{{0, 5}, {0, 0}}, {{0, 1}, {0, 3}}},
     1.0,
     {{{0, 5}, {0, 3}}, {{0, 3}, {0, 1}}, {{0, 1}, {0, 0}}, {{0, 1}, {0, 3}}}},
    // (5, 1) on (0,0)->(10,1): t = 51/101, nearest (5.05, 0.505), within 0.5.
    {"a vertex within half a step cuts a passing segment",
     {{{0, 0}, {10, 1}}, {{5, 1}, {5, 3}}},
     1.0,
     {{{0, 0}, {5, 1}}, {{5, 1}, {10, 1}}, {{5, 1}, {5, 3}}}},
    // (4, 1): t = 41/101, nearest (4.06, 0.406), 0.594 away in y.
    {"a vertex farther in y cuts nothing",
     {{{0, 0}, {10, 1}}, {{4, 1}, {4, 3}}},
     1.0,
     {{{0, 0}, {10, 1}}, {{4, 1}, {4, 3}}}},
    // (1, 4) on (0,0)->(1,10): nearest (0.406, 4.06), 0.594 away in x.
    {"a vertex farther in x cuts nothing",
     {{{0, 0}, {1, 10}}, {{1, 4}, {3, 4}}},
     1.0,
     {{{0, 0}, {1, 10}}, {{1, 4}, {3, 4}}}},
    // The same with a finer grid: (0.5, 0.25) against (0,0)->(1,0.25) with
    // h = 0.125 is hit (nearest (0.5296, 0.1324)).
    {"on a finer grid",
     {{{0, 0}, {1, 0.25}}, {{0.5, 0.25}, {0.5, 0.75}}},
     0.25,
     {{{0, 0}, {0.5, 0.25}}, {{0.5, 0.25}, {1, 0.25}}, {{0.5, 0.25}, {0.5, 0.75}}}},
    // A = (0,0)->(4,1) and B = (0,1)->(4,0) cross at (2, 0.5), which rounds
    // (ties to even) to the grid vertex (2, 0). C = (-4,-2)->(3,0) meets
    // neither but passes that vertex at (2.075, -0.264), so it is cut there;
    // B also passes C's end (3, 0) at (3.06, 0.235) and is cut there, so B and
    // C share the piece (2,0)->(3,0).
    {"a crossing snapped onto a vertex beside another segment",
     {{{0, 0}, {4, 1}}, {{0, 1}, {4, 0}}, {{-4, -2}, {3, 0}}},
     1.0,
     {{{0, 0}, {2, 0}},
      {{2, 0}, {4, 1}},
      {{0, 1}, {2, 0}},
      {{2, 0}, {3, 0}},
      {{3, 0}, {4, 0}},
      {{-4, -2}, {2, 0}},
      {{2, 0}, {3, 0}}}},
    // A = (6,22)->(21,2) runs steeply down and right; it passes the ends
    // (6, 21) and (7, 21) of two short segments beside it (nearest points
    // (6.48, 21.36) and (6.84, 20.88)). The two lie at one height, and A
    // reaches (6, 21) first, so its pieces go right between them, never
    // back to the left.
    {"pixels at one height are passed in the segment's direction",
     {{{6, 22}, {21, 2}}, {{5, 21}, {6, 21}}, {{7, 21}, {8, 21}}},
     1.0,
     {{{6, 22}, {6, 21}},
      {{6, 21}, {7, 21}},
      {{7, 21}, {21, 2}},
      {{5, 21}, {6, 21}},
      {{7, 21}, {8, 21}}}},
    // The same turned a quarter: shallow, left and up, pixels at one x.
    {"pixels at one x are passed in the segment's direction",
     {{{22, 6}, {2, 21}}, {{21, 5}, {21, 6}}, {{21, 7}, {21, 8}}},
     1.0,
     {{{22, 6}, {21, 6}},
      {{21, 6}, {21, 7}},
      {{21, 7}, {2, 21}},
      {{21, 5}, {21, 6}},
      {{21, 7}, {21, 8}}}},
    // Six long arms through the origin: every pair crosses there, no end
    // comes near another arm.
    {"many segments through one point",
     {{{-8, -4}, {8, 4}},
      {{-4, -8}, {4, 8}},
      {{-8, 4}, {8, -4}},
      {{-4, 8}, {4, -8}},
      {{-8, 0}, {8, 0}},
      {{0, 8}, {0, -8}}},
     1.0,
     {{{-8, -4}, {0, 0}},
      {{0, 0}, {8, 4}},
      {{-4, -8}, {0, 0}},
      {{0, 0}, {4, 8}},
      {{-8, 4}, {0, 0}},
      {{0, 0}, {8, -4}},
      {{-4, 8}, {0, 0}},
      {{0, 0}, {4, -8}},
      {{-8, 0}, {0, 0}},
      {{0, 0}, {8, 0}},
      {{0, 8}, {0, 0}},
      {{0, 0}, {0, -8}}}},
    {"no segments", {}, 1.0, {}},
};

class AtomicSegments : public ::testing::TestWithParam<AtomicCase> {};

// Compared as numbers: the sign of a zero a crossing lands on is the
// driver's to settle.
TEST_P(AtomicSegments, AreThePiecesInOrder) {
    const AtomicCase& c = GetParam();
    const auto got = snap_rounded_atomic_segments(c.segments, c.step);
    ASSERT_TRUE(got) << got.error().message;
    bool same = got->size() == c.want.size();
    for (std::size_t i = 0; same && i < c.want.size(); ++i) {
        same = (*got)[i].start == c.want[i].start && (*got)[i].end == c.want[i].end;
    }
    EXPECT_TRUE(same) << "got  " << model::debug_render(*got) << "\nwant " << model::debug_render(c.want);
}

INSTANTIATE_TEST_SUITE_P(SnapRounding, AtomicSegments, ::testing::ValuesIn(kAtomicCases),
                         [](const auto& info) {
                             std::string name;
                             for (const char ch : std::string(info.param.name)) {
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             return name;
                         });

TEST(SnapRounding, ACrossingJustOffTheGridSnapsOntoIt) {
    // (12, 12 + 2^-49) above y = x, (13, 0) below: the crossing lies less than
    // a tenth of a grid step above (12, 12) on the grid 2^-49, so both
    // segments are cut at (12, 12) exactly.
    const std::vector<model::Segment> segments = {{{0, 0}, {24, 24}}, {{12, 12 + 0x1p-49}, {13, 0}}};
    const auto got = snap_rounded_atomic_segments(segments, 0x1p-49);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(model::debug_render(*got),
              "[Segment { start: Point { x: 0.0, y: 0.0 }, end: Point { x: 12.0, y: 12.0 } }, "
              "Segment { start: Point { x: 12.0, y: 12.0 }, end: Point { x: 24.0, y: 24.0 } }, "
              "Segment { start: Point { x: 12.0, y: 12.000000000000002 }, end: Point { x: 12.0, y: 12.0 } }, "
              "Segment { start: Point { x: 12.0, y: 12.0 }, end: Point { x: 13.0, y: 0.0 } }]");
}

TEST(SnapRounding, AnOverflowingCrossingFails) {
    // Orientations of coordinates near 1e120 stay finite (about 1e240), but
    // the crossing's numerators are cubic in them and overflow.
    constexpr double m = 1e120;
    const std::vector<model::Segment> segments = {{{-m, -m}, {m, m}}, {{-m, m}, {m, -m}}};
    const auto got = snap_rounded_atomic_segments(segments, 1.0);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "non-finite exact-rational intersection");
}

TEST(SnapRounding, AStartMeetsTheSegmentEndingThere) {
    // Segment 0 ends where segment 1 starts: both events sit at (2, 0), the
    // start first, so the pair is tested and meets there.
    const std::vector<model::Segment> segments = {{{0, 0}, {2, 0}}, {{2, 0}, {3, 2}}};
    const std::vector<Meeting> got = meetings(segments);
    ASSERT_EQ(got.size(), 1U);
    EXPECT_EQ(got[0].later, 1U);
    EXPECT_EQ(got[0].earlier, 0U);
    EXPECT_EQ(model::debug_render(got[0].points), "[Point { x: 2.0, y: 0.0 }]");
}

// Few segments are met pair by pair, many by the sweep; both must cut every
// segment into the same pieces, to the bit. Far-off segments that meet
// nothing near the few push the same input past the pairwise size, and the
// pieces of the few come first and must not change. The few are closed
// rings (neighbours sharing ends, some ends off the grid) and loose
// segments that cross them, touch them and run along them.
TEST(SnapRounding, PairwiseAndSweptMeetingsCutAlike) {
    std::mt19937_64 rng(11);
    const double step = 0x1p-6;
    const auto on_grid = [&] { return static_cast<double>(rng() % 129) * 0x1p-4; };
    const auto off_grid = [&] { return static_cast<double>(rng() % 8193) * 0x1p-9; };
    std::size_t cut = 0;
    for (int trial = 0; trial < 40; ++trial) {
        std::vector<model::Segment> few;
        while (few.size() < 100) {
            const std::size_t corners = 3 + rng() % 6;
            std::vector<model::Point> ring;
            for (std::size_t k = 0; k < corners; ++k)
                ring.push_back(rng() % 4 == 0 ? model::Point{off_grid(), off_grid()} : model::Point{on_grid(), on_grid()});
            for (std::size_t k = 0; k < corners; ++k) few.push_back({ring[k], ring[(k + 1) % corners]});
            const model::Point a{on_grid(), on_grid()};
            // A loose segment, sometimes along a ring's edge or from its corner.
            switch (rng() % 3) {
                case 0: few.push_back({a, {on_grid(), on_grid()}}); break;
                case 1: few.push_back({ring[0], a}); break;
                default: few.push_back({ring[1], ring[0]}); break;
            }
        }
        ASSERT_LE(few.size(), 128U);
        std::vector<model::Segment> many = few;
        for (int k = 0; k < 60; ++k) {
            const double x = 1000.0 + 4.0 * k;
            many.push_back({{x, 0}, {x + 3, 3}});
            many.push_back({{x, 3}, {x + 3, 0}});
        }
        const auto pairwise = snap_rounded_atomic_segments(few, step);
        const auto swept = snap_rounded_atomic_segments(many, step);
        ASSERT_TRUE(pairwise && swept);
        ASSERT_GE(swept->size(), pairwise->size());
        const auto bits = [](const model::Point& p) {
            return std::pair{std::bit_cast<std::uint64_t>(p.x), std::bit_cast<std::uint64_t>(p.y)};
        };
        for (std::size_t i = 0; i < pairwise->size(); ++i) {
            ASSERT_EQ(bits((*pairwise)[i].start), bits((*swept)[i].start)) << "trial " << trial << " piece " << i;
            ASSERT_EQ(bits((*pairwise)[i].end), bits((*swept)[i].end)) << "trial " << trial << " piece " << i;
        }
        // The far-off segments' own pieces follow: each X cut in four.
        EXPECT_EQ(swept->size(), pairwise->size() + 240U);
        cut += pairwise->size() - few.size();
    }
    EXPECT_GT(cut, 40U * 100U);  // the few were cut often, not passed through whole
}

struct PixelCase {
    const char* name;
    model::Segment segment;
    model::Point pixel;
    bool hit;
};

void PrintTo(const PixelCase& c, std::ostream* os) { *os << c.name; }

const PixelCase kPixelCases[] = {
    {"centre on the segment", {{0, 0}, {8, 0}}, {3, 0}, true},
    {"half a step above: the pixel is closed", {{0, 0}, {8, 0}}, {3, 0.5}, true},
    {"just over half a step above", {{0, 0}, {8, 0}}, {3, 0.5 + 0x1p-52}, false},
    {"half a step beyond the end", {{0, 0}, {8, 0}}, {8.5, 0}, true},
    {"just over half a step beyond the end", {{0, 0}, {8, 0}}, {8.5 + 0x1p-49, 0}, false},
    {"half a step before the start", {{0, 0}, {8, 0}}, {-0.5, 0.25}, true},
    // Nearest point (2.5, 2.5): the pixel's corner.
    {"diagonal through the pixel's corner", {{0, 0}, {4, 4}}, {2, 3}, true},
    {"diagonal a step away", {{0, 0}, {4, 4}}, {2, 4}, false},
    {"zero length inside", {{1, 1}, {1, 1}}, {1.5, 0.5}, true},
    {"zero length outside", {{1, 1}, {1, 1}}, {1.5, 1.75}, false},
};

class PixelHits : public ::testing::TestWithParam<PixelCase> {};

TEST_P(PixelHits, NearestPointInThePixel) {
    const PixelCase& c = GetParam();
    EXPECT_EQ(passes_through_pixel(c.segment, c.pixel, 0.5), c.hit);
}

INSTANTIATE_TEST_SUITE_P(SnapRounding, PixelHits, ::testing::ValuesIn(kPixelCases),
                         [](const auto& info) {
                             std::string name;
                             for (const char ch : std::string(info.param.name)) {
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace qv::vector::overlay::sweep
