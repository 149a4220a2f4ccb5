/*
 * Fixes the byte layout of a tile's leaf, its JSON record and the three orders in which tiles are
 * sorted. leaf_tile builds the inputs with one shared content hash, so two tiles differ just in
 * the numbers passed unless a test replaces the hash.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

#include "repro/provenance/contributing_tile.hpp"

namespace qv::repro::provenance {
namespace {

ContributingTile leaf_tile(std::uint32_t slot, std::uint32_t source, std::uint32_t x = 0, std::uint32_t y = 0,
                      std::uint32_t mip = 0) {
    ContributingTile t;
    t.content_hash.fill(0xCD);
    t.family_slot = slot;
    t.source_id = source;
    t.tile_x = x;
    t.tile_y = y;
    t.mip_level = mip;
    return t;
}

// The text of a content hash of 32 bytes 0xCD.
std::string cd_hex() {
    std::string text;
    for (int i = 0; i < 32; ++i) text += "cd";
    return text;
}

TEST(ContributingTile, LeafLayout) {
    const TileLeaf leaf = tile_leaf(leaf_tile(1, 0x01020304, 5, 6, 7));
    // After the first four bytes come slot, source, x, y and mip, each as four little-endian
    // bytes: source 0x01020304 reads 04030201. That makes 4 + 5 * 4 = 24 bytes, and the content
    // hash fills the rest.
    EXPECT_EQ(to_hex(std::span(leaf.data(), 24)), "56544c4601000000040302010500000006000000" "07000000");
    EXPECT_TRUE(std::all_of(leaf.begin() + 24, leaf.end(), [](std::uint8_t b) { return b == 0xCD; }));
}

TEST(ContributingTile, RecordNamesTheFamily) {
    EXPECT_EQ(tile_record(leaf_tile(0, 3, 1, 2, 4)).dump(),
              R"({"content_hash":")" + cd_hex() +
                  R"(","family":"albedo","family_slot":0,"mip_level":4,"source_id":3,"tile_x":1,"tile_y":2})");
    EXPECT_EQ(tile_record(leaf_tile(1, 0))["family"], "normal");
    EXPECT_EQ(tile_record(leaf_tile(2, 0))["family"], "mask");
    // A slot without a name is still recorded, and its number is kept beside the "unknown" text.
    const nlohmann::json unknown = tile_record(leaf_tile(7, 0));
    EXPECT_EQ(unknown["family"], "unknown");
    EXPECT_EQ(unknown["family_slot"], 7);
}

TEST(ContributingTile, LeafOrderIsBytewiseFeedbackOrderIsNumeric) {
    // In the leaf, slot 256 is 00 01 00 00 and slot 1 is 01 00 00 00, so 256 sorts first by bytes
    // although it is the larger number.
    EXPECT_TRUE(leaf_order_less(leaf_tile(256, 0), leaf_tile(1, 0)));
    EXPECT_FALSE(leaf_order_less(leaf_tile(1, 0), leaf_tile(256, 0)));
    EXPECT_TRUE(feedback_order_less(leaf_tile(1, 0), leaf_tile(256, 0)));
    // Feedback order: slot, source, mip, row, column.
    std::vector<ContributingTile> tiles = {leaf_tile(0, 1, 0, 0, 1), leaf_tile(0, 1, 1, 0, 0), leaf_tile(0, 1, 0, 1, 0),
                                           leaf_tile(0, 0, 9, 9, 9)};
    std::stable_sort(tiles.begin(), tiles.end(), feedback_order_less);
    // Source 0 leads in spite of its 9s, x = 1 in row 0 comes before x = 0 in row 1, and mip 1 is
    // last although its coordinates are both 0.
    EXPECT_EQ(tiles, (std::vector<ContributingTile>{leaf_tile(0, 0, 9, 9, 9), leaf_tile(0, 1, 1, 0, 0), leaf_tile(0, 1, 0, 1, 0),
                                                    leaf_tile(0, 1, 0, 0, 1)}));
}

TEST(ContributingTile, SourceTableEntryOrder) {
    ContributingTile low_hash = leaf_tile(0, 5);
    low_hash.content_hash.fill(0x01);
    // The source id outweighs the slot: source 4 in slot 1 comes before source 5 in slot 0. The
    // slot decides next between equal sources, and the hash decides when both are equal.
    EXPECT_LT(source_table_entry(leaf_tile(1, 4)), source_table_entry(leaf_tile(0, 5)));
    EXPECT_LT(source_table_entry(leaf_tile(0, 5)), source_table_entry(leaf_tile(2, 5)));
    EXPECT_LT(source_table_entry(low_hash), source_table_entry(leaf_tile(0, 5)));
}

}  // namespace
}  // namespace qv::repro::provenance
