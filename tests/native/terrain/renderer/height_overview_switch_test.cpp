// The renderer's regional overview switch and pinned context tiles: the
// checks that need the renderer come in their fixed order before the
// runtime's switch, a switch reserves one staging flight for undoing it and
// uploads through another, refusals leave no reservation and no half-made
// overview, and a committed switch lands in the GPU page table's header.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/shader_module.hpp"
#include "gpu/webgpu/sync.hpp"
#include "terrain/height_streaming/gpu/height_runtime.hpp"
#include "gpu/resources/tracked.hpp"
#include "terrain/renderer/renderer.hpp"
#include "terrain/renderer/scene/scene.hpp"

namespace qv::terrain::renderer {
namespace {

using terrain::height_streaming::HeightStreamingConfig;
using terrain::height_streaming::HeightUploadFlight;
using terrain::height_streaming::HeightVtFamilyRuntime;
using terrain::height_streaming::LonLatBounds;
using terrain::height_streaming::PageTableOverview;
using geo::height_tiles::TileId;

// Every tile reads as one flat, fully covered height.
class FlatReader final : public geo::height_tiles::HeightReader {
public:
    // The requested bounds, tile and last two floats are ignored, so a test's outcome can't depend
    // on terrain content. Widening columns to size_t before the multiply keeps the product out of
    // 32-bit arithmetic.
    Result<std::vector<float>> read_result(const geo::height_tiles::WorldBounds&, const TileId&, std::uint32_t columns,
                                           std::uint32_t rows, float, float) const override {
        return std::vector<float>(std::size_t{columns} * rows, 5.0f);
    }
};

// Copies one 32-bit word per invocation, so a dispatch of n groups copies words 0 to n - 1. Using
// u32 for both arrays moves float fields and the flag as raw bits, without conversion.
constexpr std::string_view kWordCopy = R"(
@group(0) @binding(0) var<storage, read> source: array<u32>;
@group(0) @binding(1) var<storage, read_write> copied: array<u32>;

@compute @workgroup_size(1)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
    copied[id.x] = source[id.x];
}
)";

// One renderer serves the whole suite, while each test installs its own streaming runtime in it
// through stream(). TearDown removes that runtime, so no reservation or overview carries over to
// the next test.
class HeightOverviewSwitch : public ::testing::Test {
protected:
    // A failed creation is not a test failure here: its text is stored, and SetUp turns it into a
    // skip reason.
    static void SetUpTestSuite() {
        auto made = TerrainRenderer::create();
        if (made)
            renderer_ = std::make_unique<TerrainRenderer>(std::move(made).value());
        else
            missing_ = made.error().full_text();
    }
    // Releases the renderer when the suite ends instead of leaving it to static destruction at
    // process exit.
    static void TearDownTestSuite() { renderer_.reset(); }

    void SetUp() override {
        if (!renderer_) GTEST_SKIP() << "no terrain renderer on this machine: " << missing_;
    }
    // googletest runs TearDown even after SetUp has skipped, so the renderer can still be null
    // here.
    void TearDown() override {
        if (renderer_) renderer_->set_height_streaming(nullptr);
    }

    // Small planetary (or flat) streaming at target level 2; its regional
    // overview may be up to 96 x 96.
    HeightVtFamilyRuntime& stream(bool globe) {
        // The new runtime replaces whatever the renderer was streaming, so a reference from an
        // earlier stream() call must not be used after this one.
        HeightStreamingConfig config;
        config.ring_count = 1;
        config.ring_resolution = 4;
        config.terrain_extent_m = 1000.0f;
        // This is the target level that context tiles are compared with: levels 0 and 1 are
        // coarser, level 2 is refused.
        config.lod = 2;
        config.tile_resolution = 8;
        config.max_in_flight = 8;
        config.pool_size = 1;
        config.globe = globe;
        TerrainScene& scene = renderer_->scene();
        auto runtime = HeightVtFamilyRuntime::create(scene.device(), scene.queue(), scene.allocation_owner(), config,
                                                     std::make_shared<FlatReader>());
        // The streamed error text is evaluated only when the expectation fails, so error() is not
        // called on a successful result.
        EXPECT_TRUE(runtime.ok()) << runtime.error().full_text();
        renderer_->set_height_streaming(std::move(runtime).value());
        return *renderer_->height_streaming();
    }

    // A flight whose completion is never reported: its slot stays busy.
    void hold_flight(HeightVtFamilyRuntime& runtime, std::size_t flight) {
        // The ring judges the flight by the completion flag handed over with this buffer. That
        // flag starts false and no other pointer to it is kept, so nothing in the test can mark
        // the flight done. A failed ASSERT leaves only this helper, not the calling test.
        auto staging = gpu::resources::tracked_create_buffer(
            renderer_->scene().device(), gpu::BufferSpec{"held flight", 256, WGPUBufferUsage_CopySrc, false});
        ASSERT_TRUE(staging.ok());
        runtime.upload_ring().adopt_flight(
            flight, HeightUploadFlight{std::move(staging).value(), std::make_shared<std::atomic<bool>>(false)});
    }

    // The overview fields of the page-table header on the GPU (bytes 32 to
    // 51): four f32, then the flag.
    PageTableOverview gpu_header_overview(const HeightVtFamilyRuntime& runtime) {
        const gpu::Device& device = renderer_->scene().device();
        const gpu::Queue& queue = renderer_->scene().queue();
        // Thirteen words are 52 bytes, just enough to reach the flag: the rectangle takes words 8
        // to 11 and the flag is word 12.
        constexpr std::uint64_t kWords = 13, kBytes = kWords * 4;
        auto layout = gpu::create_bind_group_layout(
            device, "page table probe",
            {gpu::buffer_layout_entry(0, WGPUShaderStage_Compute, WGPUBufferBindingType_ReadOnlyStorage),
             gpu::buffer_layout_entry(1, WGPUShaderStage_Compute, WGPUBufferBindingType_Storage)});
        EXPECT_TRUE(layout.ok());
        auto pipeline_layout = gpu::create_pipeline_layout(device, "page table probe", {&*layout});
        auto module = gpu::create_shader_module(device, "page table probe", kWordCopy);
        EXPECT_TRUE(module.ok());
        auto pipeline = gpu::create_compute_pipeline(
            device, {.label = "page table probe", .layout = *pipeline_layout, .compute = {*module, "main"}});
        EXPECT_TRUE(pipeline.ok());
        // The shader can't write straight into the readback buffer, because WebGPU lets a MapRead
        // buffer be combined only with CopyDst. The words therefore land here first and are copied
        // across.
        auto output = gpu::create_buffer(
            device, {.label = "page table probe words", .size = kBytes,
                     .usage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc});
        auto readback = gpu::create_buffer(device, gpu::readback_buffer("page table probe readback", kBytes));
        EXPECT_TRUE(output.ok() && readback.ok());
        // Binding the live page-table buffer as storage reads what the GPU holds, not the CPU-side
        // overview that page_table().overview() reports. It also spares the table from needing
        // CopySrc usage for this probe.
        auto group = gpu::create_bind_group(device, "page table probe", *layout,
                                            {gpu::buffer_entry(0, runtime.page_table().buffer().buffer()),
                                             gpu::buffer_entry(1, *output)});
        EXPECT_TRUE(group.ok());
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "page table probe");
        {
            // The pass lives in its own block so that it is over before the copy below is
            // recorded; an encoder accepts no other commands while a pass is open.
            gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "page table probe");
            pass.set_pipeline(*pipeline);
            pass.set_bind_group(0, *group);
            // With a workgroup size of 1, thirteen groups give id.x the values 0 to 12, one per
            // header word.
            pass.dispatch(static_cast<std::uint32_t>(kWords), 1);
        }
        gpu::copy_buffer_to_buffer(encoder, *output, 0, *readback, 0, kBytes);
        auto commands = gpu::finish_commands(device, encoder);
        EXPECT_TRUE(commands.ok());
        gpu::submit(queue, {&*commands});
        auto words = gpu::map_read(device, *readback, 0, kBytes);
        EXPECT_TRUE(words.ok());
        PageTableOverview overview;
        // A failed mapping has already been reported by the expectation above. Returning the
        // default overview avoids reading bytes that don't exist.
        if (!words.ok()) return overview;
        std::uint32_t flag = 0;
        // memcpy reads the fields out of raw bytes without alignment or aliasing trouble. The
        // offsets must follow the header layout: u_min, v_min, u_max, v_max, then the flag.
        std::memcpy(&overview.u_min, words->data() + 32, 4);
        std::memcpy(&overview.v_min, words->data() + 36, 4);
        std::memcpy(&overview.u_max, words->data() + 40, 4);
        std::memcpy(&overview.v_max, words->data() + 44, 4);
        std::memcpy(&flag, words->data() + 48, 4);
        overview.valid = flag != 0;
        return overview;
    }

    static std::unique_ptr<TerrainRenderer> renderer_;
    // Filled only when creation fails; SetUp prints it as the reason for skipping.
    static std::string missing_;
};

std::unique_ptr<TerrainRenderer> HeightOverviewSwitch::renderer_;
std::string HeightOverviewSwitch::missing_;

// Exactly the heights a 2 x 2 overview needs, so tests that pass it with those dimensions are not
// refused for their data.
const std::vector<float> kFour{1.0f, 2.0f, 3.0f, 4.0f};

// Success becomes the word "accepted", so a single string comparison checks both that a call was
// refused and why. A call that wrongly succeeds shows up as "accepted" in the failure output.
std::string refusal(const Result<void>& result) { return result.ok() ? "accepted" : result.error().message(); }
std::string refusal(const Result<terrain::height_streaming::HeightOverviewActivation>& result) {
    return result.ok() ? "accepted" : result.error().message();
}

TEST_F(HeightOverviewSwitch, BoundsAreRefusedFirstThenTheRenderersStreaming) {
    // West and east are both 10 degrees, so the rectangle has no width.
    const LonLatBounds collapsed{10.0, 0.0, 10.0, 5.0};
    const LonLatBounds valid{0.0, 0.0, 1.0, 1.0};
    const std::string bad_bounds = "invalid regional overview: invalid overview lon/lat bounds (10.0, 0.0, 10.0, 5.0)";
    const std::string context = "context tiles require globe height streaming";

    // Without streaming.
    EXPECT_EQ(refusal(renderer_->begin_height_streaming_overview_activation(collapsed, 2, 2, kFour)), bad_bounds);
    // Both entry points must refuse in the same order: the bad bounds win even though streaming is
    // also missing.
    EXPECT_EQ(refusal(renderer_->activate_height_streaming_overview(collapsed, 2, 2, kFour)), bad_bounds);
    EXPECT_EQ(refusal(renderer_->begin_height_streaming_overview_activation(valid, 2, 2, kFour)),
              "height streaming is not enabled");
    EXPECT_EQ(refusal(renderer_->activate_height_streaming_overview(valid, 2, 2, kFour)),
              "height streaming is not enabled");
    // Even an empty list is refused while there is no globe streaming, with the same message that
    // flat streaming gives below.
    EXPECT_EQ(refusal(renderer_->set_height_streaming_context_tiles({})), context);

    // With flat streaming.
    HeightVtFamilyRuntime& flat = stream(false);
    EXPECT_EQ(refusal(renderer_->begin_height_streaming_overview_activation(collapsed, 2, 2, kFour)), bad_bounds);
    EXPECT_EQ(refusal(renderer_->begin_height_streaming_overview_activation(valid, 2, 2, kFour)),
              "regional overview switching requires globe streaming");
    EXPECT_EQ(refusal(renderer_->activate_height_streaming_overview(valid, 2, 2, kFour)),
              "regional overview switching requires globe streaming");
    EXPECT_EQ(refusal(renderer_->set_height_streaming_context_tiles({TileId::root()})), context);
    // The refusals came before any staging was claimed: no flight is reserved and no texture was
    // made.
    EXPECT_EQ(flat.upload_ring().reserved_flight(), std::nullopt);
    EXPECT_FALSE(flat.overview_texture());
}

TEST_F(HeightOverviewSwitch, ASwitchReservesTheLastFlightAndUploadsThroughTheFirst) {
    HeightVtFamilyRuntime& runtime = stream(true);
    const std::vector<float> heights{1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
    // The rectangle maps to u = (lon + 180) / 360 and v = (90 - lat) / 180. Longitudes 0 to 90
    // give u 0.5 to 0.75; latitudes 90 down to 45 give v 0 to 0.25, as v grows southwards.
    auto activation = renderer_->begin_height_streaming_overview_activation({0.0, 45.0, 90.0, 90.0}, 3, 2, heights);
    ASSERT_TRUE(activation.ok()) << activation.error().full_text();
    // The ring has three flights, numbered 0 to 2. The last is set aside for the rollback and the
    // upload takes the first, so flight 2 is reserved without being busy.
    EXPECT_EQ(runtime.upload_ring().reserved_flight(), std::optional<std::size_t>{2});
    EXPECT_TRUE(runtime.upload_ring().busy(0));
    EXPECT_FALSE(runtime.upload_ring().busy(2));
    // The new overview is live; the record holds what it replaced (nothing
    // yet) and the previous rectangle's header bytes, staged.
    EXPECT_EQ(runtime.page_table().overview(), (PageTableOverview{0.5f, 0.0f, 0.75f, 0.25f, true}));
    ASSERT_TRUE(runtime.overview_texture());
    EXPECT_EQ(runtime.overview_texture()->size().width, 3u);
    EXPECT_EQ(runtime.overview_texture()->size().height, 2u);
    EXPECT_EQ(activation->previous_overview, PageTableOverview{});
    EXPECT_FALSE(activation->previous_texture);
    // Four f32 and the 32-bit flag make 20 bytes, the same header range that gpu_header_overview
    // reads.
    EXPECT_EQ(activation->rollback_staging.size(), 20u);
    EXPECT_EQ(runtime.page_table_updates(), 1u);

    // While the record is held, no second switch can begin.
    EXPECT_EQ(refusal(renderer_->begin_height_streaming_overview_activation({0.0, 0.0, 1.0, 1.0}, 2, 2, kFour)),
              "an overview rollback slot is already reserved");
    // The refused attempt used a different rectangle, so an unchanged value shows that it never
    // reached the page table.
    EXPECT_EQ(runtime.page_table().overview(), (PageTableOverview{0.5f, 0.0f, 0.75f, 0.25f, true}));
}

TEST_F(HeightOverviewSwitch, RefusedSwitchesReleaseTheReservationAndChangeNothing) {
    const std::vector<float> three(3, 0.0f);
    // The data matches 97 x 97 exactly, which leaves the size budget as the only ground for
    // refusal.
    const std::vector<float> big(97 * 97, 0.0f);
    // One refusal to provoke: held_flights is how many flights are made busy beforehand, and
    // message is the full expected text.
    struct Case {
        const char* name;
        std::uint32_t width, height;
        const std::vector<float>* heights;
        std::size_t held_flights;
        std::string message;
    };
    // With two of three flights held, one is free, hence "found 1". The last two cases fail at the
    // submission step, as their message prefix shows: 2 x 2 needs four heights but gets three, and
    // 0 x 2 has no texels for its four.
    const Case cases[] = {
        {"over the reserved size", 97, 97, &big, 0, "height overview 97x97 exceeds the reserved 96x96 budget"},
        {"two flights busy", 2, 2, &kFour, 2,
         "overview activation requires two free staging flights (candidate plus guaranteed rollback); found 1"},
        {"fewer heights than texels", 2, 2, &three, 0,
         "height overview submission failed: regional overview dimensions/data are inconsistent"},
        {"no columns", 0, 2, &kFour, 0,
         "height overview submission failed: regional overview dimensions/data are inconsistent"},
    };
    for (const Case& c : cases) {
        // A fresh runtime per case drops the flights held by the previous one and starts the
        // page-table update count at zero.
        HeightVtFamilyRuntime& runtime = stream(true);
        // Flights are held from 0 upwards, at most 0 and 1 here, so flight 2 stays untouched and
        // the busy(2) check below holds for the whole table.
        for (std::size_t flight = 0; flight < c.held_flights; ++flight) hold_flight(runtime, flight);
        EXPECT_EQ(refusal(renderer_->begin_height_streaming_overview_activation({0.0, 0.0, 1.0, 1.0}, c.width,
                                                                                c.height, *c.heights)),
                  c.message)
            << c.name;
        EXPECT_EQ(runtime.upload_ring().reserved_flight(), std::nullopt) << c.name;
        EXPECT_FALSE(runtime.overview_texture()) << c.name;
        EXPECT_EQ(runtime.page_table().overview(), PageTableOverview{}) << c.name;
        EXPECT_EQ(runtime.page_table_updates(), 0u) << c.name;
        EXPECT_FALSE(runtime.upload_ring().busy(2)) << c.name;
    }
}

TEST_F(HeightOverviewSwitch, AnActivationCommitsAtOnceIntoTheGpuHeader) {
    HeightVtFamilyRuntime& runtime = stream(true);
    // Whole-world bounds map to the full unit square in u and v. Unlike the begin call, this one
    // hands back no rollback record and leaves no flight reserved.
    ASSERT_EQ(refusal(renderer_->activate_height_streaming_overview({-180.0, -90.0, 180.0, 90.0}, 2, 2, kFour)),
              "accepted");
    EXPECT_EQ(runtime.upload_ring().reserved_flight(), std::nullopt);
    const PageTableOverview world{0.0f, 0.0f, 1.0f, 1.0f, true};
    EXPECT_EQ(runtime.page_table().overview(), world);
    EXPECT_EQ(gpu_header_overview(runtime), world);

    // Nothing is held back, so the next switch may begin at once.
    ASSERT_EQ(refusal(renderer_->activate_height_streaming_overview({0.0, 45.0, 90.0, 90.0}, 1, 1, {{7.0f}})),
              "accepted");
    // The same rectangle as in the reservation test, so it has the same u and v. Reading it back
    // from the GPU shows that the second switch overwrote the first one's header.
    const PageTableOverview alps{0.5f, 0.0f, 0.75f, 0.25f, true};
    EXPECT_EQ(gpu_header_overview(runtime), alps);
    // Two switches, one page-table update each.
    EXPECT_EQ(runtime.page_table_updates(), 2u);
}

TEST_F(HeightOverviewSwitch, ContextTilesMustBeCoarserThanTheTargetLevel) {
    HeightVtFamilyRuntime& runtime = stream(true);
    // The first tile alone would be accepted, being level 1. The second is at the target level
    // itself, and it makes the whole list fail, so no part of it is stored.
    EXPECT_EQ(refusal(renderer_->set_height_streaming_context_tiles({TileId{1, 1, 0}, TileId{2, 1, 2}})),
              "context tile TileId { lod: 2, x: 1, y: 2 } must be coarser than target LOD 2");
    EXPECT_TRUE(runtime.context_tiles().empty());

    ASSERT_EQ(refusal(renderer_->set_height_streaming_context_tiles({TileId{1, 1, 0}, TileId::root()})), "accepted");
    // Tiles come back in the order given, finer before coarser; they are not sorted by level.
    EXPECT_EQ(runtime.context_tiles(), (std::vector<TileId>{TileId{1, 1, 0}, TileId::root()}));
    // With globe streaming on, an empty list is a valid request that clears the pinned tiles.
    ASSERT_EQ(refusal(renderer_->set_height_streaming_context_tiles({})), "accepted");
    EXPECT_TRUE(runtime.context_tiles().empty());
}

}  // namespace
}  // namespace qv::terrain::renderer
