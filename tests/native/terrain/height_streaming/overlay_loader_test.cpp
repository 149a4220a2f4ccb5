#include "terrain/height_streaming/overlay_loader.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

namespace qv::terrain::height_streaming {
namespace {

using geo::height_tiles::OverlayReader;
using geo::height_tiles::WorldBounds;
using test::drain_at_least;
using test::ReadGate;

// Every byte of a tile is its column.
class FakeOverlayReader final : public OverlayReader {
public:
    explicit FakeOverlayReader(std::shared_ptr<ReadGate> gate) : gate_(std::move(gate)) {}

    std::vector<std::uint8_t> read(const WorldBounds&, const TileId& tile, std::uint32_t columns,
                                   std::uint32_t rows, float, float) const override {
        gate_->enter(tile);
        return std::vector<std::uint8_t>(std::size_t{columns} * rows * 4, std::uint8_t(tile.x));
    }

private:
    std::shared_ptr<ReadGate> gate_;
};

AsyncOverlayLoader make_loader(const std::shared_ptr<ReadGate>& gate, CoalescePolicy policy,
                               LifecycleMode lifecycle = LifecycleMode::Coalescing, std::uint64_t pool_size = 2) {
    auto loader = AsyncOverlayLoader::new_with_reader({0.0f, 0.0f, 100.0f, 100.0f}, 2, 8, pool_size,
                                                      std::make_shared<FakeOverlayReader>(gate), 100.0f, 100.0f,
                                                      policy, lifecycle);
    EXPECT_TRUE(loader.ok());
    return std::move(loader).value();
}

TEST(AsyncOverlayLoader, CoarseRequestCancelsThePendingFinerTileAndItsAnswerIsDropped) {
    auto gate = std::make_shared<ReadGate>(false);
    AsyncOverlayLoader loader = make_loader(gate, CoalescePolicy::Coarse);
    ASSERT_TRUE(loader.request({2, 1, 1}));
    EXPECT_FALSE(loader.request({3, 2, 3}));
    EXPECT_TRUE(loader.request({1, 0, 0}));
    EXPECT_EQ(loader.counts(), (RequestCounts{3, 2, 1, 1, 0, 0}));
    EXPECT_EQ(loader.stats(), (LoaderStats{1, 8, 2}));
    gate->open();

    // Both tiles are read; only the admitted coarser one is handed out.
    ASSERT_TRUE(test::eventually([&] { return gate->total_reads() == 2 && gate->in_read() == 0; }));
    const auto terminals = drain_at_least(loader, 1);
    ASSERT_EQ(terminals.size(), 1u);
    EXPECT_EQ(terminals[0].kind, TerminalKind::Completed);
    EXPECT_EQ(terminals[0].ticket, (RequestTicket{{1, 0, 0}, 0}));
    const OverlayTileData& tile = *terminals[0].payload;
    EXPECT_EQ(tile.tile, (TileId{1, 0, 0}));
    EXPECT_EQ(tile.width, 2u);
    EXPECT_EQ(tile.height, 2u);
    EXPECT_EQ(tile.rgba, std::vector<std::uint8_t>(16, 0));
    EXPECT_EQ(loader.stats().pending, 0u);
}

TEST(AsyncOverlayLoader, TrackedRequestsRejectOverlapsByTheFlag) {
    auto gate = std::make_shared<ReadGate>(false);
    AsyncOverlayLoader coarse = make_loader(gate, CoalescePolicy::Coarse, LifecycleMode::Tracked);
    ASSERT_TRUE(coarse.request({1, 1, 1}));
    EXPECT_FALSE(coarse.request({3, 4, 4}));
    EXPECT_FALSE(coarse.request({1, 1, 1}));
    EXPECT_EQ(coarse.counts().rejected, 2u);

    AsyncOverlayLoader fine = make_loader(gate, CoalescePolicy::Fine, LifecycleMode::Tracked);
    ASSERT_TRUE(fine.request({3, 4, 4}));
    EXPECT_FALSE(fine.request({1, 1, 1}));
    EXPECT_EQ(fine.stats(), (LoaderStats{1, 8, 2}));
    gate->open();
    const auto answered = drain_at_least(fine, 1);
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(answered[0].ticket, (RequestTicket{{3, 4, 4}, 1}));
    EXPECT_EQ(answered[0].payload->rgba, std::vector<std::uint8_t>(16, 4));
}

TEST(AsyncOverlayLoader, WorkerCountIsAtLeastOneAndBounded) {
    auto gate = std::make_shared<ReadGate>();
    EXPECT_EQ(make_loader(gate, CoalescePolicy::Coarse, LifecycleMode::Coalescing, 0).stats().workers, 1u);
    EXPECT_EQ(make_loader(gate, CoalescePolicy::Coarse, LifecycleMode::Coalescing, 40).stats().workers, 16u);
}

}  // namespace
}  // namespace qv::terrain::height_streaming
