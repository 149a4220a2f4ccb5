// Reading a GPU level-of-detail selection's readback bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "terrain/clipmap/lod_records.hpp"
#include "terrain/renderer/inputs/clipmap/lod_readback.hpp"

namespace qv::terrain::renderer {
namespace {

std::vector<std::uint8_t> readback(std::uint32_t visible, std::uint32_t triangles, std::uint32_t capacity) {
    std::vector<std::uint8_t> bytes(16 + 56 * std::size_t{capacity}, 0);
    std::memcpy(bytes.data(), &visible, 4);
    std::memcpy(bytes.data() + 4, &triangles, 4);
    for (std::uint32_t i = 0; i < capacity; ++i) {
        terrain::clipmap::TileInfo t;
        t.tile_id = 40 + i;
        t.selected_lod = i % 3;
        t.distance = 1.5f * i;
        std::memcpy(bytes.data() + 16 + 56 * i, &t, 56);
    }
    return bytes;
}

TEST(LodReadback, OnlyTheVisibleRecordsUpToTheCapacityAreTheSelection) {
    struct Case {
        std::uint32_t visible, capacity;
        std::size_t tiles;
        std::uint32_t culled;
    };
    const Case cases[] = {
        {2, 3, 2, 1},  // the third record is stale
        {3, 3, 3, 0},
        {0, 3, 0, 3},
        {5, 3, 3, 0},  // a count past the capacity keeps what there is room for
        {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.visible << " of " << c.capacity);
        auto result = parse_lod_selection_readback(readback(c.visible, 777, c.capacity), c.capacity);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result->tiles.size(), c.tiles);
        EXPECT_EQ(result->culled, c.culled);
        EXPECT_EQ(result->total_triangles, 777u);
        for (std::uint32_t i = 0; i < result->tiles.size(); ++i) {
            EXPECT_EQ(result->tiles[i].tile_id, 40 + i);
            EXPECT_EQ(result->tiles[i].selected_lod, i % 3);
            EXPECT_EQ(result->tiles[i].distance, 1.5f * i);
        }
    }
}

TEST(LodReadback, BytesOfAnotherLengthAreRefused) {
    for (const std::size_t length : {0ul, 15ul, 16ul + 56 * 3 - 1, 16ul + 56 * 3 + 1, 16ul + 56 * 4}) {
        std::vector<std::uint8_t> bytes = readback(1, 0, 3);
        bytes.resize(length);
        auto result = parse_lod_selection_readback(bytes, 3);
        ASSERT_FALSE(result.ok()) << length;
        EXPECT_EQ(result.error().kind(), ErrorKind::Readback);
        EXPECT_EQ(result.error().message(), "LOD selection readback size drift");
    }
}

}  // namespace
}  // namespace qv::terrain::renderer
