// The list sweep, its active segments filed in bands of heights, visits
// exactly the pairs whose event intervals and height ranges overlap, each
// once, by the later start: against every pair
// tested directly, on jagged rings (hundreds of short edges over one stretch
// of x), on long edges across many bands, far from the origin and with both
// zeros.
#include "vector/overlay/sweep/active_list.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "vector/overlay/sweep/point_order.hpp"

namespace qv::vector::overlay::sweep {
namespace {

constexpr double kPi = 3.14159265358979323846;

using Pair = std::pair<std::uint64_t, std::uint64_t>;

// The pairs in the order the sweep must give them, from every pair.
std::vector<Pair> every_overlapping_pair(const std::vector<model::Segment>& segments) {
    const auto lesser = [](const model::Segment& s) { return point_precedes(s.end, s.start) ? s.end : s.start; };
    const auto greater = [](const model::Segment& s) { return point_precedes(s.end, s.start) ? s.start : s.end; };
    std::vector<std::uint64_t> order(segments.size());
    for (std::uint64_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::uint64_t a, std::uint64_t b) {
        const int c = compare_points(lesser(segments[a]), lesser(segments[b]));
        return c != 0 ? c < 0 : a < b;
    });
    std::vector<Pair> out;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const model::Segment& s = segments[order[k]];
        std::vector<std::uint64_t> met;
        for (std::size_t e = 0; e < k; ++e) {
            const model::Segment& t = segments[order[e]];
            // Still active at s's start (its end event does not come before
            // it), and their height ranges overlap.
            if (compare_points(greater(t), lesser(s)) < 0) continue;
            if (std::max(std::min(s.start.y, s.end.y), std::min(t.start.y, t.end.y)) >
                std::min(std::max(s.start.y, s.end.y), std::max(t.start.y, t.end.y)))
                continue;
            met.push_back(order[e]);
        }
        std::sort(met.begin(), met.end());
        for (const std::uint64_t j : met) out.emplace_back(order[k], j);
    }
    return out;
}

std::vector<Pair> swept_pairs(const std::vector<model::Segment>& segments) {
    std::vector<Pair> out;
    const bool finished = for_active_pairs(segments, 1u << 30, [&](std::uint64_t i, std::uint64_t j) -> std::uint64_t {
        out.emplace_back(i, j);
        return 0;
    });
    EXPECT_TRUE(finished);
    // The pairs of one start come together, in no set order.
    for (auto first = out.begin(); first != out.end();) {
        const auto last = std::find_if(first, out.end(), [&](const Pair& p) { return p.first != first->first; });
        std::sort(first, last);
        first = last;
    }
    return out;
}

// A ring of n points around (cx, cy) whose radius jumps by up to `jag` of it
// from point to point: at its sides, hundreds of short edges over one
// stretch of x.
std::vector<model::Segment> jagged_ring(std::mt19937_64& rng, double cx, double cy, double radius, int n, double jag) {
    std::uniform_real_distribution<double> jitter(1.0 - jag, 1.0 + jag);
    std::vector<model::Point> points;
    for (int k = 0; k < n; ++k) {
        const double a = 2.0 * kPi * k / n;
        const double r = radius * jitter(rng);
        points.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    std::vector<model::Segment> edges;
    for (int k = 0; k < n; ++k) edges.push_back({points[k], points[(k + 1) % n]});
    return edges;
}

TEST(ActiveList, VisitsEveryOverlappingPairOnceInSweepOrder) {
    std::mt19937_64 rng(264);
    for (const double offset : {0.0, 0x1p40, 0x1p46, 0x1p52}) {
        std::vector<model::Segment> segments = jagged_ring(rng, offset, -offset, 10.0, 1200, 0.05);
        const std::vector<model::Segment> second = jagged_ring(rng, offset + 6.0, -offset + 1.0, 9.0, 1000, 0.08);
        segments.insert(segments.end(), second.begin(), second.end());
        // Long edges across every band, a horizontal one, a vertical one, a
        // point, and both zeros at one place.
        segments.push_back({{offset - 12.0, -offset - 12.0}, {offset + 12.0, -offset + 12.0}});
        segments.push_back({{offset - 12.0, -offset}, {offset + 16.0, -offset}});
        segments.push_back({{offset + 3.0, -offset - 11.0}, {offset + 3.0, -offset + 11.0}});
        segments.push_back({{offset + 1.0, -offset + 1.0}, {offset + 1.0, -offset + 1.0}});
        segments.push_back({{-0.0, 0.0}, {1.0, -0.0}});
        segments.push_back({{0.0, -0.0}, {-0.0, 1.0}});
        const std::vector<Pair> want = every_overlapping_pair(segments);
        EXPECT_GT(want.size(), 3 * segments.size()) << "the jagged sides should crowd the sweep line";
        EXPECT_EQ(swept_pairs(segments), want) << "offset " << offset;
    }
}

TEST(ActiveList, LeavesOutNonFiniteSegments) {
    const double nan = std::nan("");
    const std::vector<model::Segment> segments = {
        {{0, 0}, {2, 2}}, {{0, 2}, {2, 0}}, {{nan, 1}, {1, 1}}, {{1, 0}, {1, INFINITY}}, {{0, 1}, {2, 1}}};
    // By the later start: (0, 1) comes before (0, 2).
    const std::vector<Pair> want = {{4, 0}, {1, 0}, {1, 4}};
    EXPECT_EQ(swept_pairs(segments), want);
}

}  // namespace
}  // namespace qv::vector::overlay::sweep
