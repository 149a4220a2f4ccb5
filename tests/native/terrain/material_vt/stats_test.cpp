// The statistics map: derived figures, and publication that keeps the
// height family's figures.
#include "terrain/material_vt/stats.hpp"

#include <gtest/gtest.h>

namespace qv::terrain::material_vt {
namespace {

TEST(StatsTest, DerivedFiguresHaveSafeValuesWhenNothingHappened) {
    const StatsMap empty = stats_map(MaterialVtStats{});
    EXPECT_EQ(empty.at("miss_rate"), 0.0f);
    EXPECT_EQ(empty.at("atlas_compression_ratio"), 1.0f);
    for (const char* f : {"albedo", "normal", "mask"})
        EXPECT_EQ(empty.at(std::string("atlas_compression_ratio_") + f), 0.0f) << f;
    EXPECT_EQ(empty.at("bindless_bc"), 0.0f);

    MaterialVtStats s;
    s.cache_hits = 3;
    s.cache_misses = 1;
    s.atlas_device_local_bytes = 100;
    s.atlas_uncompressed_equivalent_bytes = 400;
    s.atlas_device_local_bytes_family = {50, 0, 50};
    s.atlas_uncompressed_equivalent_bytes_family = {200, 0, 200};
    s.families[0].resident_bytes = 10;
    s.families[2].resident_bytes = 5;
    s.families[3].resident_bytes = 1000;  // height: not a material figure
    s.bindless_bc = true;
    const StatsMap m = stats_map(s);
    EXPECT_EQ(m.at("miss_rate"), 0.25f);
    EXPECT_EQ(m.at("atlas_compression_ratio"), 4.0f);
    EXPECT_EQ(m.at("atlas_compression_ratio_albedo"), 4.0f);
    EXPECT_EQ(m.at("atlas_compression_ratio_normal"), 0.0f);
    EXPECT_EQ(m.at("resident_bytes_total"), 15.0f);
    EXPECT_EQ(m.at("bindless_bc"), 1.0f);
    EXPECT_EQ(m.count("resident_tiles_height"), 0u);
}

TEST(StatsTest, PublishingMaterialFiguresKeepsOnlyHeightFiguresFromBefore) {
    publish_height_family_stats(7, 700, 1000, 3);
    publish_stats({{"other_key", 1.0f}, {"heightish", 2.0f}});
    MaterialVtStats s;
    s.cache_hits = 2;
    publish_stats(stats_map(s));
    const StatsMap latest = latest_stats();
    EXPECT_EQ(latest.at("resident_tiles_height"), 7.0f);
    EXPECT_EQ(latest.at("height_pending_requests"), 3.0f);
    EXPECT_EQ(latest.at("cache_hits"), 2.0f);
    EXPECT_EQ(latest.count("other_key"), 0u);
    EXPECT_EQ(latest.count("heightish"), 0u);  // neither prefix nor suffix
    clear_height_family_stats();
    EXPECT_EQ(latest_stats().at("budget_bytes_height"), 0.0f);
}

}  // namespace
}  // namespace qv::terrain::material_vt
