/*
 * Tests the bridge to the oracle library and the measuring loop that runs either engine over a
 * list of pairs. A round trip must return the same rings and report validity as a flag. Measuring
 * returns one union and one intersection per pair, in input order, and a single failing pair turns
 * the whole call into an error that names the check.
 */
#include "vector/overlay/verification_oracle/oracle.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "vector/overlay/model/debug_render.hpp"

namespace qv::vector::overlay::verification_oracle {
namespace {

// Each entry is x0, y0, x1, y1 and becomes a closed ring, counter-clockwise when x0 < x1 and y0 <
// y1.
model::MultiPolygon boxes(std::vector<std::array<double, 4>> corners) {
    model::MultiPolygon out;
    for (const auto& [x0, y0, x1, y1] : corners)
        out.polygons.push_back(model::Polygon{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}}, {}});
    return out;
}

// Shoelace area of the exteriors minus the holes, either orientation.
double plain_area(const model::MultiPolygon& polygons) {
    const auto ring_area = [](const model::Ring& ring) {
        double sum = 0.0;
        // Writing the limit as k + 1 < size keeps an empty ring from wrapping the unsigned size
        // around. No closing term is added, because the rings already repeat their first point.
        for (std::size_t k = 0; k + 1 < ring.size(); ++k) sum += ring[k].x * ring[k + 1].y - ring[k].y * ring[k + 1].x;
        return std::fabs(0.5 * sum);
    };
    double total = 0.0;
    for (const model::Polygon& polygon : polygons.polygons) {
        total += ring_area(polygon.exterior);
        for (const model::Ring& hole : polygon.holes) total -= ring_area(hole);
    }
    return total;
}

TEST(OracleConversion, KeepsEveryPointOfEveryRing) {
    // The value 1e-300 would become zero if a coordinate passed through single precision, so it
    // shows that full doubles survive the conversion.
    model::MultiPolygon holed = boxes({{0, 0, 4, 4}, {10, -0.0, 11.5, 1e-300}});
    holed.polygons[0].holes.push_back({{1, 1}, {1, 2}, {2, 2}, {2, 1}, {1, 1}});
    const auto got = round_trip(holed);
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_EQ(model::debug_render(got->polygons), model::debug_render(holed));
    EXPECT_TRUE(got->valid);
    const model::MultiPolygon bow_tie{{model::Polygon{{{0, 0}, {2, 2}, {2, 0}, {0, 2}, {0, 0}}, {}}}};
    const auto crossed = round_trip(bow_tie);
    // A self-crossing ring still converts successfully; only the valid flag reports it.
    ASSERT_TRUE(crossed.ok());
    EXPECT_FALSE(crossed->valid);
}

TEST(OracleMeasure, BothEnginesUniteAndIntersectEveryPair) {
    const std::vector<CasePair> pairs{
        {boxes({{0, 0, 2, 2}}), boxes({{1, 1, 3, 3}})},     // overlapping: 7 and 1
        {boxes({{0, 0, 1, 1}}), boxes({{1, 0, 2, 1}})},     // sharing an edge: 2 and 0
        {boxes({{0, 0, 1, 1}}), boxes({{5, 5, 6, 7}})},     // disjoint: 3 and 0
    };
    // Both arrays follow the order of pairs. For the overlapping squares the union is 4 + 4 - 1 =
    // 7.
    const double union_areas[] = {7, 2, 3};
    const double intersection_areas[] = {1, 0, 0};
    for (const Engine engine : {Engine::Exact, Engine::Oracle}) {
        const auto got = measure(pairs, engine);
        ASSERT_TRUE(got.ok()) << got.error().message;
        // Must stop the test on a mismatch, since the loop below indexes the results by pair.
        ASSERT_EQ(got->results.size(), pairs.size());
        EXPECT_GE(got->elapsed_ms, 0.0);
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            // Exact equality is possible because all corners are small integers, which are also
            // multiples of the exact engine's step of 2^-45.
            EXPECT_EQ(plain_area(got->results[i].union_result.geometry), union_areas[i]) << i;
            EXPECT_EQ(plain_area(got->results[i].intersection_result.geometry), intersection_areas[i]) << i;
        }
        // Only the exact engine reports its snapping figures.
        EXPECT_EQ(got->results[0].union_result.snap_step, engine == Engine::Exact ? 0x1p-45 : 0.0);
    }
}

// The two engines refuse for different reasons: the oracle path checks validity before the union,
// while the exact engine itself rejects the infinite coordinate and its message is passed on
// behind a prefix.
TEST(OracleMeasure, FailsNamingTheCheck) {
    const model::MultiPolygon bow_tie{{model::Polygon{{{0, 0}, {2, 2}, {2, 0}, {0, 2}, {0, 0}}, {}}}};
    const model::MultiPolygon infinite = boxes({{0, 0, 1, std::numeric_limits<double>::infinity()}});
    struct Case { const char* name; CasePair pair; Engine engine; const char* message; };
    const Case cases[] = {
        {"invalid oracle input", {boxes({{0, 0, 1, 1}}), bow_tie}, Engine::Oracle,
         "oracle check failed: both inputs valid before the union"},
        {"exact union error", {infinite, boxes({{0, 0, 1, 1}})}, Engine::Exact,
         "exact union failed: NaN or infinity coordinate rejected before polygon sweep"},
    };
    for (const Case& c : cases) {
        // A good pair comes first, so the failure is met after one pair has succeeded and must
        // still make the whole call fail.
        const std::vector<CasePair> pairs{{boxes({{0, 0, 1, 1}}), boxes({{2, 2, 3, 3}})}, c.pair};
        const auto got = measure(pairs, c.engine);
        ASSERT_FALSE(got.ok()) << c.name;
        EXPECT_EQ(got.error().message, c.message) << c.name;
    }
}

TEST(OracleMeasure, NoPairsGiveNoResults) {
    // An empty list is a success with no results, not an error.
    const auto got = measure({}, Engine::Oracle);
    ASSERT_TRUE(got.ok());
    EXPECT_TRUE(got->results.empty());
}

}  // namespace
}  // namespace qv::vector::overlay::verification_oracle
