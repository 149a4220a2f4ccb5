#include "geo/scene_domain/cityjson_footprints.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>
#include <nlohmann/json.hpp>

namespace qv::geo::scene_domain {
namespace {

using nlohmann::json;
using Ring = std::vector<std::uint64_t>;

TEST(FirstIndexRing, TheFirstArrayOfIndicesInDocumentOrder) {
    EXPECT_EQ(first_index_ring(json::parse("[0, 1, 2]")), Ring({0, 1, 2}));
    EXPECT_EQ(first_index_ring(json::parse("[[[0, 3, 2]], [[4, 5]]]")), Ring({0, 3, 2}));
    EXPECT_EQ(first_index_ring(json::parse("[[[[7, 8, 9]]]]")), Ring({7, 8, 9}));
    // An empty array is a ring of no indices.
    EXPECT_EQ(first_index_ring(json::parse("[[\"x\"], [], [1]]")), Ring{});
    // A negative index or a fraction disqualifies the array that holds it.
    EXPECT_EQ(first_index_ring(json::parse("[[-1, 2], [1.0, 2], [\"a\", [3, 4]], [5]]")), Ring({3, 4}));
    EXPECT_EQ(first_index_ring(json::parse("[[-1], [[2.5]]]")), std::nullopt);
    EXPECT_EQ(first_index_ring(json::parse("3")), std::nullopt);
    EXPECT_EQ(first_index_ring(json(nullptr)), std::nullopt);
    // Signed integers (as values built in memory hold them) count too.
    EXPECT_EQ(first_index_ring(json::array({json(std::int64_t{4}), json(std::int64_t{0})})), Ring({4, 0}));
}

TEST(FirstIndexRing, NestingDeeperThanAnyStackIsWalkedOnTheHeap) {
    json value = json::array({1, 2, 3});
    for (int level = 0; level < 200000; ++level) value = json::array({json::array({"skip"}), std::move(value)});
    EXPECT_EQ(first_index_ring(value), Ring({1, 2, 3}));
    // The tree's own destructor must not be what overflows the stack here:
    // unwind it by hand.
    while (value.is_array() && value.size() == 2) {
        json inner = std::move(value[1]);
        value = std::move(inner);
    }
}

}  // namespace
}  // namespace qv::geo::scene_domain
