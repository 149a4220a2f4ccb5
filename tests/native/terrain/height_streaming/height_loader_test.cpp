#include "terrain/height_streaming/height_loader.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "geo/height_tiles/dem_slice_reader.hpp"

#include "support.hpp"

namespace qv::terrain::height_streaming {
namespace {

using geo::height_tiles::HeightReader;
using geo::height_tiles::WorldBounds;
using test::drain_at_least;
using test::eventually;
using test::ReadGate;

struct ReadArguments {
    WorldBounds bounds;
    TileId tile;
    std::uint32_t columns = 0, rows = 0;
    float extent_x = 0.0f, extent_y = 0.0f;
};

// Heights equal to the sample index plus the tile's column; column 13 has no
// data; column 12 comes back one sample short.
class FakeHeightReader final : public HeightReader {
public:
    explicit FakeHeightReader(std::shared_ptr<ReadGate> gate) : gate_(std::move(gate)) {}

    Result<std::vector<float>> read_result(const WorldBounds& bounds, const TileId& tile, std::uint32_t columns,
                                           std::uint32_t rows, float extent_x, float extent_y) const override {
        {
            std::lock_guard lock(mutex_);
            last_ = {bounds, tile, columns, rows, extent_x, extent_y};
        }
        gate_->enter(tile);
        if (tile.x == 13) return unexpected(Error::io("no tile here"));
        std::vector<float> heights(std::size_t{columns} * rows - (tile.x == 12 ? 1 : 0));
        for (std::size_t i = 0; i < heights.size(); ++i) heights[i] = float(i + tile.x);
        return heights;
    }

    ReadArguments last() const {
        std::lock_guard lock(mutex_);
        return last_;
    }

private:
    std::shared_ptr<ReadGate> gate_;
    mutable std::mutex mutex_;
    mutable ReadArguments last_;
};

constexpr WorldBounds kBounds{-500.0f, -500.0f, 500.0f, 500.0f};

AsyncTileLoader make_loader(const std::shared_ptr<const HeightReader>& reader, std::uint64_t max_in_flight,
                            std::uint64_t workers, CoalescePolicy policy = CoalescePolicy::Fine) {
    auto loader = AsyncTileLoader::new_with_reader(kBounds, 4, max_in_flight, workers, reader, 1000.0f, 1000.0f,
                                                   policy);
    EXPECT_TRUE(loader.ok());
    return std::move(loader).value();
}

TEST(AsyncTileLoader, StatisticsOfANewLoader) {
    auto reader = std::make_shared<FakeHeightReader>(std::make_shared<ReadGate>());
    EXPECT_EQ(make_loader(reader, 16, 2).stats(), (LoaderStats{0, 16, 2}));
    EXPECT_EQ(make_loader(reader, 0, 40).stats(), (LoaderStats{0, 1, 16}));
}

TEST(AsyncTileLoader, RefusesToStartWithoutAReader) {
    auto loader = AsyncTileLoader::new_with_reader(kBounds, 4, 4, 1, nullptr, 1.0f, 1.0f, CoalescePolicy::Fine);
    ASSERT_FALSE(loader.ok());
    EXPECT_EQ(loader.error().kind(), ErrorKind::InvalidArgument);
    EXPECT_EQ(loader.error().message(), "height tile loader needs a reader");
}

TEST(AsyncTileLoader, ACompletedTileCarriesTheReadPlanesAndTheLoaderSize) {
    auto reader = std::make_shared<FakeHeightReader>(std::make_shared<ReadGate>());
    AsyncTileLoader loader = make_loader(reader, 4, 1);
    ASSERT_TRUE(loader.request({2, 3, 1}));
    const auto terminals = drain_at_least(loader, 1);
    ASSERT_EQ(terminals.size(), 1u);
    ASSERT_EQ(terminals[0].kind, TerminalKind::Completed);
    const geo::height_tiles::TileData& data = *terminals[0].payload;
    EXPECT_EQ(data.id, (TileId{2, 3, 1}));
    EXPECT_EQ(data.width, 4u);
    EXPECT_EQ(data.height, 4u);
    ASSERT_EQ(data.heights.size(), 16u);
    EXPECT_EQ(data.heights[0], 3.0f);
    EXPECT_EQ(data.heights[15], 18.0f);
    EXPECT_EQ(data.coverage, std::vector<std::uint8_t>(16, 255));
    EXPECT_EQ(data.byte_size, 80u);

    const ReadArguments args = reader->last();
    EXPECT_EQ(args.bounds, kBounds);
    EXPECT_EQ(args.tile, (TileId{2, 3, 1}));
    EXPECT_EQ(args.columns, 4u);
    EXPECT_EQ(args.rows, 4u);
    EXPECT_EQ(args.extent_x, 1000.0f);
    EXPECT_EQ(args.extent_y, 1000.0f);
    EXPECT_EQ(loader.completed(), 1u);
}

TEST(AsyncTileLoader, AShortReadCompletesAtTheLoaderSizeAndAMissingTileFails) {
    auto reader = std::make_shared<FakeHeightReader>(std::make_shared<ReadGate>());
    AsyncTileLoader loader = make_loader(reader, 4, 1);
    ASSERT_TRUE(loader.request({4, 12, 0}));
    ASSERT_TRUE(loader.request({4, 13, 0}));
    const auto terminals = drain_at_least(loader, 2);
    ASSERT_EQ(terminals.size(), 2u);
    ASSERT_EQ(terminals[0].kind, TerminalKind::Completed);
    const geo::height_tiles::TileData& short_tile = *terminals[0].payload;
    EXPECT_EQ(short_tile.width, 4u);
    EXPECT_EQ(short_tile.heights.size(), 15u);
    EXPECT_EQ(short_tile.byte_size, 4u * 15u + 15u) << "charged for what was read";
    EXPECT_EQ(terminals[1].kind, TerminalKind::Failed);
    EXPECT_EQ(terminals[1].ticket, (RequestTicket{{4, 13, 0}, 2}));
    EXPECT_EQ(loader.stats().pending, 0u);
}

TEST(AsyncTileLoader, OverlappingRequestsFollowThePolicy) {
    auto gate = std::make_shared<ReadGate>(false);
    auto reader = std::make_shared<FakeHeightReader>(gate);
    AsyncTileLoader coarse = make_loader(reader, 8, 1, CoalescePolicy::Coarse);
    ASSERT_TRUE(coarse.request({2, 1, 1}));
    EXPECT_FALSE(coarse.request({4, 5, 7}));
    EXPECT_TRUE(coarse.request({1, 0, 0}));
    EXPECT_FALSE(coarse.request({2, 1, 1})) << "already in flight";
    EXPECT_EQ(coarse.counts(), (RequestCounts{4, 2, 2, 0, 0, 0}));

    AsyncTileLoader fine = make_loader(reader, 8, 1, CoalescePolicy::Fine);
    ASSERT_TRUE(fine.request({4, 5, 7}));
    EXPECT_FALSE(fine.request({2, 1, 1}));
    EXPECT_TRUE(fine.request({5, 10, 14}));
    EXPECT_EQ(fine.stats().pending, 2u);
    gate->open();
}

// The streaming runtime's set-up: a DEM centred on the origin, the level-0
// tile spanning the whole terrain, the Fine policy. The DEM [[0, 1], [2, 3]]
// rises by 1 along x and by 2 along y, so each tile's samples are exact.
TEST(AsyncTileLoader, TilesCutFromADemArriveWithTheirBilinearHeights) {
    auto dem = geo::height_tiles::DemSliceHeightReader::create({0.0f, 1.0f, 2.0f, 3.0f}, 2, 2);
    ASSERT_TRUE(dem.ok());
    auto reader = std::make_shared<geo::height_tiles::DemSliceHeightReader>(std::move(dem).value());
    auto loader = AsyncTileLoader::new_with_reader({-50.0f, -50.0f, 50.0f, 50.0f}, 3, 4, 2, reader, 100.0f, 100.0f,
                                                   CoalescePolicy::Fine);
    ASSERT_TRUE(loader.ok());
    const struct {
        TileId tile;
        std::vector<float> heights;
    } cases[] = {
        {{0, 0, 0}, {0.0f, 0.5f, 1.0f, 1.0f, 1.5f, 2.0f, 2.0f, 2.5f, 3.0f}},
        {{1, 1, 0}, {0.5f, 0.75f, 1.0f, 1.0f, 1.25f, 1.5f, 1.5f, 1.75f, 2.0f}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(loader->request(c.tile));
        const auto terminals = drain_at_least(*loader, 1);
        ASSERT_EQ(terminals.size(), 1u);
        ASSERT_EQ(terminals[0].kind, TerminalKind::Completed);
        EXPECT_EQ(terminals[0].payload->id, c.tile);
        EXPECT_EQ(terminals[0].payload->heights, c.heights);
        EXPECT_EQ(terminals[0].payload->coverage, std::vector<std::uint8_t>(9, 255));
    }
    EXPECT_EQ(loader->completed(), 2u);
}

// A loader dropped while its workers read: the reads finish, nobody gets an
// answer, the workers end and release the reader.
TEST(AsyncTileLoader, DroppedWhileReadingItsWorkersEndAndReleaseTheReader) {
    auto gate = std::make_shared<ReadGate>(false);
    auto reader = std::make_shared<FakeHeightReader>(gate);
    std::weak_ptr<FakeHeightReader> watch = reader;
    {
        AsyncTileLoader loader = make_loader(reader, 8, 3);
        reader.reset();
        for (std::uint32_t i = 0; i < 8; ++i) ASSERT_TRUE(loader.request({3, i, 1}));
        ASSERT_TRUE(gate->wait_in_read(3));
    }
    gate->open();
    EXPECT_TRUE(eventually([&] { return watch.expired(); }));
    EXPECT_EQ(gate->total_reads(), 3);
}

}  // namespace
}  // namespace qv::terrain::height_streaming
