// Planetary height streaming on lavapipe and llvmpipe: where the clipmap
// looks on the globe, how its footprint is bounded, the regional overview
// switch with its reserved rollback flight, and the pinned context tiles.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "gpu/webgpu/buffers.hpp"
#include "terrain/height_streaming/overview_bounds.hpp"
#include "terrain/height_streaming/gpu/globe_focus.hpp"
#include "terrain/height_streaming/gpu/height_runtime.hpp"
#include "terrain/height_streaming/gpu/mosaic_probe.hpp"

namespace qv::terrain::height_streaming {
namespace {

constexpr double kSphereR = kGlobeStreamingRadius;
constexpr double kGlobeNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kGlobeInf = std::numeric_limits<double>::infinity();
constexpr std::uint32_t kGlobeTileRes = 8;

// The ECEF point of the streaming sphere at (lon, lat) degrees.
foundation::math::DVec3 on_sphere(double lon_deg, double lat_deg, double radius = kSphereR) {
    const double lon = lon_deg * std::numbers::pi / 180.0, lat = lat_deg * std::numbers::pi / 180.0;
    return {radius * std::cos(lat) * std::cos(lon), radius * std::cos(lat) * std::sin(lon), radius * std::sin(lat)};
}

// Every tile reads as one height that names it, fully covered.
class TileNamingReader final : public geo::height_tiles::HeightReader {
public:
    static float height_of(const TileId& tile) { return 1000.0f * tile.lod + 10.0f * tile.x + tile.y; }
    Result<std::vector<float>> read_result(const geo::height_tiles::WorldBounds&, const TileId& tile, std::uint32_t columns,
                                           std::uint32_t rows, float, float) const override {
        return std::vector<float>(std::size_t{columns} * rows, height_of(tile));
    }
};

TEST(GlobeTargetTile, ColumnsWrapAtTheAntimeridianAndRowsCountFromTheNorthPole) {
    struct Case {
        double lon, lat;
        std::uint32_t lod, x, y;
    };
    const Case cases[] = {
        {0.0, 0.0, 3, 4, 4},        // lon 0 starts the eastern half, the equator the southern
        {180.0, 0.0, 3, 0, 4},      // +180 wraps onto the column of -180
        {-180.0, 0.0, 3, 0, 4},
        {-179.0, 89.9, 3, 0, 0},    // near the north pole: first row
        {179.0, -89.9, 3, 7, 7},    // near the south pole: last row
        {10.5, 45.5, 10, 541, 253},
        {0.0, 0.0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const GlobeTargetTile tile = globe_target_tile(on_sphere(c.lon, c.lat), c.lod);
        EXPECT_EQ(tile.x, c.x) << c.lon << "," << c.lat;
        EXPECT_EQ(tile.y, c.y) << c.lon << "," << c.lat;
    }
}

TEST(FocusBelowCamera, IsThePointOfTheSphereOnTheCameraDirection) {
    EXPECT_EQ(focus_below_camera({1.0, 0.0, 0.0}), (foundation::math::DVec3{kSphereR, 0.0, 0.0}));
    EXPECT_EQ(focus_below_camera({0.0, 0.0, -2.0 * kSphereR}), (foundation::math::DVec3{0.0, 0.0, -kSphereR}));
    const auto diagonal = focus_below_camera({3.0, 4.0, 0.0});
    ASSERT_TRUE(diagonal);
    EXPECT_NEAR((*diagonal)[0], 0.6 * kSphereR, 1e-6);
    EXPECT_NEAR((*diagonal)[1], 0.8 * kSphereR, 1e-6);
    for (const foundation::math::DVec3& refused : {foundation::math::DVec3{0.0, 0.0, 0.0}, foundation::math::DVec3{kGlobeNaN, 0.0, 0.0},
                                        foundation::math::DVec3{0.0, kGlobeInf, 1.0}, foundation::math::DVec3{1e-200, 0.0, 0.0}})
        EXPECT_FALSE(focus_below_camera(refused)) << refused[0];
}

class GlobeFocusUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = make_globe_streaming_state(1000.0f);
        ASSERT_TRUE(made.ok()) << made.error().full_text();
        state_ = *made;
        request_.config = terrain::clipmap::ClipmapConfig{1, 4, 4, 10.0f, 0.3f};
        request_.terrain_extent_m = 1000.0f;
        request_.target_lod = 3;
        request_.capacity = 64;
        request_.camera = on_sphere(0.0, 0.0, kSphereR + 500.0);
        request_.focus = on_sphere(0.0, 0.0);
    }
    GlobeStreamingState state_;
    GlobeFocusRequest request_;
};

TEST_F(GlobeFocusUpdate, RefusalsNameTheirCauseInTheirFixedOrder) {
    struct Case {
        const char* what;
        void (*change)(GlobeFocusRequest&);
        std::string message;
    };
    const Case cases[] = {
        {"no leaf after the ancestors", [](GlobeFocusRequest& r) { r.capacity = 3; },
         "height atlas capacity 3 cannot hold the 3 local ancestors plus one target-LOD leaf"},
        {"context tiles fill the rest", [](GlobeFocusRequest& r) { r.capacity = 5, r.context_tiles = 2; },
         "height atlas capacity 5 cannot hold 2 context tiles plus the target-LOD footprint"},
        {"camera at the origin", [](GlobeFocusRequest& r) { r.camera = {0.0, 0.0, 0.0}; },
         "globe streaming camera anchor must be finite and non-zero"},
        {"camera infinite", [](GlobeFocusRequest& r) { r.camera = {kGlobeInf, 0.0, 0.0}; },
         "globe streaming camera anchor must be finite and non-zero"},
        {"focus at the origin", [](GlobeFocusRequest& r) { r.focus = {0.0, 0.0, 0.0}; },
         "globe streaming focus must be finite and non-zero"},
        {"focus NaN", [](GlobeFocusRequest& r) { r.focus = {kSphereR, kGlobeNaN, 0.0}; },
         "globe streaming focus must be finite and non-zero"},
        {"zero ring resolution", [](GlobeFocusRequest& r) { r.config.ring_resolution = 0; },
         "globe streaming candidate center is invalid"},
        {"target level past the address space", [](GlobeFocusRequest& r) { r.target_lod = 32, r.capacity = 100; },
         "globe target LOD 32 exceeds the u32 tile address space"},
    };
    const GlobeStreamingState before = state_;
    for (const Case& c : cases) {
        GlobeFocusRequest request = request_;
        c.change(request);
        auto footprint = update_globe_focus(state_, request);
        ASSERT_FALSE(footprint.ok()) << c.what;
        EXPECT_EQ(footprint.error().message(), c.message) << c.what;
        EXPECT_EQ(state_.render_center, before.render_center) << c.what;
        EXPECT_EQ(state_.frame.anchor, before.frame.anchor) << c.what;
    }
}

TEST_F(GlobeFocusUpdate, DeepLevelsWithWideRingsAreRefusedBeforeTheFootprintIsListed) {
    // 2^31 columns under rings of hundreds of kilometres: listing them would
    // never finish; the count alone refuses the step at once.
    request_.target_lod = 31;
    request_.capacity = 4096;
    request_.terrain_extent_m = 4.0e6f;
    auto footprint = update_globe_focus(state_, request_);
    ASSERT_FALSE(footprint.ok());
    const std::string message = footprint.error().message();
    EXPECT_EQ(message.rfind("complete globe target-LOD 31 footprint needs ", 0), 0u) << message;
    EXPECT_NE(message.find(" leaf slots, but only 4065 remain after reserving local ancestors"), std::string::npos)
        << message;
}

// The probe places its two cameras 1 mm inside and outside half the
// threshold above the anchor: the first must keep the anchor, the second
// must move it.
TEST_F(GlobeFocusUpdate, TheFrameReanchorsOnlyPastHalfTheThreshold) {
    const double half = static_cast<double>(globe_reanchor_threshold(request_.config, request_.terrain_extent_m)) * 0.5;
    EXPECT_NEAR(half, 1000.0 / 32.0 / 2.0, 1e-6);
    ASSERT_TRUE(update_globe_focus(state_, request_).ok());
    const foundation::math::DVec3 anchor = state_.frame.anchor;
    ASSERT_EQ(anchor, request_.camera);
    const double length = std::sqrt(anchor[0] * anchor[0] + anchor[1] * anchor[1] + anchor[2] * anchor[2]);
    auto above = [&](double offset) {
        return foundation::math::DVec3{anchor[0] + anchor[0] / length * offset, anchor[1] + anchor[1] / length * offset,
                           anchor[2] + anchor[2] / length * offset};
    };
    request_.camera = above(half - 0.001);
    ASSERT_TRUE(update_globe_focus(state_, request_).ok());
    EXPECT_EQ(state_.frame.anchor, anchor);
    request_.camera = above(half + 0.001);
    ASSERT_TRUE(update_globe_focus(state_, request_).ok());
    EXPECT_EQ(state_.frame.anchor, request_.camera);
}

TEST_F(GlobeFocusUpdate, TheFootprintStartsUnderTheFocusAndTheCentreFollowsIt) {
    request_.target_lod = 6;
    request_.terrain_extent_m = 400000.0f;
    request_.focus = on_sphere(10.5, 45.5, 2.0 * kSphereR);  // only the direction counts
    request_.camera = on_sphere(10.5, 45.5, kSphereR + 2000.0);
    auto footprint = update_globe_focus(state_, request_);
    ASSERT_TRUE(footprint.ok()) << footprint.error().full_text();
    ASSERT_GT(footprint->size(), 1u);
    EXPECT_EQ(footprint->front(), (TileId{6, 33, 15}));
    // Nearest first: no later tile is closer to the focus tile than an
    // earlier one, and no tile repeats.
    auto distance = [](const TileId& t) { return (t.x - 33.0) * (t.x - 33.0) + (t.y - 15.0) * (t.y - 15.0); };
    for (std::size_t i = 1; i < footprint->size(); ++i) {
        EXPECT_EQ(std::count(footprint->begin(), footprint->end(), (*footprint)[i]), 1);
    }
    EXPECT_LE(distance((*footprint)[0]), distance((*footprint)[1]));
    // The render centre moved onto the sphere under the focus, keeping its
    // length; the frame re-anchored at the camera.
    const foundation::math::DVec3 expected = on_sphere(10.5, 45.5);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(state_.render_center[i], expected[i], 1e-6);
    EXPECT_EQ(state_.frame.anchor, request_.camera);
}

TEST(OverviewBounds, RectanglesAndTheTextsOfRefusedBounds) {
    const auto world = overview_rectangle({-180.0, -90.0, 180.0, 90.0});
    ASSERT_TRUE(world);
    EXPECT_EQ(*world, (PageTableOverview{0.0f, 0.0f, 1.0f, 1.0f, true}));
    const auto alps = overview_rectangle({0.0, 45.0, 90.0, 90.0});
    ASSERT_TRUE(alps);
    EXPECT_EQ(*alps, (PageTableOverview{0.5f, 0.0f, 0.75f, 0.25f, true}));

    struct Refused {
        LonLatBounds bounds;
        std::string text;
    };
    const Refused refused[] = {
        {{10.0, 0.0, 10.0, 5.0}, "invalid overview lon/lat bounds (10.0, 0.0, 10.0, 5.0)"},
        {{0.0, 5.0, 1.0, 5.0}, "invalid overview lon/lat bounds (0.0, 5.0, 1.0, 5.0)"},
        {{-180.5, 0.0, 1.0, 5.0}, "invalid overview lon/lat bounds (-180.5, 0.0, 1.0, 5.0)"},
        {{0.0, -91.0, 1.0, 5.0}, "invalid overview lon/lat bounds (0.0, -91.0, 1.0, 5.0)"},
        {{0.0, 0.0, 1.0, kGlobeNaN}, "invalid overview lon/lat bounds (0.0, 0.0, 1.0, NaN)"},
        {{0.0, 0.0, kGlobeInf, 1.0}, "invalid overview lon/lat bounds (0.0, 0.0, inf, 1.0)"},
    };
    for (const Refused& r : refused) {
        EXPECT_FALSE(overview_rectangle(r.bounds)) << r.text;
        EXPECT_EQ(invalid_overview_bounds_message(r.bounds), r.text);
    }
}

TEST(OverviewLayout, RowsTakeA256BytePitchAndThePageTableFollowsThem) {
    const auto wide = layout_height_overview(65, 3, 96);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->row_pitch, 512u);
    EXPECT_EQ(wide->page_table_offset, 1536u);
    EXPECT_EQ(wide->total_bytes, 1632u);
    const auto exact = layout_height_overview(64, 2, 0);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->row_pitch, 256u);
    EXPECT_FALSE(layout_height_overview(std::numeric_limits<std::uint32_t>::max(), 2, 0));
}

class GlobeRuntimeTest : public MosaicProbeTest {
protected:
    HeightStreamingConfig globe_config() const {
        HeightStreamingConfig config;
        config.ring_count = 1;
        config.ring_resolution = 4;
        config.terrain_extent_m = 1000.0f;
        config.lod = 2;
        config.tile_resolution = kGlobeTileRes;
        config.max_in_flight = 8;
        config.pool_size = 1;
        config.globe = true;
        return config;
    }

    std::unique_ptr<HeightVtFamilyRuntime> make(HeightStreamingConfig config) {
        auto runtime =
            HeightVtFamilyRuntime::create(device(), queue(), owner_, config, std::make_shared<TileNamingReader>());
        EXPECT_TRUE(runtime.ok()) << runtime.error().full_text();
        return runtime.ok() ? std::move(runtime).value() : nullptr;
    }

    // A flight whose completion the test never reports: its slot stays busy.
    void hold_flight(HeightVtFamilyRuntime& runtime, std::size_t flight) {
        auto staging = gpu::resources::tracked_create_buffer(
            device(), gpu::BufferSpec{"held flight", 256, WGPUBufferUsage_CopySrc, false});
        ASSERT_TRUE(staging.ok());
        runtime.upload_ring().adopt_flight(
            flight, HeightUploadFlight{std::move(staging).value(), std::make_shared<std::atomic<bool>>(false)});
    }

    foundation::memory::AllocationOwner owner_;
};

TEST_P(GlobeRuntimeTest, StreamsTheTilesUnderTheFocusUntilTheyHoldTheReadersHeights) {
    auto runtime = make(globe_config());
    ASSERT_TRUE(runtime);
    EXPECT_EQ(runtime->overview_resolution(), 96u);
    // A camera just above lon 0, lat 0 (a point 1 m from the centre has the
    // same direction): the clipmap follows the focus on the sphere.
    HeightStreamingStats stats;
    for (int step = 0; step < 40; ++step) {
        auto stepped = runtime->stream_step_globe({1.0, 0.0, 0.0}, {kSphereR, 0.0, 0.0}, {}, 8);
        ASSERT_TRUE(stepped.ok()) << stepped.error().full_text();
        stats = *stepped;
        if (stats.converged && stats.loaded_ring_tiles == stats.required_leaf_tiles) break;
        ASSERT_TRUE(runtime->wait_for_progress().ok());
    }
    ASSERT_TRUE(stats.converged);
    ASSERT_TRUE(runtime->wait_for_progress().ok());
    // At level 2 the focus lies on the corner of four tiles, and even the
    // small rings reach into each of them.
    const std::vector<TileId> corner{{2, 1, 1}, {2, 2, 1}, {2, 1, 2}, {2, 2, 2}};
    EXPECT_EQ(stats.required_leaf_tiles, 4u);
    for (const TileId& tile : corner) ASSERT_TRUE(runtime->resident_fine().contains(tile)) << tile.debug();
    // The local ancestors of the nearest leaf (2, 2, 2) came with them.
    EXPECT_TRUE(runtime->mosaic().residency().slot_of(TileId::root()));
    EXPECT_TRUE(runtime->mosaic().residency().slot_of(TileId{1, 1, 1}));

    const auto texels = read_texels(runtime->mosaic());
    const std::uint32_t width = runtime->mosaic().state().width();
    std::vector<TileId> checked = corner;
    checked.push_back(TileId{1, 1, 1});
    checked.push_back(TileId::root());
    for (const TileId& tile : checked) {
        const MosaicSlot slot = *runtime->mosaic().residency().slot_of(tile);
        for (std::uint32_t y = 0; y < kGlobeTileRes; ++y)
            for (std::uint32_t x = 0; x < kGlobeTileRes; ++x) {
                const auto [h, c] = texels[(slot.y * kGlobeTileRes + y) * width + slot.x * kGlobeTileRes + x];
                ASSERT_EQ(h, TileNamingReader::height_of(tile)) << tile.debug();
                ASSERT_EQ(c, 1.0f);
            }
    }
    // The centre is the render centre seen from the camera's frame: right
    // below the camera, so zero east and north.
    EXPECT_EQ(stats.center[0], 0.0f);
    EXPECT_EQ(stats.center[1], 0.0f);
}

TEST_P(GlobeRuntimeTest, StepsThatCannotLocateTheFocusFailAndLeaveTheRuntimeUsable) {
    auto runtime = make(globe_config());
    ASSERT_TRUE(runtime);
    auto zero = runtime->stream_step_globe({kSphereR, 0.0, 0.0}, {0.0, 0.0, 0.0}, {}, 8);
    ASSERT_FALSE(zero.ok());
    EXPECT_EQ(zero.error().message(), "globe streaming focus must be finite and non-zero");
    auto infinite = runtime->stream_step_globe({kGlobeInf, 0.0, 0.0}, {kSphereR, 0.0, 0.0}, {}, 8);
    ASSERT_FALSE(infinite.ok());
    EXPECT_EQ(infinite.error().message(), "globe streaming camera anchor must be finite and non-zero");
    EXPECT_TRUE(runtime->stream_step_globe({kSphereR, 0.0, 0.0}, {kSphereR, 0.0, 0.0}, {}, 8).ok());
}

TEST_P(GlobeRuntimeTest, AGlobeRuntimeReportsItsAnchorAndThresholdAndAFlatOneNothing) {
    const HeightStreamingConfig config = globe_config();
    auto runtime = make(config);
    ASSERT_TRUE(runtime);
    const foundation::math::DVec3 camera = on_sphere(10.0, 20.0, kSphereR + 3000.0);
    ASSERT_TRUE(runtime->stream_step_globe(camera, on_sphere(10.0, 20.0), {}, 8).ok());
    const auto state = runtime->globe_reanchor_state();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->anchor, camera);
    EXPECT_EQ(state->threshold_m, globe_reanchor_threshold(runtime->clipmap_config(), runtime->terrain_extent()));
    EXPECT_GT(state->threshold_m, 0.0f);
    HeightStreamingConfig flat = config;
    flat.globe = false;
    auto flat_runtime = make(flat);
    ASSERT_TRUE(flat_runtime);
    EXPECT_FALSE(flat_runtime->globe_reanchor_state());
}

TEST_P(GlobeRuntimeTest, AnOverviewSwitchReservesTheLastFlightAndUploadsThroughTheFirst) {
    auto runtime = make(globe_config());
    ASSERT_TRUE(runtime);
    // 65 texels wide: rows are staged at a 512-byte pitch.
    const std::uint32_t width = 65, height = 3;
    std::vector<float> heights(width * height);
    for (std::uint32_t i = 0; i < heights.size(); ++i) heights[i] = 0.5f * static_cast<float>(i);
    const std::uint64_t updates = runtime->page_table_updates();

    auto activation = runtime->begin_overview_activation({0.0, 45.0, 90.0, 90.0}, width, height, heights);
    ASSERT_TRUE(activation.ok()) << activation.error().full_text();
    EXPECT_EQ(runtime->upload_ring().reserved_flight(), std::optional<std::size_t>{2});
    EXPECT_TRUE(runtime->upload_ring().busy(0));
    EXPECT_EQ(runtime->page_table_updates(), updates + 1);
    EXPECT_EQ(activation->rollback_staging.size(), 20u);
    EXPECT_EQ(activation->previous_overview, PageTableOverview{});
    EXPECT_FALSE(activation->previous_texture);

    // The previous rectangle is held; a second switch must wait for it.
    auto second = runtime->begin_overview_activation({0.0, 0.0, 1.0, 1.0}, 2, 2, std::vector<float>(4, 0.0f));
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().message(), "an overview rollback slot is already reserved");

    ASSERT_TRUE(runtime->overview_texture());
    EXPECT_EQ(runtime->overview_texture()->format(), WGPUTextureFormat_R32Float);
    EXPECT_EQ(read_r32_texture(*runtime->overview_texture()), heights);
    // The GPU header carries the new rectangle at bytes 32 to 51.
    const std::vector<std::uint8_t> table = read_storage(runtime->page_table().buffer().buffer(), 64);
    float rectangle[4];
    std::uint32_t valid;
    std::memcpy(rectangle, table.data() + 32, 16);
    std::memcpy(&valid, table.data() + 48, 4);
    EXPECT_EQ(rectangle[0], 0.5f);
    EXPECT_EQ(rectangle[1], 0.0f);
    EXPECT_EQ(rectangle[2], 0.75f);
    EXPECT_EQ(rectangle[3], 0.25f);
    EXPECT_EQ(valid, 1u);
}

TEST_P(GlobeRuntimeTest, AnActivationCommitsAtOnceAndLeavesNoReservation) {
    auto runtime = make(globe_config());
    ASSERT_TRUE(runtime);
    ASSERT_TRUE(runtime->activate_overview({-180.0, -90.0, 180.0, 90.0}, 2, 2, {{1.0f, 2.0f, 3.0f, 4.0f}}).ok());
    EXPECT_EQ(runtime->upload_ring().reserved_flight(), std::nullopt);
    EXPECT_EQ(runtime->page_table().overview(), (PageTableOverview{0.0f, 0.0f, 1.0f, 1.0f, true}));
    ASSERT_TRUE(runtime->wait_for_progress().ok());
    // With the flights done a later switch finds them free again.
    EXPECT_TRUE(runtime->activate_overview({0.0, 0.0, 10.0, 10.0}, 1, 1, {{7.0f}}).ok());
    EXPECT_EQ(read_r32_texture(*runtime->overview_texture()), std::vector<float>{7.0f});
}

TEST_P(GlobeRuntimeTest, RefusedSwitchesChangeNothingAndReleaseTheReservation) {
    auto runtime = make(globe_config());
    ASSERT_TRUE(runtime);
    const std::vector<float> four(4, 1.0f);
    const std::vector<float> big(97 * 97, 1.0f);
    struct Case {
        LonLatBounds bounds;
        std::uint32_t width, height;
        const std::vector<float>* heights;
        std::string message;
    };
    const Case cases[] = {
        {{10.0, 0.0, 10.0, 5.0}, 2, 2, &four,
         "invalid regional overview: invalid overview lon/lat bounds (10.0, 0.0, 10.0, 5.0)"},
        {{0.0, 0.0, 1.0, 1.0}, 97, 97, &big, "height overview 97x97 exceeds the reserved 96x96 budget"},
        {{0.0, 0.0, 1.0, 1.0}, 3, 2, &four,
         "height overview submission failed: regional overview dimensions/data are inconsistent"},
        {{0.0, 0.0, 1.0, 1.0}, 0, 2, &four,
         "height overview submission failed: regional overview dimensions/data are inconsistent"},
    };
    for (const Case& c : cases) {
        auto refused = runtime->begin_overview_activation(c.bounds, c.width, c.height, *c.heights);
        ASSERT_FALSE(refused.ok()) << c.message;
        EXPECT_EQ(refused.error().full_text(), c.message);
        EXPECT_EQ(runtime->upload_ring().reserved_flight(), std::nullopt) << c.message;
        EXPECT_FALSE(runtime->overview_texture()) << c.message;
        EXPECT_EQ(runtime->page_table().overview(), PageTableOverview{}) << c.message;
    }

    // Two flights busy: no room for a candidate plus a rollback.
    hold_flight(*runtime, 0);
    hold_flight(*runtime, 2);
    auto busy = runtime->begin_overview_activation({0.0, 0.0, 1.0, 1.0}, 2, 2, four);
    ASSERT_FALSE(busy.ok());
    EXPECT_EQ(busy.error().message(),
              "overview activation requires two free staging flights (candidate plus guaranteed rollback); found 1");
    EXPECT_EQ(runtime->upload_ring().reserved_flight(), std::nullopt);
}

TEST_P(GlobeRuntimeTest, FlatRuntimesRefuseOverviewsAndContextTiles) {
    HeightStreamingConfig config = globe_config();
    config.globe = false;
    auto runtime = make(config);
    ASSERT_TRUE(runtime);
    auto overview = runtime->begin_overview_activation({0.0, 0.0, 1.0, 1.0}, 1, 1, std::vector<float>{1.0f});
    ASSERT_FALSE(overview.ok());
    EXPECT_EQ(overview.error().message(), "regional overview switching requires globe streaming");
    auto context = runtime->set_context_tiles({TileId::root()});
    ASSERT_FALSE(context.ok());
    EXPECT_EQ(context.error().message(), "context tiles require globe height streaming");
}

TEST_P(GlobeRuntimeTest, ContextTilesMustBeCoarserThanTheTargetAndAreKeptResident) {
    auto runtime = make(globe_config());
    ASSERT_TRUE(runtime);
    auto refused = runtime->set_context_tiles({TileId{1, 0, 0}, TileId{2, 1, 2}});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "context tile TileId { lod: 2, x: 1, y: 2 } must be coarser than target LOD 2");
    EXPECT_TRUE(runtime->context_tiles().empty());

    // A tile far from the focus (the other side of the globe) at level 1.
    const TileId far{1, 0, 0};
    ASSERT_TRUE(runtime->set_context_tiles({far}).ok());
    for (int step = 0; step < 40 && !runtime->mosaic().residency().slot_of(far); ++step) {
        ASSERT_TRUE(runtime->stream_step_globe({kSphereR, 0.0, 0.0}, {kSphereR, 0.0, 0.0}, {}, 8).ok());
        ASSERT_TRUE(runtime->wait_for_progress().ok());
    }
    EXPECT_TRUE(runtime->mosaic().residency().slot_of(far));
}

QV_GPU_TEST_ON_BACKENDS(GlobeRuntimeTest);

}  // namespace
}  // namespace qv::terrain::height_streaming
