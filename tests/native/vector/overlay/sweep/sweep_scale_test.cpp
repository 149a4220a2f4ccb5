// The sweep against a brute-force pairing on many random segments: the same
// meeting pairs with the same points, and the same cuts.
#include "vector/overlay/sweep/sweep.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "vector/overlay/model/debug_render.hpp"
#include "vector/overlay/sweep/ordered_sweep.hpp"

namespace qv::vector::overlay::sweep {
namespace {

// Integer grid coordinates in [0, size]: many shared endpoints, T-junctions,
// collinear overlaps, horizontal and vertical segments.
std::vector<model::Segment> lattice_segments(std::size_t count, std::uint64_t size, std::uint64_t seed,
                                      bool allow_zero_length) {
    std::mt19937_64 rng(seed);
    const auto coordinate = [&] { return static_cast<double>(rng() % (size + 1)); };
    std::vector<model::Segment> out;
    while (out.size() < count) {
        model::Segment s{{coordinate(), coordinate()}, {coordinate(), coordinate()}};
        // One in four axis-parallel, so that collinear runs are common.
        if (rng() % 8 == 0) {
            s.end.y = s.start.y;
        } else if (rng() % 7 == 0) {
            s.end.x = s.start.x;
        }
        if (allow_zero_length || s.start != s.end) {
            out.push_back(s);
        }
    }
    return out;
}

// Segments of random direction and length up to `reach`, with coordinates on
// the grid 2^-20 inside the unit square.
std::vector<model::Segment> scattered_segments(std::size_t count, double reach, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    const auto unit = [&] { return static_cast<double>(rng() >> 11) * 0x1p-53; };
    const auto on_grid = [](double v) { return std::nearbyint(v * 0x1p20) * 0x1p-20; };
    std::vector<model::Segment> out;
    while (out.size() < count) {
        const model::Point a{on_grid(unit()), on_grid(unit())};
        const model::Point b{on_grid(std::clamp(a.x + (unit() - 0.5) * reach, 0.0, 1.0)),
                      on_grid(std::clamp(a.y + (unit() - 0.5) * reach, 0.0, 1.0))};
        if (a != b) {
            out.push_back({a, b});
        }
    }
    return out;
}

bool boxes_apart(const model::Segment& s, const model::Segment& t) {
    return std::max(s.start.x, s.end.x) < std::min(t.start.x, t.end.x) ||
           std::max(t.start.x, t.end.x) < std::min(s.start.x, s.end.x) ||
           std::max(s.start.y, s.end.y) < std::min(t.start.y, t.end.y) ||
           std::max(t.start.y, t.end.y) < std::min(s.start.y, s.end.y);
}

// Every pair, the later-starting segment first. Pairs whose boxes are apart
// share no point; skipping them keeps ten thousand segments quick.
std::vector<Meeting> brute_force_meetings(const std::vector<model::Segment>& segments) {
    std::vector<std::size_t> start_rank(segments.size());
    std::size_t rank = 0;
    for (const Event& e : events(segments)) {
        if (e.kind == EventKind::Start) {
            start_rank[e.segment] = rank++;
        }
    }
    std::vector<Meeting> out;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        for (std::size_t j = i + 1; j < segments.size(); ++j) {
            if (boxes_apart(segments[i], segments[j])) {
                continue;
            }
            const std::size_t later = start_rank[i] > start_rank[j] ? i : j;
            const std::size_t earlier = later == i ? j : i;
            std::vector<model::Point> points = intersections(segments[later], segments[earlier]);
            if (!points.empty()) {
                out.push_back(Meeting{later, earlier, std::move(points)});
            }
        }
    }
    return out;
}

std::vector<std::string> rendered(std::vector<Meeting> meetings) {
    std::sort(meetings.begin(), meetings.end(), [](const Meeting& a, const Meeting& b) {
        return a.later != b.later ? a.later < b.later : a.earlier < b.earlier;
    });
    std::vector<std::string> out;
    for (const Meeting& m : meetings) {
        out.push_back(std::to_string(m.later) + " " + std::to_string(m.earlier) + " " +
                      model::debug_render(m.points));
    }
    return out;
}

void expect_same_meetings(const std::vector<model::Segment>& segments, std::size_t at_least) {
    const std::vector<std::string> want = rendered(brute_force_meetings(segments));
    const std::vector<std::string> got = rendered(meetings(segments));
    ASSERT_GE(want.size(), at_least) << "too few meetings to test anything";
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        ASSERT_EQ(got[k], want[k]) << k;
    }
}

TEST(SweepAtScale, LatticeMeetingsMatchEveryPair) {
    for (const std::uint64_t seed : {1U, 2U, 3U}) {
        SCOPED_TRACE(seed);
        expect_same_meetings(lattice_segments(500, 16, seed, true), 10000);
    }
}

TEST(SweepAtScale, CoarseLatticeMeetingsMatchEveryPair) {
    // So few distinct points that most meetings are touches and overlaps.
    expect_same_meetings(lattice_segments(300, 3, 7, true), 5000);
}

// Coordinates beyond the reach of the ordered sweep's exact comparisons take
// the sweep by height ranges; scaling by a power of two keeps every meeting.
TEST(SweepAtScale, HugeAndTinyCoordinatesMatchEveryPair) {
    for (const double scale : {0x1p70, 0x1p-70}) {
        SCOPED_TRACE(scale);
        std::vector<model::Segment> segments = lattice_segments(500, 16, 8, true);
        for (model::Segment& s : segments) {
            s = {{s.start.x * scale, s.start.y * scale}, {s.end.x * scale, s.end.y * scale}};
        }
        expect_same_meetings(segments, 10000);
    }
}

TEST(SweepAtScale, TenThousandScatteredSegmentsMatchEveryPair) {
    expect_same_meetings(scattered_segments(10000, 0.05, 11), 10000);
}

TEST(SweepAtScale, LongAndShortSegmentsMatchEveryPair) {
    std::vector<model::Segment> segments = scattered_segments(3000, 0.02, 12);
    const std::vector<model::Segment> long_ones = scattered_segments(300, 2.0, 13);
    segments.insert(segments.end(), long_ones.begin(), long_ones.end());
    expect_same_meetings(segments, 3000);
}

// The ordered sweep alone, which meetings() only turns to when long
// segments lie side by side: the same pairs as every pair tested.
void expect_same_ordered_pairs(const std::vector<model::Segment>& segments, std::size_t at_least) {
    std::vector<SegmentPair> want;
    for (const Meeting& m : brute_force_meetings(segments)) {
        want.emplace_back(std::min(m.later, m.earlier), std::max(m.later, m.earlier));
    }
    std::sort(want.begin(), want.end());
    const std::vector<bool> swept(segments.size(), true);
    ASSERT_TRUE(ordered_sweep_applies(segments, swept));
    const std::vector<SegmentPair> got = ordered_meeting_pairs(segments, swept);
    ASSERT_GE(want.size(), at_least) << "too few meetings to test anything";
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        ASSERT_EQ(got[k], want[k]) << k;
    }
}

TEST(SweepAtScale, OrderedSweepLatticePairsMatchEveryPair) {
    for (const std::uint64_t seed : {1U, 2U, 3U}) {
        SCOPED_TRACE(seed);
        expect_same_ordered_pairs(lattice_segments(500, 16, seed, true), 10000);
    }
    expect_same_ordered_pairs(lattice_segments(300, 3, 7, true), 5000);
}

TEST(SweepAtScale, OrderedSweepScatteredPairsMatchEveryPair) {
    expect_same_ordered_pairs(scattered_segments(10000, 0.05, 11), 10000);
    std::vector<model::Segment> segments = scattered_segments(3000, 0.02, 12);
    const std::vector<model::Segment> long_ones = scattered_segments(300, 2.0, 13);
    segments.insert(segments.end(), long_ones.begin(), long_ones.end());
    expect_same_ordered_pairs(segments, 3000);
}

TEST(SweepAtScale, LongSegmentsSideBySideMatchEveryPair) {
    // 3000 long parallel diagonals, every pair active together with
    // overlapping heights, crossed by two horizontals: about 4.5 million pair
    // tests by height against some 6600 meetings, so meetings() hands the
    // work to the ordered sweep. Every fifth diagonal leans over to end
    // where its left neighbour ends, so touching ends are met too.
    std::vector<model::Segment> segments;
    for (int k = 0; k < 3000; ++k) {
        const double x = k * 0x1p-12;
        segments.push_back({{x, 0}, {k % 5 == 1 ? x + 1 - 0x1p-12 : x + 1, 1}});
    }
    segments.push_back({{0, 0.25}, {2, 0.25}});
    segments.push_back({{0, 0.75}, {2, 0.75}});
    expect_same_meetings(segments, 6000);
}

// Points as numbers, ascending and without repeats.
std::vector<model::Point> numeric_set(std::vector<model::Point> points) {
    std::sort(points.begin(), points.end(),
              [](const model::Point& a, const model::Point& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}

// Each segment must be cut exactly at its own ends, at its rounded meeting
// points and at every hot pixel it passes through, and its pieces must chain
// from its start to its end, none of them against its direction (a piece
// between two pixels beside a diagonal may run across it).
void expect_brute_force_cuts(const std::vector<model::Segment>& segments, double step) {
    std::vector<std::vector<model::Point>> cuts(segments.size());
    std::vector<model::Point> hot;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        cuts[i] = {segments[i].start, segments[i].end};
        hot.push_back(segments[i].start);
        hot.push_back(segments[i].end);
    }
    for (const Meeting& m : brute_force_meetings(segments)) {
        for (const model::Point& p : m.points) {
            const model::Point q = model::snap(p, step);
            cuts[m.later].push_back(q);
            cuts[m.earlier].push_back(q);
            hot.push_back(q);
        }
    }
    hot = numeric_set(hot);

    const auto got = snap_rounded_atomic_segments(segments, step);
    ASSERT_TRUE(got) << got.error().message;
    std::size_t next = 0;
    std::size_t extra_cuts = 0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const model::Segment& s = segments[i];
        for (const model::Point& v : hot) {
            if (passes_through_pixel(s, v, 0.5 * step)) {
                cuts[i].push_back(v);
            }
        }
        const std::vector<model::Point> want = numeric_set(cuts[i]);
        extra_cuts += want.size() - 2;

        std::vector<model::Point> chain = {s.start};
        while (chain.back() != s.end) {
            ASSERT_LT(next, got->size()) << "segment " << i << " ends early";
            const model::Segment& piece = (*got)[next++];
            ASSERT_EQ(piece.start, chain.back()) << "segment " << i << ": " << model::debug_render(piece);
            const double along = (piece.end.x - piece.start.x) * (s.end.x - s.start.x) +
                                 (piece.end.y - piece.start.y) * (s.end.y - s.start.y);
            ASSERT_GE(along, 0.0) << "segment " << i << " " << model::debug_render(s) << ": " << model::debug_render(piece) << " chain " << model::debug_render(chain);
            chain.push_back(piece.end);
        }
        ASSERT_EQ(model::debug_render(numeric_set(chain)), model::debug_render(want)) << "segment " << i;
    }
    EXPECT_EQ(next, got->size());
    EXPECT_GE(2 * extra_cuts, segments.size()) << "too few cuts to test anything";
}

TEST(SweepAtScale, LatticeCutsMatchABruteForceCut) {
    for (const std::uint64_t seed : {4U, 5U}) {
        SCOPED_TRACE(seed);
        expect_brute_force_cuts(lattice_segments(400, 24, seed, false), 1.0);
    }
}

TEST(SweepAtScale, ScatteredCutsMatchABruteForceCut) {
    // A coarse grid (2^-8) against coordinates on 2^-20: the driver would
    // have snapped them, but the cuts still follow the hot pixels.
    std::vector<model::Segment> segments = scattered_segments(3000, 0.05, 21);
    for (model::Segment& s : segments) {
        s = {model::snap(s.start, 0x1p-8), model::snap(s.end, 0x1p-8)};
    }
    std::erase_if(segments, [](const model::Segment& s) { return s.start == s.end; });
    expect_brute_force_cuts(segments, 0x1p-8);
}

}  // namespace
}  // namespace qv::vector::overlay::sweep
