#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "geo/height_tiles/dem_slice_reader.hpp"
#include "geo/height_tiles/tiling_system.hpp"

namespace qv::geo::height_tiles {
namespace {

constexpr WorldBounds kTerrain{0, 0, 1000, 1000};

class TilingSystemTest : public ::testing::Test {
protected:
    TilingSystem tiling(const WorldBounds& bounds = kTerrain, std::uint32_t max_lod = 4,
                        std::shared_ptr<const HeightReader> source = nullptr, std::uint32_t resolution = 64,
                        std::size_t capacity = 4) {
        auto created = TilingSystem::create(bounds, capacity, max_lod, std::move(source), resolution, registry_);
        EXPECT_TRUE(created.ok()) << created.error().message();
        return std::move(created).value();
    }
    foundation::memory::ResourceRegistry registry_;
};

TileCamera camera_at(float x, float z, float far) { return TileCamera{{x, 123.0f, z}, far}; }

TEST_F(TilingSystemTest, TheRootCoversTheBoundsItIsGiven) {
    const TilingSystem system = tiling(WorldBounds{100, 200, 300, 600});
    const TileRect root = system.tile_rect(TileId::root());
    EXPECT_EQ(root.min_x, 100.0f);
    EXPECT_EQ(root.min_y, 200.0f);
    EXPECT_EQ(root.width, 200.0f);
    EXPECT_EQ(root.height, 400.0f);
    const TileRect child = system.tile_rect(TileId{1, 1, 1});
    EXPECT_EQ(child.min_x, 200.0f);
    EXPECT_EQ(child.min_y, 400.0f);
    EXPECT_EQ(child.width, 100.0f);
    EXPECT_EQ(child.height, 200.0f);
}

TEST_F(TilingSystemTest, CreationRefusesDegenerateSettings) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const WorldBounds& bounds : {WorldBounds{0, 0, 0, 10}, WorldBounds{0, 10, 10, 5}, WorldBounds{nan, 0, 1, 1},
                                      WorldBounds{-3e38f, 0, 3e38f, 1}}) {
        const auto created = TilingSystem::create(bounds, 4, 4, nullptr, 64, registry_);
        ASSERT_FALSE(created.ok());
        EXPECT_EQ(created.error().kind(), ErrorKind::InvalidArgument);
        EXPECT_EQ(created.error().message().rfind("tiling bounds must be finite with maximum above minimum, got (", 0),
                  0u);
    }
    EXPECT_EQ(TilingSystem::create(kTerrain, 4, 32, nullptr, 64, registry_).error().message(),
              "tiling max LOD 32 exceeds 31");
    EXPECT_EQ(TilingSystem::create(kTerrain, 4, 4, nullptr, 0, registry_).error().message(),
              "tiling tile resolution must be at least 1");
}

TEST_F(TilingSystemTest, OneLevelListsTilesWithinFarPlusHalfADiagonalRowByRow) {
    // Level 2: tiles of 250 with half-diagonals of 176.8. From the centre of
    // (2, 0, 0) with far 200 a tile is seen up to 376.8 away: its side
    // neighbours (250) and diagonal one (353.6), not the next ones (500).
    const TilingSystem system = tiling();
    EXPECT_EQ(system.get_visible_tiles_at_lod(camera_at(125, 125, 200), 2),
              (std::vector<TileId>{{2, 0, 0}, {2, 1, 0}, {2, 0, 1}, {2, 1, 1}}));
    // Far outside the terrain nothing is listed, at any level.
    for (std::uint32_t lod = 0; lod <= 6; ++lod)
        EXPECT_TRUE(system.get_visible_tiles_at_lod(camera_at(5000, -4000, 1000), lod).empty()) << lod;
    EXPECT_EQ(system.get_visible_tiles_at_lod(camera_at(0, 0, std::numeric_limits<float>::infinity()), 2).size(), 16u);
    EXPECT_TRUE(system.get_visible_tiles_at_lod(camera_at(0, 0, std::numeric_limits<float>::quiet_NaN()), 2).empty());
    EXPECT_TRUE(system.get_visible_tiles_at_lod(camera_at(0, 0, 1e30f), 32).empty());
}

TEST_F(TilingSystemTest, TheBoundedSearchFindsExactlyTheTilesAFullScanFinds) {
    const TilingSystem system = tiling(WorldBounds{-300, 50, 900, 650});
    for (const TileCamera& camera : {camera_at(10, 300, 120), camera_at(-500, 20, 260), camera_at(899, 649, 33),
                                     camera_at(300, 350, 0)}) {
        for (std::uint32_t lod : {3u, 6u}) {
            std::vector<TileId> scanned;
            const std::uint32_t n = 1u << lod;
            for (std::uint32_t y = 0; y < n; ++y)
                for (std::uint32_t x = 0; x < n; ++x)
                    if (system.is_visible(TileId{lod, x, y}, camera)) scanned.push_back(TileId{lod, x, y});
            EXPECT_EQ(system.get_visible_tiles_at_lod(camera, lod), scanned)
                << camera.position[0] << "," << camera.position[2] << " lod " << lod;
            EXPECT_FALSE(scanned.empty());
        }
    }
}

TEST_F(TilingSystemTest, RecursionRefinesNearTheCameraDownToMaxLod) {
    // From the terrain's centre with far 100 at max LOD 2: the root and its
    // children are refined (a camera at a centre always refines), and of
    // level 2 only the four tiles around the centre are within 100 plus
    // half a diagonal (176.8 away, against 395 for the next ones).
    const TilingSystem system = tiling(kTerrain, 2);
    std::vector<TileId> leaves;
    system.collect_visible_tiles_recursive(TileId::root(), camera_at(500, 500, 100), leaves);
    EXPECT_EQ(leaves, (std::vector<TileId>{{2, 1, 1}, {2, 2, 1}, {2, 1, 2}, {2, 2, 2}}));
}

TEST_F(TilingSystemTest, RecursionStopsWhereATileLooksSmall) {
    const TilingSystem system = tiling(kTerrain, 8);
    // 49.5 km away the root's diagonal (1414) is under a tenth of the distance.
    std::vector<TileId> far_away;
    system.collect_visible_tiles_recursive(TileId::root(), camera_at(500, 50000, 1e6f), far_away);
    EXPECT_EQ(far_away, std::vector<TileId>{TileId::root()});
    // 10 km away the root is refined once: each child's diagonal (707) over
    // its distance (9.7 km to 10.3 km) is under 0.1.
    std::vector<TileId> nearer;
    system.collect_visible_tiles_recursive(TileId::root(), camera_at(500, 10500, 1e6f), nearer);
    EXPECT_EQ(nearer, (std::vector<TileId>{{1, 0, 0}, {1, 1, 0}, {1, 0, 1}, {1, 1, 1}}));
    // Out of reach: nothing.
    std::vector<TileId> none;
    system.collect_visible_tiles_recursive(TileId::root(), camera_at(500, 50000, 10), none);
    EXPECT_TRUE(none.empty());
}

// A 3 x 3 DEM holding h = 10 row + column over whatever bounds the tiling has.
std::shared_ptr<const HeightReader> plane_source() {
    std::vector<float> heights;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) heights.push_back(static_cast<float>(10 * r + c));
    return std::make_shared<DemSliceHeightReader>(*DemSliceHeightReader::create(heights, 3, 3));
}

TEST_F(TilingSystemTest, LoadingReadsTheSourceOverTheTilesRectangle) {
    // Bounds away from the origin: the root tile spans the whole DEM, its
    // first sample the DEM's first corner and its last the opposite one.
    TilingSystem system = tiling(WorldBounds{100, 200, 300, 600}, 4, plane_source());
    ASSERT_TRUE(system.load_tile(TileId::root()).ok());
    const TileData* root = system.get_tile_data(TileId::root());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->width, 64u);
    EXPECT_EQ(root->height, 64u);
    EXPECT_EQ(root->byte_size, 20480u);
    EXPECT_EQ(root->heights.size(), 4096u);
    EXPECT_EQ(root->heights.front(), 0.0f);
    EXPECT_EQ(root->heights.back(), 22.0f);
    EXPECT_EQ(root->coverage, std::vector<std::uint8_t>(4096, 255));

    // Tile (1, 1, 0) is the quarter at x 200..300, y 200..400: columns 1..2
    // and rows 0..1 of the DEM.
    ASSERT_TRUE(system.load_tile(TileId{1, 1, 0}).ok());
    const TileData* quarter = system.get_tile_data(TileId{1, 1, 0});
    ASSERT_NE(quarter, nullptr);
    EXPECT_EQ(quarter->heights.front(), 1.0f);
    EXPECT_EQ(quarter->heights.back(), 12.0f);
    EXPECT_EQ(registry_.get_metrics().buffer_count, 2u);
    EXPECT_EQ(registry_.get_metrics().host_visible_bytes, 40960u);

    // A cached tile is not read or booked again.
    ASSERT_TRUE(system.load_tile(TileId{1, 1, 0}).ok());
    EXPECT_EQ(registry_.get_metrics().buffer_count, 2u);
}

// Fails for every tile, or answers with fewer samples than asked for.
class BrokenSource final : public HeightReader {
public:
    explicit BrokenSource(bool short_read) : short_read_(short_read) {}
    Result<std::vector<float>> read_result(const WorldBounds&, const TileId& tile, std::uint32_t columns,
                                           std::uint32_t rows, float, float) const override {
        if (short_read_) return std::vector<float>(std::size_t{columns} * rows - 1, 7.0f);
        return unexpected(Error::io("no data for " + tile.debug()));
    }

private:
    bool short_read_;
};

TEST_F(TilingSystemTest, ATileThatCannotBeReadIsAnErrorNeverMadeUpHeights) {
    TilingSystem without_source = tiling();
    const auto no_source = without_source.load_tile(TileId{1, 0, 0});
    ASSERT_FALSE(no_source.ok());
    EXPECT_EQ(no_source.error().kind(), ErrorKind::Unsupported);
    EXPECT_EQ(no_source.error().message(), "no height source to load TileId { lod: 1, x: 0, y: 0 } from");

    TilingSystem failing = tiling(kTerrain, 4, std::make_shared<BrokenSource>(false));
    const auto failed = failing.load_tile(TileId{2, 3, 1});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind(), ErrorKind::Io);
    EXPECT_EQ(failed.error().full_text(),
              "cannot load TileId { lod: 2, x: 3, y: 1 }: no data for TileId { lod: 2, x: 3, y: 1 }");

    TilingSystem short_reads = tiling(kTerrain, 4, std::make_shared<BrokenSource>(true), 8);
    const auto short_read = short_reads.load_tile(TileId{0, 0, 0});
    ASSERT_FALSE(short_read.ok());
    EXPECT_EQ(short_read.error().kind(), ErrorKind::InvalidData);
    EXPECT_EQ(short_read.error().message(),
              "height source gave 63 heights and 63 coverage bytes for TileId { lod: 0, x: 0, y: 0 }, expected 64");

    TilingSystem dem = tiling(kTerrain, 4, plane_source());
    EXPECT_EQ(dem.load_tile(TileId{2, 4, 0}).error().message(),
              "TileId { lod: 2, x: 4, y: 0 } is outside the tiling quadtree");
    for (TilingSystem* system : {&without_source, &failing, &short_reads, &dem}) EXPECT_EQ(system->cache().size(), 0u);
    EXPECT_EQ(registry_.get_metrics().buffer_count, 0u);
}

TEST_F(TilingSystemTest, ABudgetRefusalReachesTheCaller) {
    // Something else holds all but 30000 bytes of the budget: the first
    // 20480-byte tile fits, the second does not.
    registry_.set_policy(foundation::memory::BudgetPolicy::Enforce);
    ASSERT_TRUE(registry_.track_buffer_allocation_labeled(foundation::memory::kHostVisibleLimitBytes - 30000, true, "other").ok());
    TilingSystem system = tiling(kTerrain, 4, plane_source());
    ASSERT_TRUE(system.load_tile(TileId{1, 0, 0}).ok());
    const auto refused = system.load_tile(TileId{1, 1, 0});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Budget);
    EXPECT_EQ(system.cache().lru_order(), (std::vector<TileId>{TileId{1, 0, 0}}));
}

}  // namespace
}  // namespace qv::geo::height_tiles
