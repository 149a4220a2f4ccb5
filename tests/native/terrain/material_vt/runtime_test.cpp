// The runtime's host state: feedback turned into sorted, deduplicated keys
// and retained requests, keys stepped to stored pages, resident tiles
// reported, page-table entries cleared, and residency statistics.
#include "terrain/material_vt/runtime.hpp"

#include <gtest/gtest.h>

#include "foundation/memory/registry.hpp"
#include "runtime_fixture.hpp"

namespace qv::terrain::material_vt {
namespace {

using testing::add_source;
using testing::make_resident;
using testing::make_runtime;
using testing::small_config;
using testing::store_from_mip;
using testing::store_holding_all;
using gpu::transfers::FeedbackEntry;

TEST(RuntimeTest, TotalPagesCountEveryMipOfTheChain) {
    EXPECT_EQ(total_pages_for(1024, 512, 256, 3), 11u);  // 4 x 2 + 2 x 1 + 1 x 1
    EXPECT_EQ(total_pages_for(1000, 1, 256, 1), 4u);
    // A zero tile divides by 1 after (16 + 0 - 1): 15 x 15, then 8 x 8.
    EXPECT_EQ(total_pages_for(16, 16, 0, 2), 15u * 15u + 8u * 8u);
    EXPECT_EQ(total_pages_for(0x8000'0000u, 0x8000'0000u, 1, 1), 0xFFFF'FFFFu);  // saturates
}

TEST(RuntimeTest, ARuntimeStartsWithEveryLevelZeroedAndDirty) {
    auto rt = make_runtime(small_config(2));
    ASSERT_NE(rt, nullptr);
    EXPECT_EQ(rt->level_count(), 3u * 2u * 3u);
    EXPECT_EQ(rt->dirty_levels.size(), 18u);
    EXPECT_EQ(rt->page_tables[rt->level_index(1, 1, 2)].size(), 1u);
    EXPECT_EQ(rt->page_tables[rt->level_index(0, 0, 1)].size(), 4u);
    EXPECT_EQ(rt->slot_size, 4u);
    EXPECT_EQ(rt->page_table_base_size, std::make_pair(4u, 4u));
    // Albedo, material 1, tile (2, 3) at mip 1: layer 1 folded into x.
    EXPECT_EQ(rt->tile_cache_id({0, 1, 2, 3, 1}), (TileId{1 * 4 + 2, 3, 1}));
}

TEST(RuntimeTest, ConfigurationsThatCannotWorkAreRefused) {
    struct Case {
        void (*change)(RuntimeConfig&);
        const char* message;
    };
    const Case cases[] = {
        {[](RuntimeConfig& c) { c.tile_size = 0; }, "terrain VT slot size 0 must be in 1..=4294967295"},
        {[](RuntimeConfig& c) { c.material_count = 5; }, "terrain VT material_count 5 must be in 1..=4"},
        {[](RuntimeConfig& c) { c.mip_count = 0; }, "terrain VT mip_count must be at least 1"},
        {[](RuntimeConfig& c) { c.tiles_x = c.tiles_y = 1u << 16; c.mip_count = 1; },
         "terrain VT page table of 206158430208 bytes exceeds the 512 MiB limit"},
    };
    for (const Case& c : cases) {
        RuntimeConfig config = small_config();
        c.change(config);
        auto rt = TerrainMaterialVTRuntime::create(config);
        ASSERT_FALSE(rt.ok()) << c.message;
        EXPECT_EQ(rt.error().message(), c.message);
    }
}

TEST(RuntimeTest, FeedbackBecomesSortedDistinctKeysAndRetainedRequests) {
    auto rt = make_runtime(small_config(2));
    for (std::uint32_t f = 0; f < 3; ++f)
        for (std::uint32_t m = 0; m < 2; ++m) add_source(*rt, f, m, store_holding_all());
    make_resident(*rt, {1, 1, 3, 3, 0});
    const std::vector<FeedbackEntry> entries{
        {3, 3, 0, 4},  // key 4 with two materials: normal (1), material 1 -- resident
        {2, 1, 0, 1},  // albedo material 0
        {2, 1, 0, 1},  // the same tile again
        {1, 1, 0, 1},
        {0, 0, 1, 1},  // mip 1
        {0, 0, 0, 0},  // empty slot
        {0, 0, 0, 7},  // family 3: not a material family
        {0, 0, 3, 1},  // mip beyond the chain
        {4, 0, 0, 1},  // x beyond the tiles
        {2, 0, 1, 2},  // x beyond the 2 tiles of mip 1
    };
    rt->ingest_shader_feedback(entries);
    const std::vector<TileKey> expected{{0, 0, 1, 1, 0}, {0, 0, 2, 1, 0}, {0, 0, 0, 0, 1}, {1, 1, 3, 3, 0}};
    EXPECT_EQ(rt->latest_feedback, expected);
    // The resident normal tile is in the feedback but not retained.
    EXPECT_EQ(rt->retained_requests[0].size(), 3u);
    EXPECT_TRUE(rt->retained_requests[1].empty());
    EXPECT_EQ(rt->stats.feedback_requests, 3u);
    EXPECT_EQ(rt->stats.retained_requests, 3u);
    // A later frame replaces the feedback and adds to what is retained.
    const std::vector<FeedbackEntry> later{{0, 0, 0, 3}};
    rt->ingest_shader_feedback(later);
    EXPECT_EQ(rt->latest_feedback, (std::vector<TileKey>{{1, 0, 0, 0, 0}}));
    EXPECT_EQ(rt->stats.retained_requests, 4u);
}

TEST(RuntimeTest, RequestsStepUpToTheMipsTheStoreHolds) {
    RuntimeConfig config = small_config();
    config.tiles_x = config.tiles_y = 8;
    config.mip_count = 4;
    auto rt = make_runtime(config);
    add_source(*rt, 0, 0, store_from_mip(2));
    add_source(*rt, 1, 0, store_from_mip(9));
    const std::vector<FeedbackEntry> entries{{5, 7, 0, 1}, {5, 7, 0, 2}};
    rt->ingest_shader_feedback(entries);
    EXPECT_EQ(rt->retained_requests[0], (std::unordered_set<TileKey, TileKeyHash>{{0, 0, 1, 1, 2}}));
    EXPECT_TRUE(rt->retained_requests[1].empty());
    EXPECT_EQ(rt->stats.store_page_misses, 1u);
    EXPECT_EQ(rt->latest_feedback.size(), 2u);
    // A key without a source is returned unchanged.
    TileKey unsourced{2, 0, 5, 7, 0};
    EXPECT_EQ(rt->resolve_store_key(unsourced), (TileKey{2, 0, 5, 7, 0}));
}

TEST(RuntimeTest, FeedbackWithoutSourcesIsIgnored) {
    auto rt = make_runtime(small_config());
    const std::vector<FeedbackEntry> entries{{0, 0, 0, 1}};
    rt->ingest_shader_feedback(entries);
    EXPECT_TRUE(rt->latest_feedback.empty());
    EXPECT_EQ(rt->retained_request_total(), 0u);
}

TEST(RuntimeTest, KeysResolveToTheirNearestResidentTileOnce) {
    auto rt = make_runtime(small_config());
    add_source(*rt, 0, 0, store_holding_all());
    add_source(*rt, 2, 0, store_holding_all());
    make_resident(*rt, {0, 0, 0, 0, 1});  // parent of mip-0 tiles (0..1, 0..1)
    make_resident(*rt, {0, 0, 3, 3, 0});
    make_resident(*rt, {2, 0, 0, 0, 2});
    foundation::crypto::Sha256Digest uploaded{};
    uploaded[0] = 0x55;
    rt->tile_content_hashes[{0, 0, 3, 3, 0}] = uploaded;
    const std::vector<TileKey> keys{{0, 0, 1, 0, 0}, {0, 0, 0, 1, 0}, {0, 0, 3, 3, 0},
                                    {2, 0, 3, 3, 0}, {1, 0, 0, 0, 0}, {0, 0, 0, 0, 5}};
    const auto tiles = rt->resolve_feedback_keys_to_tiles(keys);
    ASSERT_EQ(tiles.size(), 3u);
    // Albedo (source 1): mip 0 before mip 1; mask (source 9) last.
    EXPECT_EQ(tiles[0], (repro::provenance::ContributingTile{uploaded, 0, 1, 3, 3, 0}));
    EXPECT_EQ(tiles[1].mip_level, 1u);
    EXPECT_EQ(tiles[1].content_hash, rt->prepared_sources.at({0, 0}).content_hash);
    EXPECT_EQ(tiles[2], (repro::provenance::ContributingTile{rt->prepared_sources.at({2, 0}).content_hash, 2, 9, 0, 0, 2}));
}

TEST(RuntimeTest, ResidentKeysAndClearedEntries) {
    auto rt = make_runtime(small_config(2));
    make_resident(*rt, {1, 1, 2, 3, 0});
    make_resident(*rt, {0, 0, 1, 0, 1});
    EXPECT_EQ(rt->resident_page_keys(), (std::vector<TileKey>{{0, 0, 1, 0, 1}, {1, 1, 2, 3, 0}}));
    rt->dirty_levels.clear();
    rt->tile_content_hashes[{1, 1, 2, 3, 0}] = {};
    rt->clear_page_entry({1, 1, 2, 3, 0});
    EXPECT_EQ(rt->resident_page_keys(), (std::vector<TileKey>{{0, 0, 1, 0, 1}}));
    EXPECT_EQ(rt->dirty_levels, (std::set<std::uint32_t>{rt->level_index(1, 1, 0)}));
    EXPECT_TRUE(rt->tile_content_hashes.empty());
    // Outside the grid only the hash goes.
    rt->dirty_levels.clear();
    rt->tile_content_hashes[{0, 0, 9, 0, 1}] = {};
    rt->clear_page_entry({0, 0, 9, 0, 1});
    EXPECT_TRUE(rt->tile_content_hashes.empty());
    EXPECT_TRUE(rt->dirty_levels.empty());
    EXPECT_EQ(rt->resident_page_keys().size(), 1u);
}

TEST(RuntimeTest, ResidentMegabytesCountPagesAsRgba8EvenWhenBlockCompressed) {
    RuntimeConfig config = small_config();
    config.tile_size = 128;
    config.tile_border = 4;  // 136-texel pages
    config.atlas_size = 136 * 16;
    config.capacity_pages = 256;
    config.bc_atlas = true;
    config.tiles_x = config.tiles_y = 16;
    config.mip_count = 1;
    auto rt = make_runtime(config);
    for (std::uint32_t i = 0; i < 256; ++i) {
        const TileKey key{0, 0, i % 16, i / 16, 0};
        ASSERT_TRUE(rt->tile_cache.insert_tile(rt->tile_cache_id(key)).has_value());
        rt->residency.on_insert(key);
    }
    rt->refresh_stats();
    EXPECT_EQ(rt->stats.resident_pages, 256u);
    EXPECT_FLOAT_EQ(rt->stats.resident_megabytes, 18.0625f);
    EXPECT_EQ(rt->stats.families[0].resident_tiles, 256u);
    EXPECT_EQ(rt->stats.families[0].resident_bytes, 256u * 136u * 136u * 4u);
    EXPECT_EQ(rt->stats.feedback_capacity, 65536u);
    EXPECT_EQ(rt->stats.feedback_overflow, 0u);
    const auto metrics = foundation::memory::ResourceRegistry::global().get_metrics();
    EXPECT_GE(metrics.resident_by_family[0].tiles, 256u);
}

}  // namespace
}  // namespace qv::terrain::material_vt
