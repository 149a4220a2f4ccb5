// The banded locator answers as the plain winding test over the whole ring,
// whichever of its four rays it takes: at random points, at every vertex, on
// the edges, and on the lines through the vertices, where half-open counting
// and rays grazing vertices would show a wrong count.
#include "vector/overlay/validity/point_location.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "vector/overlay/verification/cases.hpp"

namespace qv::vector::overlay::validity {
namespace {

constexpr double kPi = 3.14159265358979323846;

double uniform(verification::CaseGenerator& generator, double lo, double hi) {
    return lo + (hi - lo) * (static_cast<double>(generator.next() >> 11) * 0x1p-53);
}

// Spiky rings on a 1/16 grid, so vertices share heights and columns with
// many other vertices; either orientation.
model::Ring spiky_ring(verification::CaseGenerator& generator) {
    const std::uint64_t n = 8 + generator.next() % 400;
    model::Ring ring;
    for (std::uint64_t k = 0; k < n; ++k) {
        const double angle = 2.0 * kPi * static_cast<double>(k) / static_cast<double>(n);
        const double radius = k % 2 ? uniform(generator, 6.0, 10.0) : uniform(generator, 2.0, 6.0);
        ring.push_back({std::round(16.0 * radius * std::cos(angle)) / 16.0,
                        std::round(16.0 * radius * std::sin(angle)) / 16.0});
    }
    ring.push_back(ring.front());
    if (generator.next() % 2) ring = model::Ring(ring.rbegin(), ring.rend());
    return ring;
}

// A staircase: every edge horizontal or vertical.
model::Ring staircase(int steps) {
    model::Ring ring{{0, 0}};
    for (int i = 0; i < steps; ++i) {
        ring.push_back({static_cast<double>(i + 1), static_cast<double>(i)});
        ring.push_back({static_cast<double>(i + 1), static_cast<double>(i + 1)});
    }
    ring.push_back({0, static_cast<double>(steps)});
    ring.push_back({0, 0});
    return ring;
}

void expect_same_answers(const model::Ring& ring, verification::CaseGenerator& generator, int& boundary_hits) {
    const BandedRing banded(ring);
    std::vector<model::Point> queries;
    for (const model::Point& p : ring) {
        queries.push_back(p);
        queries.push_back({p.x + 1.0 / 32.0, p.y});
        queries.push_back({p.x - 1.0 / 32.0, p.y});
        queries.push_back({p.x, p.y + 1.0 / 32.0});
        queries.push_back({p.x, p.y - 1.0 / 32.0});
    }
    for (std::size_t i = 0; i + 1 < ring.size(); ++i)
        queries.push_back({(ring[i].x + ring[i + 1].x) / 2.0, (ring[i].y + ring[i + 1].y) / 2.0});
    for (int k = 0; k < 400; ++k)
        queries.push_back({std::round(uniform(generator, -11.0, 11.0) * 32.0) / 32.0,
                           std::round(uniform(generator, -11.0, 11.0) * 32.0) / 32.0});
    for (const model::Point& q : queries) {
        const Location want = locate(q, ring);
        boundary_hits += want == Location::Boundary;
        ASSERT_EQ(static_cast<int>(banded.locate(q)), static_cast<int>(want)) << "at " << q.x << ", " << q.y;
    }
}

TEST(BandedRing, AnswersAsTheWholeRingDoes) {
    verification::CaseGenerator generator(20261231);
    int boundary_hits = 0;
    for (int r = 0; r < 60; ++r) expect_same_answers(spiky_ring(generator), generator, boundary_hits);
    expect_same_answers(staircase(300), generator, boundary_hits);
    // The vertices and edge midpoints are on the boundary.
    EXPECT_GT(boundary_hits, 1000);
}

}  // namespace
}  // namespace qv::vector::overlay::validity
