// The banded locator answers as the plain winding test over the whole ring,
// whichever of its four rays it takes: at random points, at every vertex, on
// the edges, and on the lines through the vertices, where half-open counting
// and rays grazing vertices would show a wrong count. The walk, the bands and
// the locator that turns from one to the other decide most edges by
// comparisons alone; all three answer as a winding test that puts every edge
// to the exact side test, also a unit in the last place off the edges and
// far from the origin.
#include "vector/overlay/validity/point_location.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <cstdint>
#include <utility>
#include <vector>

#include "vector/exact/predicates/predicates.hpp"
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
    BandedRing banded(ring);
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

// Every edge through the exact side test: on it when on its line within its
// box, else counted half-open in y by the side p lies on.
Location side_tested(const model::Point& p, std::span<const model::Point> ring) {
    long winding = 0;
    for (std::size_t k = 0; k + 1 < ring.size(); ++k) {
        const model::Point& a = ring[k];
        const model::Point& b = ring[k + 1];
        const double side = exact::predicates::orient2d_with_stage(a.x, a.y, b.x, b.y, p.x, p.y).value;
        if (side == 0.0 && std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
            p.y <= std::max(a.y, b.y))
            return Location::Boundary;
        if (a.y <= p.y && p.y < b.y && side > 0.0) ++winding;
        else if (b.y <= p.y && p.y < a.y && side < 0.0) --winding;
    }
    return winding != 0 ? Location::Inside : Location::Outside;
}

// Teeth of height 10 and width 1/8: every band across y holds hundreds of
// edges, so the bands are ordered and the ray across y is looked at too.
model::Ring comb(int teeth) {
    model::Ring ring{{0, 0}};
    for (int i = 0; i < teeth; ++i) {
        const double x = i / 4.0;
        ring.push_back({x, 10.0});
        ring.push_back({x + 0.125, 10.0});
        ring.push_back({x + 0.125, 0.5});
        ring.push_back({x + 0.25, 0.5});
    }
    ring.push_back({teeth / 4.0, -1.0});
    ring.push_back({0, -1.0});
    ring.push_back({0, 0});
    return ring;
}

TEST(RingLocation, WalkBandsAndLocatorAnswerAsTheExactSideTest) {
    verification::CaseGenerator generator(264);
    int boundary = 0;
    int inside = 0;
    for (const double offset : {0.0, 0x1p40, 0x1p44, 0x1p48, 0x1p52}) {
        std::vector<model::Ring> rings;
        for (int r = 0; r < 6; ++r) rings.push_back(spiky_ring(generator));
        rings.push_back(comb(120));
        rings.push_back(staircase(100));
        for (model::Ring& ring : rings) {
            for (model::Point& p : ring) p = {p.x + offset, p.y - offset};
            std::vector<model::Point> queries;
            const auto nudged = [&](const model::Point& p) {
                queries.push_back(p);
                queries.push_back({std::nextafter(p.x, INFINITY), p.y});
                queries.push_back({std::nextafter(p.x, -INFINITY), p.y});
                queries.push_back({p.x, std::nextafter(p.y, INFINITY)});
                queries.push_back({p.x, std::nextafter(p.y, -INFINITY)});
            };
            for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
                nudged(ring[i]);
                nudged({(ring[i].x + ring[i + 1].x) / 2.0, (ring[i].y + ring[i + 1].y) / 2.0});
            }
            for (int k = 0; k < 300; ++k)
                queries.push_back({offset + uniform(generator, -11.0, 31.0), -offset + uniform(generator, -11.0, 11.0)});
            BandedRing banded(ring);
            RingLocator locator(ring);
            for (const model::Point& q : queries) {
                const Location want = side_tested(q, ring);
                boundary += want == Location::Boundary;
                inside += want == Location::Inside;
                ASSERT_EQ(static_cast<int>(locate(q, ring)), static_cast<int>(want)) << "at " << q.x << ", " << q.y;
                ASSERT_EQ(static_cast<int>(banded.locate(q)), static_cast<int>(want)) << "at " << q.x << ", " << q.y;
                ASSERT_EQ(static_cast<int>(locator.locate(q)), static_cast<int>(want)) << "at " << q.x << ", " << q.y;
            }
        }
    }
    EXPECT_GT(boundary, 5000);
    EXPECT_GT(inside, 5000);
}

// A ring scans its crowded bands whole until its queries have scanned
// kScansBeforeOrdering times its entries, then orders them and takes the
// ray with the fewest candidates: the answers are those of the whole ring
// before and after. An open path never orders, nor does a ring without a
// crowded band (the staircase's hold a few edges each).
TEST(BandedRing, AnswersAsTheWholeRingDoesBeforeAndAfterOrdering) {
    verification::CaseGenerator generator(20270102);
    model::Ring open = comb(200);
    open.pop_back();
    struct Case {
        model::Ring ring;
        bool orders;
    };
    const Case cases[] = {{comb(200), true}, {staircase(300), false}, {open, false}};
    for (const Case& c : cases) {
        BandedRing banded(c.ring);
        int before = 0;
        int after = 0;
        for (int pass = 0; pass < 4; ++pass) {
            for (std::size_t i = 0; i + 1 < c.ring.size(); ++i) {
                const model::Point& a = c.ring[i];
                const model::Point& b = c.ring[i + 1];
                for (const model::Point& q :
                     {a, model::Point{(a.x + b.x) / 2, (a.y + b.y) / 2}, model::Point{a.x + 1.0 / 16, a.y + 1.0 / 32},
                      model::Point{uniform(generator, -1.0, 80.0), uniform(generator, -2.0, 11.0)}}) {
                    (banded.ordered() ? after : before) += 1;
                    ASSERT_EQ(static_cast<int>(banded.locate(q)), static_cast<int>(locate(q, c.ring)))
                        << "at " << q.x << ", " << q.y << (banded.ordered() ? " ordered" : " scanned whole");
                }
            }
        }
        EXPECT_EQ(banded.ordered(), c.orders);
        EXPECT_GT(before, 50);
        if (c.orders) {
            EXPECT_GT(after, 500);
        }
    }
}

// Each long band lists its own filed edges by far end, and again by near
// end, equal ends by edge number; a short band lists them as filed. The
// comb's teeth share their ends' x with their neighbours, so ties are many.
TEST(BandedRing, LongBandsListTheirEdgesInTheOrderOfTheirEnds) {
    verification::CaseGenerator generator(20270101);
    std::vector<model::Ring> rings = {comb(300), staircase(300)};
    for (int r = 0; r < 4; ++r) rings.push_back(spiky_ring(generator));
    int long_bands = 0;
    int short_bands = 0;
    for (const model::Ring& ring : rings) {
        std::vector<model::Segment> edges;
        for (std::size_t k = 0; k + 1 < ring.size(); ++k) edges.push_back({ring[k], ring[k + 1]});
        BandedRing::Axis axis(edges);
        axis.order();
        const auto high_of = [&](std::size_t k) { return std::max(axis.edges[k].start.x, axis.edges[k].end.x); };
        const auto low_of = [&](std::size_t k) { return std::min(axis.edges[k].start.x, axis.edges[k].end.x); };
        for (std::size_t b = 0; b < axis.bands.band_count(); ++b) {
            const std::size_t first = axis.bands.band_start(b);
            const std::size_t last = axis.bands.band_start(b + 1);
            const std::vector<std::size_t> filed(axis.bands.entries().begin() + first, axis.bands.entries().begin() + last);
            std::vector<std::size_t> by_high(axis.by_high.begin() + first, axis.by_high.begin() + last);
            std::vector<std::size_t> by_low(axis.by_low.begin() + first, axis.by_low.begin() + last);
            for (std::size_t e = first; e < last; ++e) {
                ASSERT_EQ(axis.high[e], high_of(axis.by_high[e]));
                ASSERT_EQ(axis.low[e], low_of(axis.by_low[e]));
            }
            if (filed.size() <= BandedRing::kScannedBand) {
                ++short_bands;
                EXPECT_EQ(by_high, filed);
                EXPECT_EQ(by_low, filed);
                continue;
            }
            ++long_bands;
            const auto in_order = [](const std::vector<std::size_t>& order, const auto& key) {
                for (std::size_t e = 1; e < order.size(); ++e)
                    if (!(std::pair(key(order[e - 1]), order[e - 1]) < std::pair(key(order[e]), order[e]))) return false;
                return true;
            };
            EXPECT_TRUE(in_order(by_high, high_of)) << "band " << b;
            EXPECT_TRUE(in_order(by_low, low_of)) << "band " << b;
            std::sort(by_high.begin(), by_high.end());
            std::sort(by_low.begin(), by_low.end());
            EXPECT_EQ(by_high, filed) << "band " << b;
            EXPECT_EQ(by_low, filed) << "band " << b;
        }
    }
    EXPECT_GT(long_bands, 20);
    EXPECT_GT(short_bands, 20);
}

}  // namespace
}  // namespace qv::vector::overlay::validity
