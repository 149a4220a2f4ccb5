// Two-phase occlusion culling on a real device, with selection buffers
// written by hand: a camera 10 units above flat tiles looking straight down,
// and a depth image whose left half is a near occluder (0.5), whose right
// half is far ground (0.95) and whose bottom-right quarter is sky (1.0).
// Which tiles each phase keeps, the draws it writes and the counters that
// come back are predicted from that geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/mapping.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/shader_module.hpp"
#include "gpu/webgpu/sync.hpp"
#include "shaders/library.hpp"
#include "shaders/terrain_sources.hpp"
#include "support/depth_images.hpp"
#include "support/wgsl_layout.hpp"
#include "terrain/clipmap/lod_records.hpp"
#include "terrain/frame_counters/hzb_cull_stats.hpp"
#include "terrain/renderer/inputs/clipmap/two_phase_culler.hpp"
#include "terrain/renderer/terrain_bench.hpp"
#include "two_phase_draws.hpp"

namespace qv::terrain::renderer {
namespace {

// The draw records and their read-back.
using testing::DrawArgs;
using testing::DrawInstance;
using testing::PhaseDraws;
using testing::read_cull_storage_words;
using testing::read_draws;

// The records the culling shader reads and writes have the host layouts.
TEST(TwoPhaseCullRecords, HostRecordsMatchTheShaderStructs) {
    const std::string wgsl = std::string(shaders::required_text(shaders::kClipmapDrawRecordsPath)) +
                             std::string(shaders::required_text(shaders::kHzbCullPath));
    struct Case {
        std::string_view name;
        std::size_t host_size;
    };
    for (const Case c : {Case{"CullParams", sizeof(CullParams)}, Case{"OutputHeader", 16},
                         Case{"TileInfo", sizeof(terrain::clipmap::TileInfo)}, Case{"DrawIndexedIndirectArgs", sizeof(DrawArgs)},
                         Case{"ClipmapDrawInstance", sizeof(DrawInstance)}})
        EXPECT_EQ(::qv::testing::wgsl_struct_layout(wgsl, c.name).size, c.host_size) << c.name;
    const auto params = ::qv::testing::wgsl_struct_layout(wgsl, "CullParams");
    ASSERT_EQ(params.members.size(), 4u);
    EXPECT_EQ(params.members[1].offset, offsetof(CullParams, height_bounds));
    EXPECT_EQ(params.members[2].offset, offsetof(CullParams, viewport));
    EXPECT_EQ(params.members[3].offset, offsetof(CullParams, control));
    const auto tile = ::qv::testing::wgsl_struct_layout(wgsl, "TileInfo");
    EXPECT_EQ(tile.members[7].name, "height_max");
    EXPECT_EQ(tile.members[7].offset, offsetof(terrain::clipmap::TileInfo, height_max));
    EXPECT_EQ(tile.members[8].offset, offsetof(terrain::clipmap::TileInfo, camera_relative_center));
}

// Camera at height 10 looking down -z with a 90-degree field of view, near
// 1 and far 100, depth 0 at the near plane: a point at height z lies
// d = 10 - z in front, at ndc (x / d, y / d) and depth (100/99)(1 - 1/d).
render::camera::Mat4 top_down_view_proj() {
    constexpr float kCameraHeight = 10.0f;
    constexpr float kNear = 1.0f;
    constexpr float kFar = 100.0f;
    constexpr float a = kFar / (kFar - kNear);
    render::camera::Mat4 m;
    m.at(0, 0) = 1.0f;
    m.at(1, 1) = 1.0f;
    m.at(2, 2) = -a;
    m.at(2, 3) = a * (kCameraHeight - kNear);
    m.at(3, 2) = -1.0f;
    m.at(3, 3) = kCameraHeight;
    return m;
}

constexpr std::uint32_t kFrame = 16;  // the culler's frame: a 16 x 16 depth, an 8 x 8 pyramid
constexpr float kNearOccluder = 0.5f;
constexpr float kFarGround = 0.95f;
constexpr float kSky = 1.0f;

// Left half near occluder, right half far ground, bottom-right quarter sky.
std::vector<float> occluder_depths() {
    std::vector<float> d;
    for (std::uint32_t y = 0; y < kFrame; ++y)
        for (std::uint32_t x = 0; x < kFrame; ++x)
            d.push_back(x < kFrame / 2 ? kNearOccluder : (y >= 3 * kFrame / 4 ? kSky : kFarGround));
    return d;
}

terrain::clipmap::TileInfo tile(std::uint32_t id, std::array<float, 2> lo, std::array<float, 2> hi, float height_min = 0.0f,
              float height_max = 1.0f) {
    terrain::clipmap::TileInfo t;
    t.tile_id = id;
    t.bounds_min = lo;
    t.bounds_max = hi;
    t.height_min = height_min;
    t.height_max = height_max;
    return t;
}

// Tiles 0 to 1 unit high (nearest depth (100/99)(1 - 1/9) = 0.898):
enum TileIndex : std::uint32_t {
    kHidden = 0,        // left half, behind the 0.5 occluder (pyramid columns 1-2)
    kFront = 1,         // right half, before the 0.95 ground (columns 5-6, rows 3-4)
    kFront2 = 2,        // right half, higher up the image (columns 4-5, rows 2-3)
    kThroughCamera = 3, // reaches 12 units up, above the camera: a corner behind it
    kOwnHeightless = 4, // left half without its own heights: takes 0-12 from the frame
    kOverSky = 5,       // right half over the sky quarter (rows 6-7)
    kTileCount = 6,
};

std::vector<terrain::clipmap::TileInfo> tiles() {
    return {tile(10, {-5, -1}, {-3, 1}), tile(11, {3, -1}, {5, 1}),     tile(12, {2, 2}, {4, 4}),
            tile(13, {3, -1}, {5, 1}, 0.0f, 12.0f), tile(14, {-5, -1}, {-3, 1}, 1.0f, 0.0f),
            tile(15, {3, -8}, {5, -6})};
}
constexpr std::array<float, 2> kFrameHeights{0.0f, 12.0f};

// Tile i draws 100 + i indices; first_instance 77 must be replaced.
DrawArgs args_of(std::uint32_t i) { return DrawArgs{100 + i, 1, 1000 * i, 0, 77}; }
DrawInstance instance_of(std::uint32_t i) {
    DrawInstance d;
    d.transform[0] = static_cast<float>(i);
    d.tile_id_lod = {10 + i, i % 3};
    return d;
}

struct Selection {
    gpu::Buffer header, tiles, args, instances;
    // Room for two tiles more than are visible.
    std::uint32_t capacity = 0;
    LodSelectionBuffers view() const { return {&header, &tiles, &args, &instances, capacity}; }
};

template <class T>
gpu::Buffer storage_of(const gpu::Device& device, const std::vector<T>& records, std::uint64_t capacity_bytes,
                       WGPUBufferUsage extra = WGPUBufferUsage_None) {
    std::vector<std::uint8_t> bytes(capacity_bytes, 0);
    std::memcpy(bytes.data(), records.data(), records.size() * sizeof(T));
    auto buffer = gpu::create_buffer_init(device, gpu::BufferInitSpec{"test selection", bytes,
                                                                      WGPUBufferUsage_Storage | extra});
    EXPECT_TRUE(buffer.ok()) << buffer.error().message();
    return *buffer;
}

// The six tiles `copies` times over: record i is tile i % kTileCount.
Selection selection(const gpu::Device& device, std::uint32_t copies = 1) {
    const std::uint32_t count = kTileCount * copies;
    std::vector<terrain::clipmap::TileInfo> records;
    std::vector<DrawArgs> args;
    std::vector<DrawInstance> instances;
    for (std::uint32_t i = 0; i < count; ++i) {
        records.push_back(tiles()[i % kTileCount]);
        records.back().tile_id = 10 + i;
        args.push_back(args_of(i));
        instances.push_back(instance_of(i));
    }
    const std::vector<std::uint32_t> header{count, 12345, 0, 0};
    const std::uint32_t capacity = count + 2;
    return Selection{storage_of(device, header, 16, WGPUBufferUsage_CopySrc),
                     storage_of(device, records, std::uint64_t{capacity} * sizeof(terrain::clipmap::TileInfo)),
                     storage_of(device, args, std::uint64_t{capacity} * sizeof(DrawArgs)),
                     storage_of(device, instances, std::uint64_t{capacity} * sizeof(DrawInstance)), capacity};
}

// The records a phase drew in slot order (from the index counts, 100 +
// record), and that each slot carries that record's arguments and instance
// with first_instance the slot (flag on) or 0 (flag off).
std::vector<std::uint32_t> drawn_records(const PhaseDraws& draws, bool first_instance) {
    std::vector<std::uint32_t> drawn;
    for (std::uint32_t slot = 0; slot < draws.args.size(); ++slot) {
        const DrawArgs& a = draws.args[slot];
        const std::uint32_t i = a.index_count - 100;
        drawn.push_back(i);
        EXPECT_EQ(a.instance_count, 1u) << "slot " << slot;
        EXPECT_EQ(a.first_index, 1000 * i) << "slot " << slot;
        EXPECT_EQ(a.first_instance, first_instance ? slot : 0u) << "slot " << slot;
        EXPECT_EQ(draws.instances[slot].tile_id_lod, instance_of(i).tile_id_lod) << "slot " << slot;
        EXPECT_EQ(draws.instances[slot].transform[0], static_cast<float>(i)) << "slot " << slot;
    }
    return drawn;
}

std::set<std::uint32_t> drawn_tiles(const PhaseDraws& draws, bool first_instance) {
    const std::vector<std::uint32_t> drawn = drawn_records(draws, first_instance);
    return {drawn.begin(), drawn.end()};
}

class TwoPhaseCullerTest : public ::testing::TestWithParam<gpu::Backend> {
protected:
    void SetUp() override {
        scene_ = testing::shared_terrain_scene(GetParam());
        if (!scene_) GTEST_SKIP() << "no terrain device on " << gpu::display_name(GetParam()) << " here";
    }
    const gpu::Device& device() const { return scene_->device(); }
    const gpu::Queue& queue() const { return scene_->queue(); }

    gpu::TextureView depth_view(const std::vector<float>& depths) {
        return gpu::whole_view(::qv::testing::depth_texture_of(device(), queue(), kFrame, kFrame, depths));
    }

    // One frame: phase 1, the fresh pyramid from `depth`, phase 2, the
    // counters staged; submitted and waited for, not yet finished.
    void record_frame(TwoPhaseTerrainCuller& culler, const Selection& s, const gpu::TextureView& depth,
                      bool first_instance) {
        const render::camera::Mat4 vp = top_down_view_proj();
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(device(), "test cull frame");
        culler.record_phase1(queue(), encoder, vp, kFrameHeights, first_instance);
        const auto built = culler.build_fresh_pyramid(device(), encoder, depth);
        ASSERT_TRUE(built.ok()) << built.error().message();
        culler.record_phase2(queue(), encoder, vp, kFrameHeights, first_instance);
        culler.stage_stats(encoder, s.view());
        auto commands = gpu::finish_commands(device(), encoder);
        ASSERT_TRUE(commands.ok()) << commands.error().message();
        gpu::poll_until(device(), gpu::submit(queue(), {&*commands}));
    }

    terrain::frame_counters::CullingStats frame(TwoPhaseTerrainCuller& culler, const Selection& s, const gpu::TextureView& depth,
                       bool first_instance) {
        record_frame(culler, s, depth, first_instance);
        auto stats = culler.finish_frame(device(), top_down_view_proj());
        EXPECT_TRUE(stats.ok()) << stats.error().message();
        return stats.ok() ? *stats : terrain::frame_counters::CullingStats{};
    }

    TerrainScene* scene_ = nullptr;
};

TEST_P(TwoPhaseCullerTest, SizesItsPyramidsAndOutputsFromTheFrameAndTheSelection) {
    const Selection s = selection(device());
    struct Case {
        std::uint32_t width, height, pyramid_width, pyramid_height, mip_bias, max_mip;
    };
    for (const Case c : {Case{1, 1, 1, 1, 0, 0}, Case{16, 16, 8, 8, 1, 3}, Case{13, 7, 6, 3, 1, 2}}) {
        auto culler = TwoPhaseTerrainCuller::create(device(), c.width, c.height, s.view());
        ASSERT_TRUE(culler.ok()) << culler.error().message();
        EXPECT_EQ(culler->mip_bias(), c.mip_bias) << c.width << " x " << c.height;
        EXPECT_EQ(culler->max_mip(), c.max_mip) << c.width << " x " << c.height;
        for (std::uint32_t k = 0; k < 2; ++k) {
            EXPECT_EQ(culler->pyramid(k).width(), c.pyramid_width);
            EXPECT_EQ(culler->pyramid(k).height(), c.pyramid_height);
            EXPECT_EQ(culler->pyramid(k).mip_count(), c.max_mip + 1);
        }
        EXPECT_EQ(culler->current(), 0u);
        EXPECT_FALSE(culler->has_previous());
        EXPECT_EQ(culler->last_stats(), terrain::frame_counters::CullingStats{});
    }
    auto culler = TwoPhaseTerrainCuller::create(device(), 16, 16, s.view());
    ASSERT_TRUE(culler.ok());
    for (const two_phase::CullDrawResources* out : {&culler->phase1_outputs(), &culler->phase2_outputs()}) {
        EXPECT_EQ(out->capacity, s.capacity);
        EXPECT_EQ(out->indirect.size(), 20u * s.capacity);
        EXPECT_EQ(out->instances.size(), 80u * s.capacity);
        EXPECT_EQ(out->header.size(), 16u);
        EXPECT_EQ(out->indirect.usage(), WGPUBufferUsage_Storage | WGPUBufferUsage_Indirect | WGPUBufferUsage_CopyDst);
        EXPECT_EQ(out->instances.usage(), WGPUBufferUsage_Storage | WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst);
        EXPECT_EQ(out->header.usage(), WGPUBufferUsage_Storage | WGPUBufferUsage_Indirect | WGPUBufferUsage_CopySrc |
                                           WGPUBufferUsage_CopyDst);
    }
}

TEST_P(TwoPhaseCullerTest, ParametersUseThePreviousCameraOnlyOnceAFrameFinished) {
    const Selection s = selection(device());
    auto culler = TwoPhaseTerrainCuller::create(device(), 16, 16, s.view());
    ASSERT_TRUE(culler.ok());
    render::camera::Mat4 now = top_down_view_proj();
    const CullParams first = culler->phase1_params(now, {-2.0f, 7.0f}, true);
    EXPECT_EQ(first.view_proj, now.m);
    EXPECT_EQ(first.height_bounds, (std::array<float, 4>{-2.0f, 7.0f, 0.0f, 0.0f}));
    EXPECT_EQ(first.viewport, (std::array<float, 4>{16.0f, 16.0f, 3.0f, 0.0f}));
    EXPECT_EQ(first.control, (std::array<std::uint32_t, 4>{1, 1, 1, 0}));
    const CullParams second = culler->phase2_params(now, {-2.0f, 7.0f}, false);
    EXPECT_EQ(second.viewport[3], 1.0f);
    EXPECT_EQ(second.control, (std::array<std::uint32_t, 4>{2, 0, 1, 0}));

    // After a finished frame phase 1 looks through the camera that frame had.
    frame(*culler, s, depth_view(occluder_depths()), true);
    render::camera::Mat4 later = now;
    later.at(0, 3) = 3.0f;
    const CullParams next = culler->phase1_params(later, {0.0f, 1.0f}, true);
    EXPECT_EQ(next.view_proj, now.m);
    EXPECT_EQ(next.viewport[3], 1.0f);
    EXPECT_EQ(culler->phase2_params(later, {0.0f, 1.0f}, true).view_proj, later.m);
}

// The first frame has no pyramid to test against: every tile is drawn as a
// projection bypass and phase 2 has nothing to re-test. The second frame
// culls against the first frame's depth.
TEST_P(TwoPhaseCullerTest, FirstFrameDrawsEverythingAndTheSecondCullsAgainstItsDepth) {
    const Selection s = selection(device());
    auto made = TwoPhaseTerrainCuller::create(device(), kFrame, kFrame, s.view());
    ASSERT_TRUE(made.ok()) << made.error().message();
    TwoPhaseTerrainCuller& culler = *made;
    const std::vector<float> depths = occluder_depths();
    ::qv::testing::save_depth_png("two_phase_cull_occluder_depth_16x16.png", depths, kFrame, kFrame);
    const gpu::TextureView occluders = depth_view(depths);
    const std::set<std::uint32_t> all{kHidden, kFront, kFront2, kThroughCamera, kOwnHeightless, kOverSky};

    const terrain::frame_counters::CullingStats first = frame(culler, s, occluders, true);
    EXPECT_EQ(first, (terrain::frame_counters::CullingStats{kTileCount, kTileCount, 0, 0, kTileCount, 0, kTileCount, 0}));
    EXPECT_EQ(drawn_tiles(read_draws(device(), queue(), culler.phase1_outputs()), true), all);
    EXPECT_EQ(read_draws(device(), queue(), culler.phase2_outputs()).count, 0u);
    EXPECT_EQ(culler.current(), 1u);
    EXPECT_TRUE(culler.has_previous());
    EXPECT_EQ(culler.last_stats(), first);
    const auto pyramid = ::qv::testing::read_r32_mip(device(), queue(), culler.pyramid(1).texture(), 0, 8, 8);
    ::qv::testing::save_depth_png("two_phase_cull_pyramid_mip0_8x8.png", pyramid, 8, 8);
    // The fresh pyramid is the depth at half size: each texel one 2 x 2 block.
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 8; ++x)
            EXPECT_EQ(pyramid[y * 8 + x], x < 4 ? kNearOccluder : (y >= 6 ? kSky : kFarGround)) << x << ", " << y;

    // Behind the near occluder in the previous depth and still behind it in
    // the fresh one: rejected in phase 1, dropped in phase 2. The box above
    // the camera and the heightless tile (0 to 12 from the frame) bypass the
    // projection; the tile over sky bypasses as background.
    const terrain::frame_counters::CullingStats second = frame(culler, s, occluders, true);
    EXPECT_EQ(second.frustum_passing, kTileCount);
    EXPECT_EQ(second.phase1_drawn, 5u);
    EXPECT_EQ(second.phase1_rejected, 1u);
    EXPECT_EQ(second.phase2_recovered, 0u);
    EXPECT_EQ(second.final_drawn, 5u);
    EXPECT_EQ(second.culled, 1u);
    EXPECT_EQ(second.projection_bypassed, 2u);
    EXPECT_EQ(second.background_bypassed, 1u);
    EXPECT_EQ(drawn_tiles(read_draws(device(), queue(), culler.phase1_outputs()), true),
              (std::set<std::uint32_t>{kFront, kFront2, kThroughCamera, kOwnHeightless, kOverSky}));
    EXPECT_EQ(read_draws(device(), queue(), culler.phase2_outputs()).count, 0u);
    EXPECT_EQ(read_cull_storage_words(device(), queue(), culler.rejected_indices(), 1)[0], kHidden);
    EXPECT_EQ(culler.current(), 0u);

    terrain::frame_counters::publish_culling_stats(second);
    EXPECT_EQ(terrain::frame_counters::last_culling_stats(), second);
}

// The occluder has gone by the time this frame draws: phase 1 still rejects
// the tile against the previous depth, phase 2 finds it visible in the fresh
// pyramid and draws it. Without first-instance support every draw starts at
// instance 0.
TEST_P(TwoPhaseCullerTest, PhaseTwoRecoversATileTheFreshDepthNoLongerHides) {
    const Selection s = selection(device());
    auto made = TwoPhaseTerrainCuller::create(device(), kFrame, kFrame, s.view());
    ASSERT_TRUE(made.ok()) << made.error().message();
    TwoPhaseTerrainCuller& culler = *made;
    frame(culler, s, depth_view(occluder_depths()), false);

    const std::vector<float> far_ground(kFrame * kFrame, kFarGround);
    const terrain::frame_counters::CullingStats stats = frame(culler, s, depth_view(far_ground), false);
    EXPECT_EQ(stats.phase1_drawn, 5u);
    EXPECT_EQ(stats.phase1_rejected, 1u);
    EXPECT_EQ(stats.phase2_recovered, 1u);
    EXPECT_EQ(stats.final_drawn, 6u);
    EXPECT_EQ(stats.culled, 0u);
    EXPECT_EQ(drawn_tiles(read_draws(device(), queue(), culler.phase1_outputs()), false),
              (std::set<std::uint32_t>{kFront, kFront2, kThroughCamera, kOwnHeightless, kOverSky}));
    EXPECT_EQ(drawn_tiles(read_draws(device(), queue(), culler.phase2_outputs()), false),
              (std::set<std::uint32_t>{kHidden}));
}

// Tiles enough for many workgroups of the test and runs of several records
// for each lane of the compaction: each phase's draws and the rejects phase 2 walks still come in
// the order of the selection's records, whichever threads ran first, so a
// frame drawn again draws in the same order (where two draws meet a pixel at
// equal depth, the first drawn keeps it).
TEST_P(TwoPhaseCullerTest, DrawsAndRejectsKeepTheOrderOfTheSelectionsRecords) {
    // 1200 records: 19 cull workgroups; the compaction's 256 lanes take runs of 5.
    constexpr std::uint32_t kCopies = 200;
    const Selection s = selection(device(), kCopies);
    auto made = TwoPhaseTerrainCuller::create(device(), kFrame, kFrame, s.view());
    ASSERT_TRUE(made.ok()) << made.error().message();
    TwoPhaseTerrainCuller& culler = *made;
    std::vector<std::uint32_t> all, hidden, shown;
    for (std::uint32_t i = 0; i < kTileCount * kCopies; ++i) {
        all.push_back(i);
        (i % kTileCount == kHidden ? hidden : shown).push_back(i);
    }

    frame(culler, s, depth_view(occluder_depths()), true);
    EXPECT_EQ(drawn_records(read_draws(device(), queue(), culler.phase1_outputs()), true), all);

    // As in PhaseTwoRecoversATileTheFreshDepthNoLongerHides, for every copy.
    const std::vector<float> far_ground(kFrame * kFrame, kFarGround);
    const terrain::frame_counters::CullingStats stats = frame(culler, s, depth_view(far_ground), true);
    EXPECT_EQ(stats.phase1_drawn, 5 * kCopies);
    EXPECT_EQ(stats.phase1_rejected, kCopies);
    EXPECT_EQ(stats.phase2_recovered, kCopies);
    EXPECT_EQ(stats.projection_bypassed, 2 * kCopies);
    EXPECT_EQ(stats.background_bypassed, kCopies);
    EXPECT_EQ(drawn_records(read_draws(device(), queue(), culler.phase1_outputs()), true), shown);
    EXPECT_EQ(read_cull_storage_words(device(), queue(), culler.rejected_indices(), kCopies), hidden);
    EXPECT_EQ(drawn_records(read_draws(device(), queue(), culler.phase2_outputs()), true), hidden);
}

// A mapping that fails leaves the culler as it was, so the next frame
// repeats with the same pyramid roles and camera.
TEST_P(TwoPhaseCullerTest, FailedStatsReadbackChangesNothing) {
    const Selection s = selection(device());
    auto made = TwoPhaseTerrainCuller::create(device(), kFrame, kFrame, s.view());
    ASSERT_TRUE(made.ok()) << made.error().message();
    TwoPhaseTerrainCuller& culler = *made;
    const terrain::frame_counters::CullingStats first = frame(culler, s, depth_view(occluder_depths()), true);

    auto held = gpu::BufferMapping::request(device(), culler.stats_readback(), gpu::MapMode::Read, 0, 48);
    ASSERT_TRUE(held.ok()) << held.error().message();
    ASSERT_TRUE(held->wait(device()).has_value());
    render::camera::Mat4 moved = top_down_view_proj();
    moved.at(0, 3) = 5.0f;
    const auto failed = culler.finish_frame(device(), moved);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind(), ErrorKind::Render);
    EXPECT_EQ(failed.error().message().rfind("HZB culling stats map failed: ", 0), 0u) << failed.error().message();
    EXPECT_EQ(culler.current(), 1u);
    EXPECT_TRUE(culler.has_previous());
    EXPECT_EQ(culler.previous_view_proj().m, top_down_view_proj().m);
    EXPECT_EQ(culler.last_stats(), first);
}

INSTANTIATE_TEST_SUITE_P(Backends, TwoPhaseCullerTest,
                         ::testing::Values(gpu::Backend::Vulkan, gpu::Backend::Gl),
                         [](const auto& info) { return std::string(display_name(info.param)); });

}  // namespace
}  // namespace qv::terrain::renderer
