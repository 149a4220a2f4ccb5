#include "terrain/height_streaming/page_table_image.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <vector>

#include "support.hpp"

namespace qv::terrain::height_streaming {
namespace {

PageTableShape shape_with_capacity(std::size_t capacity) {
    return PageTableShape{capacity, 5, 129, 129 * 4, 129 * 3};
}

using test::le_word_at;

// The terrain shader's lookup, written out on the host: the probe bound
// published in the header must reach every resident tile.
std::optional<std::size_t> shader_lookup(const SerializedPageTable& table, const TileId& tile) {
    if (table.header.enabled == 0 || table.buckets.empty()) return std::nullopt;
    const std::size_t mask = std::min<std::size_t>(table.header.table_mask, table.buckets.size() - 1);
    const std::size_t probes = std::min<std::size_t>(table.header.max_probe_count, table.buckets.size());
    std::size_t bucket = height_page_hash(tile) & mask;
    for (std::size_t i = 0; i < probes; ++i) {
        const HeightPageTableEntry& entry = table.buckets[bucket];
        if (entry.empty()) return std::nullopt;
        if (entry.lod == tile.lod && entry.x == tile.x && entry.y == tile.y) return bucket;
        bucket = (bucket + 1) & mask;
    }
    return std::nullopt;
}

TEST(PageTableImage, HashesMixLevelColumnAndRow) {
    struct Case {
        TileId tile;
        std::uint32_t hash;
    };
    for (const Case& c : {Case{{0, 0, 0}, 0u}, Case{{1, 0, 0}, 0xEF37DCF1u}, Case{{1, 0, 1}, 0x2D85B076u},
                          Case{{2, 3, 1}, 0x7734ACB4u}})
        EXPECT_EQ(height_page_hash(c.tile), c.hash) << c.tile;
}

TEST(PageTableImage, BucketCountKeepsTheLoadFactorAtMostOneHalf) {
    struct Case {
        std::size_t capacity, buckets;
    };
    for (const Case& c : {Case{0, 2}, Case{1, 2}, Case{2, 4}, Case{3, 8}, Case{4, 8}, Case{5, 16}, Case{64, 128},
                          Case{100, 256}})
        EXPECT_EQ(page_table_bucket_count(c.capacity), c.buckets) << "capacity " << c.capacity;
    EXPECT_EQ(page_table_capacity(0), 1u);
    EXPECT_EQ(page_table_capacity(7), 7u);
    EXPECT_EQ(page_table_byte_size(256), 64u + 32u * 256u);
}

TEST(PageTableImage, AnEmptyResidencyPublishesADisabledTableOfEmptyBuckets) {
    const auto table = SerializedPageTable::from_entries_with_overview({}, shape_with_capacity(3), 1, {});
    ASSERT_TRUE(table.ok()) << table.error().message();
    EXPECT_EQ(table->header.enabled, 0u);
    EXPECT_EQ(table->header.root_ready, 0u);
    EXPECT_EQ(table->header.max_probe_count, 1u);
    EXPECT_EQ(table->header.table_mask, 7u);
    ASSERT_EQ(table->buckets.size(), 8u);

    const auto bytes = table->bytes();
    ASSERT_EQ(bytes.size(), 64u + 8u * 32u);
    for (std::size_t b = 0; b < 8; ++b) {
        const std::size_t at = 64 + 32 * b;
        EXPECT_EQ(le_word_at(bytes, at), kHeightPageEmpty) << "bucket " << b;
        for (std::size_t w = 1; w < 8; ++w) EXPECT_EQ(le_word_at(bytes, at + 4 * w), 0u) << "bucket " << b << " word " << w;
    }
    EXPECT_EQ(shader_lookup(*table, TileId::root()), std::nullopt);
}

TEST(PageTableImage, CapacityCountsPagesAndEqualityIsAccepted) {
    const std::vector<ResidentPage> one{{{0, 0, 0}, {0, 0}}};
    const auto refused = SerializedPageTable::from_entries_with_overview(one, shape_with_capacity(0), 1, {});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "1 resident height pages exceed page-table capacity 0");
    EXPECT_EQ(refused.error().kind(), ErrorKind::Budget);

    // A table created for capacity 0 keeps capacity 1 and so holds the page.
    const auto stored = SerializedPageTable::from_entries_with_overview(
        one, shape_with_capacity(page_table_capacity(0)), 1, {});
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(stored->buckets.size(), 2u);

    std::vector<ResidentPage> four;
    for (std::uint32_t i = 0; i < 4; ++i) four.push_back({{2, i, 1}, {i, 0}});
    EXPECT_TRUE(SerializedPageTable::from_entries_with_overview(four, shape_with_capacity(4), 4, {}).ok());
    four.push_back({{2, 0, 2}, {0, 1}});
    const auto five = SerializedPageTable::from_entries_with_overview(four, shape_with_capacity(4), 4, {});
    ASSERT_FALSE(five.ok());
    EXPECT_EQ(five.error().message(), "5 resident height pages exceed page-table capacity 4");
}

TEST(PageTableImage, HeaderAndBucketsAreLittleEndianWordsAtTheirOffsets) {
    const std::vector<ResidentPage> pages{{{1, 1, 0}, {2, 1}}, {{0, 0, 0}, {0, 0}}};
    const PageTableOverview overview{0.25f, 0.5f, 0.75f, 1.0f, true};
    const auto table = SerializedPageTable::from_entries_with_overview(pages, shape_with_capacity(4), 4, overview);
    ASSERT_TRUE(table.ok());
    const auto bytes = table->bytes();
    ASSERT_EQ(bytes.size(), 64u + 8u * 32u);

    const std::uint32_t expected_header[16] = {1,
                                               1,
                                               7,
                                               1,
                                               5,
                                               129,
                                               516,
                                               387,
                                               std::bit_cast<std::uint32_t>(0.25f),
                                               std::bit_cast<std::uint32_t>(0.5f),
                                               std::bit_cast<std::uint32_t>(0.75f),
                                               std::bit_cast<std::uint32_t>(1.0f),
                                               1,
                                               0,
                                               0,
                                               0};
    for (std::size_t w = 0; w < 16; ++w) EXPECT_EQ(le_word_at(bytes, 4 * w), expected_header[w]) << "header word " << w;
    EXPECT_EQ(bytes[0], 1u) << "the low byte comes first";

    // The root hashes to 0 and nothing smaller precedes it: bucket 0.
    const std::uint32_t root_bucket[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (std::size_t w = 0; w < 8; ++w) EXPECT_EQ(le_word_at(bytes, 64 + 4 * w), root_bucket[w]) << "root word " << w;

    const std::size_t home = height_page_hash({1, 1, 0}) & 7;
    ASSERT_NE(home, 0u) << "the fixture needs the second tile away from the root's bucket";
    const std::uint32_t tile_bucket[8] = {1, 1, 0, 0, 2, 1, 1 * 4 + 2, 0};
    for (std::size_t w = 0; w < 8; ++w)
        EXPECT_EQ(le_word_at(bytes, 64 + 32 * home + 4 * w), tile_bucket[w]) << "tile word " << w;
}

TEST(PageTableImage, AnInvalidOverviewStillPublishesItsRectangle) {
    const PageTableOverview overview{0.125f, 0.25f, 0.375f, 0.5f, false};
    const auto table = SerializedPageTable::from_entries_with_overview({}, shape_with_capacity(1), 1, overview);
    ASSERT_TRUE(table.ok());
    const auto bytes = table->bytes();
    EXPECT_EQ(le_word_at(bytes, 32), std::bit_cast<std::uint32_t>(0.125f));
    EXPECT_EQ(le_word_at(bytes, 44), std::bit_cast<std::uint32_t>(0.5f));
    EXPECT_EQ(le_word_at(bytes, 48), 0u);
}

// Two tiles of level 3 whose home bucket in an 8-bucket table is the last
// one, so that the second probe wraps to bucket 0.
std::pair<TileId, TileId> two_tiles_homed_in_the_last_bucket() {
    std::vector<TileId> found;
    for (std::uint32_t y = 0; y < 8 && found.size() < 2; ++y)
        for (std::uint32_t x = 0; x < 8 && found.size() < 2; ++x)
            if ((height_page_hash({3, x, y}) & 7) == 7) found.push_back({3, x, y});
    EXPECT_EQ(found.size(), 2u);
    return {found[0], found[1]};
}

TEST(PageTableImage, ACollisionProbesOnwardWrappingAndTheImageIgnoresResidencyOrder) {
    const auto [first, second] = two_tiles_homed_in_the_last_bucket();
    // `first` was found earlier in row-major order, so it is smaller in
    // (lod, y, x) and owns the home bucket.
    const std::vector<ResidentPage> forward{{first, {0, 0}}, {second, {1, 0}}};
    const std::vector<ResidentPage> backward{{second, {1, 0}}, {first, {0, 0}}};
    const auto a = SerializedPageTable::from_entries_with_overview(forward, shape_with_capacity(3), 2, {});
    const auto b = SerializedPageTable::from_entries_with_overview(backward, shape_with_capacity(3), 2, {});
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(a->bytes(), b->bytes());
    EXPECT_EQ(a->header.max_probe_count, 2u);
    EXPECT_EQ(a->header.root_ready, 0u);
    EXPECT_EQ((TileId{a->buckets[7].lod, a->buckets[7].x, a->buckets[7].y}), first);
    EXPECT_EQ((TileId{a->buckets[0].lod, a->buckets[0].x, a->buckets[0].y}), second);
    EXPECT_EQ(shader_lookup(*a, second), std::optional<std::size_t>{0});
}

TEST(PageTableImage, EveryPageOfAFullTableIsFoundWithinThePublishedProbeBound) {
    // 64 pages of level 3 fill capacity 64 (128 buckets); slots run over an
    // 8-column mosaic in the order the tiles are listed.
    std::vector<ResidentPage> pages;
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) pages.push_back({{3, x, y}, {7 - x, y}});
    const auto table = SerializedPageTable::from_entries_with_overview(pages, shape_with_capacity(64), 8, {});
    ASSERT_TRUE(table.ok());
    EXPECT_EQ(table->header.enabled, 1u);
    std::size_t occupied = 0;
    for (const auto& bucket : table->buckets)
        if (!bucket.empty()) {
            ++occupied;
            EXPECT_EQ(bucket.slot, bucket.sy * 8 + bucket.sx);
        }
    EXPECT_EQ(occupied, 64u);
    for (const ResidentPage& page : pages) {
        const auto bucket = shader_lookup(*table, page.tile);
        ASSERT_TRUE(bucket.has_value()) << page.tile;
        EXPECT_EQ(table->buckets[*bucket].sx, page.slot.x);
        EXPECT_EQ(table->buckets[*bucket].sy, page.slot.y);
    }
    EXPECT_EQ(shader_lookup(*table, {4, 0, 0}), std::nullopt);
    EXPECT_EQ(shader_lookup(*table, TileId::root()), std::nullopt);
}

TEST(PageTableImage, AResidencyPublishesItsTilesWithItsOwnSlotColumns) {
    auto residency = HeightPageResidency::create(3, 2, std::nullopt);
    ASSERT_TRUE(residency.ok());
    for (std::uint32_t x = 0; x < 4; ++x) ASSERT_TRUE(residency->assign_slot({2, x, 0}).ok());
    const auto table = SerializedPageTable::from_residency(*residency, shape_with_capacity(6), {});
    ASSERT_TRUE(table.ok());
    // The fourth tile went to slot (0, 1): linear slot 3 in a 3-column grid.
    const auto bucket = shader_lookup(*table, {2, 3, 0});
    ASSERT_TRUE(bucket.has_value());
    EXPECT_EQ(table->buckets[*bucket].sx, 0u);
    EXPECT_EQ(table->buckets[*bucket].sy, 1u);
    EXPECT_EQ(table->buckets[*bucket].slot, 3u);

    const auto over = SerializedPageTable::from_residency(*residency, shape_with_capacity(3), {});
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().message(), "4 resident height pages exceed page-table capacity 3");
}

}  // namespace
}  // namespace qv::terrain::height_streaming
