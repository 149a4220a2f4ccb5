/*
 * Checks how positions are cut into pages of indices, and how a splat cloud source describes and
 * loads such pages. Three tests call paginate directly, with hand-made orders, ties and NaNs, then
 * with random points against the general rules. The last builds a cloud whose attributes encode
 * the splat index, so a loaded page can be traced back to its splats.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "points/splat/page_source.hpp"

namespace qv::points::splat {
namespace {

using Pages = std::vector<std::vector<std::uint32_t>>;

// Index i lies at x = n - 1 - i, so index order and spatial order are opposed, and cutting the
// indices in sequence would give the wrong pages.
std::vector<Float3> along_x_descending(int n) {
    std::vector<Float3> positions;
    for (int i = 0; i < n; ++i) positions.push_back({static_cast<float>(n - 1 - i), 0, 0});
    return positions;
}

// For comparisons that leave the order inside a page open.
std::set<std::uint32_t> as_set(const std::vector<std::uint32_t>& page) { return {page.begin(), page.end()}; }

TEST(Paginate, CutsIntoFullPagesLowerHalfFirst) {
    const auto positions = along_x_descending(10);
    const Pages pages = paginate(positions, 4);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(as_set(pages[0]), (std::set<std::uint32_t>{9, 8, 7, 6}));
    EXPECT_EQ(as_set(pages[1]), (std::set<std::uint32_t>{5, 4, 3, 2}));
    EXPECT_EQ(as_set(pages[2]), (std::set<std::uint32_t>{1, 0}));
    // Capacity 0 acts like 1 and gives one index per page, in order of x.
    const Pages singles = paginate(positions, 0);
    ASSERT_EQ(singles.size(), 10u);
    for (std::uint32_t i = 0; i < 10; ++i) EXPECT_EQ(singles[i], (std::vector<std::uint32_t>{9 - i}));
    // When everything fits one page nothing is split, and the indices keep their input order, not
    // the order of x.
    const Pages whole = paginate(positions, 10);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0], (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_TRUE(paginate({}, 4).empty());
}

TEST(Paginate, TiesGoToTheSmallerIndexAndNaNsToTheEnds) {
    const std::vector<Float3> same(4, Float3{1, 2, 3});
    EXPECT_EQ(paginate(same, 1), (Pages{{0}, {1}, {2}, {3}}));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Float3> with_nans{{1, 0, 0}, {nan, 0, 0}, {0, 0, 0}, {-nan, 0, 0}};
    // The sign of a NaN decides its end: the order is -nan, 0, 1, nan, or indices 3, 2, 0, 1.
    const Pages pages = paginate(with_nans, 2);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(as_set(pages[0]), (std::set<std::uint32_t>{2, 3}));
    EXPECT_EQ(as_set(pages[1]), (std::set<std::uint32_t>{0, 1}));
}

TEST(Paginate, EveryPageButTheLastIsFullAndEachIndexAppearsOnce) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coordinate(-50, 50);
    for (const std::uint32_t capacity : {1u, 3u, 16u, 100u}) {
        std::vector<Float3> positions(1000);
        // Rounding z leaves at most 101 values for 1000 points, so ties are certain on that axis.
        for (auto& p : positions) p = {coordinate(rng), coordinate(rng), std::round(coordinate(rng))};
        const Pages pages = paginate(positions, capacity);
        // Division rounded up: capacity 16 gives 1015 / 16 = 63 pages, the last with 8 indices.
        ASSERT_EQ(pages.size(), (1000 + capacity - 1) / capacity);
        std::vector<std::uint32_t> seen;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            if (i + 1 < pages.size()) {
                EXPECT_EQ(pages[i].size(), capacity);
            }
            seen.insert(seen.end(), pages[i].begin(), pages[i].end());
        }
        std::sort(seen.begin(), seen.end());
        for (std::uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(seen[i], i);
    }
}

TEST(SplatCloudSourcePages, DescribeAndGatherTheCloudsSplats) {
    std::vector<Float3> positions = along_x_descending(10);
    std::vector<Float3> scales(10, Float3{1, 2, 3});
    std::vector<Float4> rotations(10, Float4{1, 0, 0, 0});
    std::vector<float> opacities(10, 0.5f);
    std::vector<Float3> sh0;
    ShRest bands{{}, 1};
    for (int i = 0; i < 10; ++i) {
        sh0.push_back({static_cast<float>(i), 0, 0});
        // One band has three triples per splat, stored splat by splat. Each holds the splat index
        // and its own position j, so a mix-up of either shows.
        for (int j = 0; j < 3; ++j) bands.triples.push_back({static_cast<float>(i), static_cast<float>(j), 0});
    }
    auto cloud = GaussianSplatCloud::from_parts(positions, scales, rotations, opacities, sh0, bands);
    ASSERT_TRUE(cloud.ok());
    const SplatCloudSource source(std::make_shared<const GaussianSplatCloud>(std::move(*cloud)), 4);
    EXPECT_EQ(source.label(), "splat-cloud[10 splats]");
    EXPECT_EQ(source.kind(), PageKind::Splat);
    EXPECT_EQ(source.page_count(), 3u);
    EXPECT_EQ(source.logical_primitives(), 10u);
    // Page 0 holds x = 0..3: boxes of sigma (1, 2, 3) about them.
    const PageMeta meta = source.meta(0);
    EXPECT_EQ(meta.count, 4u);
    // The box reaches three times the scale: x runs from 0 - 3 to 3 + 3, y to 3 * 2 = 6 and z to 3
    // * 3 = 9 on both sides.
    EXPECT_EQ(meta.bounds_min, (Float3{-3, -6, -9}));
    EXPECT_EQ(meta.bounds_max, (Float3{6, 6, 9}));
    auto payload = source.load(2);
    ASSERT_TRUE(payload.ok());
    const SplatChunk& chunk = std::get<SplatChunk>(**payload);
    ASSERT_EQ(chunk.positions.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        // The index is looked up in the source's own page list, as the chunk must follow that
        // order.
        const std::uint32_t index = source.pages()[2][i];
        EXPECT_EQ(chunk.positions[i], positions[index]);
        EXPECT_EQ(chunk.sh0[i][0], static_cast<float>(index));
        EXPECT_EQ(chunk.sh_rest[i * 3 + 2], (Float3{static_cast<float>(index), 2, 0}));
    }
}

}  // namespace
}  // namespace qv::points::splat
