#include "vector/overlay/verification/cases.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "vector/overlay/model/debug_render.hpp"

namespace qv::vector::overlay::verification {
namespace {

// The first draws of seed 1, worked by hand: x = 1; x ^= x << 13 gives
// 0x2001; x ^= x >> 7 gives 0x2041; x ^= x << 17 gives 0x40822041.
TEST(CaseGenerator, IsTheXorshiftStreamAndZeroSeedsLikeOne) {
    CaseGenerator one(1);
    CaseGenerator zero(0);
    const std::uint64_t want[] = {0x40822041u, 0x100041060c011441u, 0x9b1e842f6e862629u};
    for (const std::uint64_t w : want) {
        EXPECT_EQ(one.next(), w);
        EXPECT_EQ(zero.next(), w);
    }
}

TEST(CaseGenerator, DrawsSixteenthsOfCoordinatesAndSizes) {
    // The raw draws above (and those of the default seed, worked with Python
    // integers): 0x9b1e842f6e862629 is negative as a signed integer, so its
    // remainder by 1024 is negative too: -471 / 16.
    struct Case { std::uint64_t seed; double coordinates[3]; double sizes[3]; };
    const Case cases[] = {
        {1, {4.0625, 4.0625, -29.4375}, {1.0625, 1.0625, 3.5625}},
        {4995973356563219777u, {-39.3125, 3.0, 42.5}, {1.6875, 4.0, 3.5}},
    };
    for (const Case& c : cases) {
        CaseGenerator coordinates(c.seed);
        CaseGenerator sizes(c.seed);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(coordinates.coordinate(), c.coordinates[i]) << c.seed << " draw " << i;
            EXPECT_EQ(sizes.size(), c.sizes[i]) << c.seed << " draw " << i;
        }
    }
}

TEST(CaseRectangle, IsOneClosedCounterClockwiseRing) {
    EXPECT_EQ(model::debug_render(rectangle(1, 2, 3, 0.5)),
              "MultiPolygon([Polygon { exterior: [Point { x: 1.0, y: 2.0 }, Point { x: 4.0, y: 2.0 }, "
              "Point { x: 4.0, y: 2.5 }, Point { x: 1.0, y: 2.5 }, Point { x: 1.0, y: 2.0 }], holes: [] }])");
}

model::Ring ring_of(const model::MultiPolygon& polygons) { return polygons.polygons.at(0).exterior; }

TEST(CasePair, CyclesThroughTheSixKinds) {
    // Seed 1 draws x0 = 4.0625, y0 = 4.0625, w = 3.5625 and h = 3.3125 first,
    // then, for kind 0 only, bx = -25.6875 and by = -63.9375.
    const double x0 = 4.0625, y0 = 4.0625, w = 3.5625, h = 3.3125;
    const model::MultiPolygon a = rectangle(x0, y0, w, h);
    struct Case { std::uint64_t index; model::Ring b; };
    const Case cases[] = {
        {0, ring_of(rectangle(-25.6875, -63.9375, w, h))},
        {1, ring_of(rectangle(x0 + w, y0, w, h))},
        {2, ring_of(rectangle(x0 + w, y0 + 0.25 * h, w, h))},
        {3, {{5.84375, y0 - h}, {9.40625, y0 - h}, {9.40625, y0}, {x0 + w, y0}, {5.84375, y0}, {5.84375, y0 - h}}},
        {4, {{x0 - w, 5.71875}, {x0 + 2 * w, 5.71875}, {x0 + 2 * w, 5.71875 + 0x1p-46}, {x0 - w, 5.71875}}},
        {5,
         {{x0 - w, y0 - h}, {x0 + 2 * w, y0 - h}, {x0 + 2 * w, y0 + 2 * h}, {5.84375, 6.546875}, {x0 - w, y0 + 2 * h},
          {x0 - w, y0 - h}}},
    };
    for (const Case& c : cases) {
        CaseGenerator generator(1);
        const CasePair got = pair(c.index, generator);
        EXPECT_EQ(model::debug_render(got.a), model::debug_render(a)) << c.index;
        EXPECT_EQ(model::debug_render(got.b), model::debug_render(model::MultiPolygon{{model::Polygon{c.b, {}}}})) << c.index;
        // Only kind 0 draws more than four values: the next draw is the fifth
        // or the seventh of the stream.
        CaseGenerator stream(1);
        for (int i = 0; i < (c.index == 0 ? 6 : 4); ++i) stream.next();
        EXPECT_EQ(generator.next(), stream.next()) << c.index;
    }
}

TEST(CasePair, TouchingKindsKeepTheEdgeExact) {
    // Kind 1 shares A's right edge bit for bit; kind 2 (at even indices)
    // starts exactly there too.
    for (const std::uint64_t index : {1u, 2u, 7u, 8u}) {
        CaseGenerator generator(99);
        const CasePair got = pair(index, generator);
        const double right = got.a.polygons[0].exterior[1].x;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got.b.polygons[0].exterior[0].x), std::bit_cast<std::uint64_t>(right))
            << index;
    }
}

}  // namespace
}  // namespace qv::vector::overlay::verification
