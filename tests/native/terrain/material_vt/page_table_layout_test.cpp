// Where the mips of a layer land in the GPU page table and how levels are
// cut into writes.
#include "terrain/material_vt/page_table_layout.hpp"

#include <gtest/gtest.h>

#include "runtime_fixture.hpp"

namespace qv::terrain::material_vt {
namespace {

TEST(PageTableLayoutTest, MipsLieLeftToRightInOneRowBelowMipZero) {
    // 10 x 6 tiles: pw 16, ph 8.
    const std::pair<std::uint32_t, std::uint32_t> base{16, 8};
    EXPECT_EQ(page_table_mip_origin(base, 0), (TexelOrigin{0, 0}));
    EXPECT_EQ(page_table_mip_origin(base, 1), (TexelOrigin{0, 8}));
    EXPECT_EQ(page_table_mip_origin(base, 2), (TexelOrigin{8, 8}));
    EXPECT_EQ(page_table_mip_origin(base, 3), (TexelOrigin{12, 8}));
    EXPECT_EQ(page_table_texture_size(base, 3), (std::array<std::uint32_t, 2>{16, 12}));
    EXPECT_EQ(page_table_texture_size(base, 1), (std::array<std::uint32_t, 2>{16, 8}));
    EXPECT_EQ(page_table_texture_size({1, 1}, 6), (std::array<std::uint32_t, 2>{5, 2}));
}

TEST(PageTableLayoutTest, LevelsAreCutIntoWritesOfAtMostEightMebibytes) {
    // A 4096 x 4096 level: 64 KiB rows, 128 rows a write.
    const auto big = plan_level_writes(0, 1, 4096, 4096, {4096, 4096});
    ASSERT_EQ(big.size(), 32u);
    for (std::size_t i = 0; i < big.size(); ++i) {
        EXPECT_EQ(big[i].rows, 128u);
        EXPECT_EQ(big[i].origin.y, 128u * i);
        EXPECT_EQ(big[i].width, 4096u);
    }
    EXPECT_EQ(page_table_rows_per_write(1u << 20, 4), 1u);  // one row beyond 8 MiB still goes whole
    EXPECT_EQ(page_table_rows_per_write(10, 6), 6u);
    // Level 5 of a 3-mip runtime: mip 2 of layer 1.
    const auto small = plan_level_writes(5, 3, 10, 6, {16, 8});
    ASSERT_EQ(small.size(), 1u);
    EXPECT_EQ(small[0].layer, 1u);
    EXPECT_EQ(small[0].origin, (TexelOrigin{8, 8}));
    EXPECT_EQ(small[0].width, 3u);
    EXPECT_EQ(small[0].rows, 2u);
}

TEST(PageTableLayoutTest, TexelsMarkAnyNonZeroResidentWordAsOne) {
    const std::vector<PageTableEntry> entries{{0.25f, 0.5f, 7, 0.75f}, {}};
    EXPECT_EQ(page_table_texels(entries), (std::vector<float>{0.25f, 0.5f, 1.0f, 0.75f, 0, 0, 0, 0}));
}

TEST(PageTableLayoutTest, TakingWritesEmptiesTheDirtyLevels) {
    auto rt = testing::make_runtime(testing::small_config());
    const auto first = take_page_table_writes(*rt);
    EXPECT_EQ(first.size(), 9u);  // 3 layers x 3 mips, each in one write
    EXPECT_TRUE(rt->dirty_levels.empty());
    EXPECT_TRUE(take_page_table_writes(*rt).empty());
    rt->clear_page_entry({2, 0, 1, 1, 1});
    const auto again = take_page_table_writes(*rt);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].level, rt->level_index(2, 0, 1));
    EXPECT_EQ(again[0].layer, 2u);
    EXPECT_EQ(again[0].origin, (TexelOrigin{0, 4}));
}

}  // namespace
}  // namespace qv::terrain::material_vt
