// The height streaming runtime on lavapipe and llvmpipe over a small DEM:
// what it allocates, how a stream converges, what lands in the mosaic and
// the page table, and how a full mosaic keeps its root tile.
#include "terrain/height_streaming/gpu/height_runtime.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <memory>
#include <vector>

#include "terrain/height_streaming/gpu/mosaic_probe.hpp"
#include "geo/height_tiles/dem_slice_reader.hpp"
#include "foundation/memory/capture.hpp"
#include "foundation/memory/ledger.hpp"
#include "foundation/memory/registry.hpp"

namespace qv::terrain::height_streaming {
namespace {

constexpr float kExtent = 1000.0f;
constexpr std::uint32_t kDemSide = 33;
constexpr std::uint32_t kTileRes = 8;

// Heights that differ in every sample: 100 per DEM row, 1 per column.
std::shared_ptr<const geo::height_tiles::DemSliceHeightReader> ramp_dem() {
    std::vector<float> heights(kDemSide * kDemSide);
    for (std::uint32_t y = 0; y < kDemSide; ++y)
        for (std::uint32_t x = 0; x < kDemSide; ++x) heights[y * kDemSide + x] = 100.0f * y + x;
    auto reader = geo::height_tiles::DemSliceHeightReader::create(std::move(heights), kDemSide, kDemSide);
    EXPECT_TRUE(reader.ok());
    return std::make_shared<geo::height_tiles::DemSliceHeightReader>(std::move(reader).value());
}

HeightStreamingConfig small_config(std::uint32_t lod) {
    HeightStreamingConfig config;
    config.ring_count = 1;
    config.ring_resolution = 4;
    config.terrain_extent_m = kExtent;
    config.lod = lod;
    config.tile_resolution = kTileRes;
    config.max_in_flight = 8;
    config.pool_size = 1;
    return config;
}

class HeightRuntimeTest : public MosaicProbeTest {
protected:
    std::unique_ptr<HeightVtFamilyRuntime> make(const HeightStreamingConfig& config) {
        auto runtime = HeightVtFamilyRuntime::create(device(), queue(), owner_, config, ramp_dem());
        EXPECT_TRUE(runtime.ok()) << runtime.error().full_text();
        return runtime.ok() ? std::move(runtime).value() : nullptr;
    }

    // Steps at the terrain centre until the runtime reports convergence.
    HeightStreamingStats stream_until_converged(HeightVtFamilyRuntime& runtime, int max_steps = 40) {
        HeightStreamingStats stats;
        for (int i = 0; i < max_steps; ++i) {
            auto step = runtime.stream_step({0.0f, 50.0f, 0.0f}, {}, 8);
            EXPECT_TRUE(step.ok()) << step.error().full_text();
            stats = *step;
            if (stats.converged) break;
            EXPECT_TRUE(runtime.wait_for_progress().ok());
        }
        EXPECT_TRUE(runtime.wait_for_progress().ok());
        return stats;
    }

    std::uint64_t group_bytes() const {
        const auto report = foundation::memory::owner_group_report(owner_.id());
        return report.host_visible_bytes + report.device_local_bytes;
    }

    foundation::memory::AllocationOwner owner_;
};

TEST_P(HeightRuntimeTest, PageTableBufferHoldsTheEmptyTableThenTheSyncedResidency) {
    const PageTableOverview overview{0.25f, 0.5f, 0.75f, 1.0f, true};
    auto table = PageTable::new_sparse_with_overview(device(), 3, 2, 16, 64, 32, overview);
    ASSERT_TRUE(table.ok()) << table.error().full_text();
    EXPECT_EQ(table->bucket_count(), 8u);
    EXPECT_EQ(table->buffer().size(), 64u + 32u * 8u);
    EXPECT_EQ(table->buffer().usage(), WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst);

    auto empty = SerializedPageTable::from_entries_with_overview({}, table->shape(), 1, overview);
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty->header.enabled, 0u);
    EXPECT_EQ(read_storage(table->buffer().buffer(), table->byte_size()), empty->bytes());

    auto residency = HeightPageResidency::create(2, 2, std::nullopt);
    ASSERT_TRUE(residency.ok());
    for (const TileId& tile : {TileId{2, 3, 1}, TileId::root(), TileId{1, 0, 1}}) ASSERT_TRUE(residency->assign_slot(tile).ok());
    table->sync_from_mosaic(queue(), *residency);
    auto synced = table->serialize_with_overview(*residency, overview);
    ASSERT_TRUE(synced.ok());
    EXPECT_EQ(synced->header.root_ready, 1u);
    EXPECT_EQ(read_storage(table->buffer().buffer(), table->byte_size()), synced->bytes());

    // A fourth page does not fit capacity 3: the GPU copy keeps its image.
    ASSERT_TRUE(residency->assign_slot(TileId{2, 0, 0}).ok());
    table->sync_from_mosaic(queue(), *residency);
    EXPECT_EQ(read_storage(table->buffer().buffer(), table->byte_size()), synced->bytes());
}

TEST_P(HeightRuntimeTest, APageTableTheDeviceCannotBindIsRefusedBeforeAnythingIsBooked) {
    auto limits = gpu::device_limits(device());
    ASSERT_TRUE(limits.ok());
    const std::uint64_t binding = limits->max_storage_buffer_binding_size;
    // The most buckets a bindable table holds, and a capacity that needs
    // twice as many; then one whose bucket count would overflow.
    std::size_t buckets = 1;
    while (page_table_byte_size(buckets * 2) <= binding) buckets *= 2;
    const std::size_t capacities[] = {buckets / 2 + 1, std::numeric_limits<std::size_t>::max() / 2 + 1};
    for (std::size_t capacity : capacities) {
        const auto booking = owner_.activate();
        auto refused = PageTable::new_sparse_with_overview(device(), capacity, 0, 16, 64, 64, PageTableOverview{});
        ASSERT_FALSE(refused.ok()) << capacity;
        EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidArgument);
        EXPECT_EQ(refused.error().message(), "page table for " + std::to_string(capacity) +
                                                 " pages exceeds the device's largest storage binding of " +
                                                 std::to_string(binding) + " bytes");
    }
    EXPECT_EQ(group_bytes(), 0u);
}

TEST_P(HeightRuntimeTest, ConstructionBooksEverythingUnderTheHeightGroupWithinBudget) {
    auto runtime = make(small_config(1));
    ASSERT_TRUE(runtime);
    // Four tiles of the pyramid plus the root: five slots on a 3 x 2 grid.
    EXPECT_EQ(runtime->plan().capacity, 5u);
    EXPECT_EQ(runtime->mosaic().state().width(), 3 * kTileRes);
    EXPECT_EQ(runtime->mosaic().state().height(), 2 * kTileRes);
    EXPECT_EQ(runtime->page_table().bucket_count(), 16u);
    const HeightStreamingStats stats = runtime->stats().value();
    // Mosaic heights (R32F) and coverage (R8), then the page table.
    EXPECT_EQ(stats.gpu_visible_current_bytes, 24u * 16u * 5u + 64u + 32u * 16u);
    EXPECT_EQ(stats.total_tiles, 4u);
    EXPECT_EQ(stats.tiles_requested, 1u);  // the root, asked for at once
    EXPECT_TRUE(stats.coarse_prefill_enabled);
    EXPECT_EQ(runtime->cell_size(), kExtent / 32.0f);

    runtime.reset();
    EXPECT_EQ(group_bytes(), 0u);
}

TEST_P(HeightRuntimeTest, RefusedConstructionLeavesNothingBooked) {
    HeightStreamingConfig config = small_config(1);
    config.max_gpu_visible_bytes = 100000;
    auto refused = HeightVtFamilyRuntime::create(device(), queue(), owner_, config, ramp_dem());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Budget);
    EXPECT_NE(refused.error().message().find("exceeds strict GPU-visible budget 100000"), std::string::npos);
    EXPECT_EQ(group_bytes(), 0u);

    config = small_config(7);
    refused = HeightVtFamilyRuntime::create(device(), queue(), owner_, config, ramp_dem());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "flat height streaming lod must be in 0..=6; got 7");
}

TEST_P(HeightRuntimeTest, StreamConvergesWithTheDemSlicesInTheirPublishedSlots) {
    auto runtime = make(small_config(1));
    ASSERT_TRUE(runtime);
    const HeightStreamingStats stats = stream_until_converged(*runtime);
    ASSERT_TRUE(stats.converged);
    // One ring: the root is the only leaf, covered by the four level-1 tiles.
    EXPECT_EQ(stats.required_leaf_tiles, 1u);
    EXPECT_EQ(stats.loaded_ring_tiles, 1u);
    EXPECT_EQ(stats.pending_ring_tiles, 0u);
    EXPECT_EQ(stats.resident_fine_tiles, 4u);
    EXPECT_EQ(stats.resident_height_bytes, 4u * kTileRes * kTileRes * 5u);
    EXPECT_EQ(stats.coarse_prefilled, 1u);
    EXPECT_EQ(stats.tiles_uploaded, 5u);
    EXPECT_GE(stats.page_table_updates, 1u);
    EXPECT_GE(stats.gpu_visible_high_water_bytes, stats.gpu_visible_current_bytes);

    // The process registry sees the resident height tiles until the runtime goes.
    const auto height_family = [] {
        return foundation::memory::ResourceRegistry::global().get_metrics().resident_by_family[static_cast<std::size_t>(
            foundation::memory::ResidentFamily::Height)];
    };
    EXPECT_EQ(height_family(), (foundation::memory::ResidentCount{4, 4u * kTileRes * kTileRes * 5u}));

    // The page table on the GPU is the image of the residency.
    const HeightPageResidency& residency = runtime->mosaic().residency();
    auto image = runtime->page_table().serialize_with_overview(residency, runtime->page_table().overview());
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(read_storage(runtime->page_table().buffer().buffer(), runtime->page_table().byte_size()), image->bytes());

    // Each level-1 tile's slot holds exactly what the reader gives for it.
    const auto texels = read_texels(runtime->mosaic());
    const std::uint32_t width = runtime->mosaic().state().width();
    const auto reader = ramp_dem();
    const geo::height_tiles::WorldBounds bounds{-kExtent / 2, -kExtent / 2, kExtent / 2, kExtent / 2};
    for (const TileId tile : {TileId{1, 0, 0}, TileId{1, 1, 0}, TileId{1, 0, 1}, TileId{1, 1, 1}}) {
        const auto slot = residency.slot_of(tile);
        ASSERT_TRUE(slot.has_value()) << tile;
        auto expected = reader->read_result(bounds, tile, kTileRes, kTileRes, kExtent, kExtent);
        ASSERT_TRUE(expected.ok());
        for (std::uint32_t y = 0; y < kTileRes; ++y)
            for (std::uint32_t x = 0; x < kTileRes; ++x) {
                const auto [height, coverage] = texels[(slot->y * kTileRes + y) * width + slot->x * kTileRes + x];
                ASSERT_EQ(height, (*expected)[y * kTileRes + x]) << tile << " at " << x << "," << y;
                ASSERT_EQ(coverage, 1.0f);
            }
    }

    runtime.reset();
    EXPECT_EQ(height_family(), (foundation::memory::ResidentCount{0, 0}));
}

TEST_P(HeightRuntimeTest, ASingleLevelPyramidConvergesOnItsRootTile) {
    auto runtime = make(small_config(0));
    ASSERT_TRUE(runtime);
    const HeightStreamingStats stats = stream_until_converged(*runtime);
    EXPECT_TRUE(stats.converged);
    EXPECT_EQ(stats.resident_fine_tiles, 1u);
    EXPECT_EQ(stats.loaded_ring_tiles, 1u);
    EXPECT_EQ(stats.coarse_prefilled, 1u);
    // Converged means nothing more is asked for.
    const std::uint64_t requested = stats.tiles_requested;
    auto again = runtime->stream_step({0.0f, 50.0f, 0.0f}, {}, 8);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->tiles_requested, requested);
    EXPECT_TRUE(again->converged);
}

TEST_P(HeightRuntimeTest, AOneSlotMosaicKeepsItsRootAndRetriesNewTiles) {
    HeightStreamingConfig config = small_config(1);
    config.max_in_flight = 1;
    // Room for one slot with its table, three staging flights and the
    // overview reserve, but not for two.
    config.max_gpu_visible_bytes = 222100;
    auto runtime = make(config);
    ASSERT_TRUE(runtime);
    ASSERT_EQ(runtime->plan().capacity, 1u);

    bool retried_new_tile = false;
    for (int i = 0; i < 30; ++i) {
        auto step = runtime->stream_step({0.0f, 50.0f, 0.0f}, {}, 8);
        ASSERT_TRUE(step.ok()) << step.error().full_text();
        for (const TileId tile : {TileId{1, 0, 0}, TileId{1, 1, 0}, TileId{1, 0, 1}, TileId{1, 1, 1}})
            retried_new_tile = retried_new_tile || runtime->retries().find(tile) != nullptr;
        ASSERT_TRUE(runtime->wait_for_progress().ok());
    }
    const HeightPageResidency& residency = runtime->mosaic().residency();
    EXPECT_TRUE(residency.is_resident(TileId::root()));
    EXPECT_EQ(residency.resident_count(), 1u);
    EXPECT_TRUE(retried_new_tile);
    const HeightStreamingStats stats = runtime->stats().value();
    EXPECT_EQ(stats.coarse_prefilled, 1u);
    EXPECT_EQ(stats.resident_fine_tiles, 0u);
    EXPECT_FALSE(stats.converged);
}

TEST_P(HeightRuntimeTest, TheCentreSnapsToCellsAndMovesFromHalfACell) {
    auto runtime = make(small_config(1));
    ASSERT_TRUE(runtime);
    const float cell = runtime->cell_size();
    struct Case {
        float camera_x;
        float camera_z;
        std::array<float, 2> center;
    };
    // Less than half a cell keeps the centre; exactly half a cell rounds to
    // the next cell and re-centres there.
    for (const Case& c : {Case{0.49f * cell, 0.0f, {0.0f, 0.0f}}, Case{0.5f * cell, 0.0f, {cell, 0.0f}},
                          Case{0.5f * cell, -2.6f * cell, {cell, -3.0f * cell}}}) {
        auto step = runtime->stream_step({c.camera_x, 10.0f, c.camera_z}, {}, 0);
        ASSERT_TRUE(step.ok());
        EXPECT_EQ(step->center, c.center) << c.camera_x << ", " << c.camera_z;
    }
}

TEST_P(HeightRuntimeTest, NoUploadsLeavesFinishedLoadsForALaterStep) {
    HeightStreamingConfig config = small_config(1);
    config.coarse_prefill = false;
    auto runtime = make(config);
    ASSERT_TRUE(runtime);
    EXPECT_EQ(runtime->stats().value().tiles_requested, 0u);
    auto step = runtime->stream_step({0.0f, 10.0f, 0.0f}, {}, 0);
    ASSERT_TRUE(step.ok());
    EXPECT_EQ(step->tiles_requested, 4u);
    ASSERT_TRUE(runtime->wait_for_progress().ok());
    step = runtime->stream_step({0.0f, 10.0f, 0.0f}, {}, 0);
    ASSERT_TRUE(step.ok());
    EXPECT_EQ(step->tiles_uploaded, 0u);
    EXPECT_EQ(step->page_table_updates, 0u);
    // Without coarse prefill the root is never asked for here.
    const HeightStreamingStats stats = stream_until_converged(*runtime);
    EXPECT_TRUE(stats.converged);
    EXPECT_EQ(stats.tiles_uploaded, 4u);
    EXPECT_EQ(stats.coarse_prefilled, 0u);
}

TEST_P(HeightRuntimeTest, AFullMosaicEvictsWithinItsCapacityAndNeverTheRoot) {
    // A level-2 pyramid whose one leaf needs all 16 fine tiles, under a
    // budget that leaves room for only a few slots: tiles must keep being
    // evicted.
    HeightStreamingConfig config = small_config(2);
    HeightBudgetRequest request;
    request.lod = 2;
    request.tile_resolution = kTileRes;
    request.max_in_flight = config.max_in_flight;
    request.pool_size = config.pool_size;
    request.terrain_extent_m = kExtent;
    std::uint64_t budget = 200000;
    for (;; budget += 64) {
        request.max_gpu_visible_bytes = budget;
        auto plan = plan_height_streaming_budget(request);
        if (plan.ok() && plan->capacity >= 4) break;
        ASSERT_LT(budget, 1000000u);
    }
    config.max_gpu_visible_bytes = budget;
    auto runtime = make(config);
    ASSERT_TRUE(runtime);
    const std::uint64_t capacity = runtime->plan().capacity;
    ASSERT_LT(capacity, 16u);

    const HeightPageResidency& residency = runtime->mosaic().residency();
    HeightStreamingStats stats;
    for (int i = 0; i < 30; ++i) {
        auto step = runtime->stream_step({0.0f, 50.0f, 0.0f}, {}, 8);
        ASSERT_TRUE(step.ok()) << step.error().full_text();
        stats = *step;
        ASSERT_LE(residency.resident_count(), capacity);
        if (stats.coarse_prefilled == 1) {
            ASSERT_TRUE(residency.is_resident(TileId::root()));
        }
        ASSERT_LE(stats.gpu_visible_high_water_bytes, budget);
        ASSERT_TRUE(runtime->wait_for_progress().ok());
    }
    EXPECT_EQ(stats.coarse_prefilled, 1u);
    // Far more uploads than slots: evicted tiles came back.
    EXPECT_GT(stats.tiles_uploaded, capacity);
    EXPECT_EQ(stats.resident_fine_tiles, residency.resident_count() - 1);
    EXPECT_FALSE(stats.converged);
    EXPECT_EQ(stats.pending_ring_tiles, 1u);
    EXPECT_EQ(stats.loaded_ring_tiles, 0u);

    // The GPU page table publishes the last submitted residency.
    auto image = runtime->page_table().serialize_with_overview(residency, runtime->page_table().overview());
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(read_storage(runtime->page_table().buffer().buffer(), runtime->page_table().byte_size()), image->bytes());
}

TEST(FeedbackTile, SamplesAreClampedIntoTheUnitSquare) {
    struct Case {
        FeedbackSample sample;
        TileId tile;
    };
    for (const Case& c : {Case{{1.0f, -0.5f}, {2, 3, 0}}, Case{{0.25f, 0.74f}, {2, 1, 2}},
                          Case{{std::nanf(""), 7.0f}, {2, 0, 3}}})
        EXPECT_EQ(feedback_tile(c.sample, 2, 4), c.tile) << c.sample.u << ", " << c.sample.v;
}

QV_GPU_TEST_ON_BACKENDS(HeightRuntimeTest);

}  // namespace
}  // namespace qv::terrain::height_streaming
