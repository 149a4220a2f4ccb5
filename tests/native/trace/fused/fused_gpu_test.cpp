/*
 * Tests the GPU side of the fused scene's paging, with small shaders standing in for the fused
 * kernel. A scene is built from fake page sources and FusedGpu makes its buffers from it;
 * trace_rays then writes misses and touches into the GPU page table, and service turns them into
 * loads, evictions and a new table. The tests read table and slots back and compare them with
 * pages decoded on the CPU. Memory claims are checked as differences between two snapshots of the
 * process-wide allocation ledger. In each test the scene is declared before the FusedGpu made from
 * it and so outlives it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "foundation/memory/ledger.hpp"
#include "foundation/memory/owners.hpp"
#include "points/splat/fake_page_source.hpp"
#include "points/splat/fusion_params.hpp"
#include "points/splat/page_decode.hpp"
#include "points/splat/page_table.hpp"
#include "gpu/webgpu/adapter.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/device.hpp"
#include "trace/fused/fused_gpu.hpp"
#include "trace/trace_gpu_test.hpp"
#include "fused_gpu_fixture.hpp"

namespace qv::trace::fused {
namespace {

using gpu::testing::GpuTest;
using trace::testing::ledger_label;
using testing::FusedGpuTest;

// Three splats in a row along x, starting at the given x. The start makes pages distinguishable:
// scene_of gives page 1 the value 10, so its splats lie at 10, 11 and 12, and a page that lands in
// the wrong slot shows up in the read-back. The opacities 0.25, 0.5 and 0.75 also tell the records
// of one page apart.
points::splat::SharedPayload splat_payload(float x) {
    points::splat::SplatChunk chunk;
    for (int i = 0; i < 3; ++i) {
        chunk.positions.push_back({x + static_cast<float>(i), 0, 0});
        chunk.scales.push_back({0.1f, 0.2f, 0.3f});
        chunk.rotations.push_back({1, 0, 0, 0});
        chunk.opacities.push_back(0.25f * static_cast<float>(i + 1));
        chunk.sh0.push_back({1, 0.5f, 0});
    }
    return std::make_shared<const points::splat::PagePayload>(std::move(chunk));
}

// Three points at the given z, which marks the page as x does for splats. The default of 2 is what
// scene_of gives the first point page.
points::splat::SharedPayload point_payload(float z = 2) {
    points::splat::PointPayload points;
    for (int i = 0; i < 3; ++i) {
        points.positions.push_back({static_cast<float>(i), 1, z});
        points.colors.push_back({0.5f, 0.25f, 1});
    }
    return std::make_shared<const points::splat::PagePayload>(std::move(points));
}

// Keeps the fake sources within reach next to the scene that shares them, so that a test can swap
// a payload function after the scene is built or read how many loads a source has served.
struct Scene {
    std::shared_ptr<points::splat::testing::FakePageSource> splats;
    std::shared_ptr<points::splat::testing::FakePageSource> points;
    std::unique_ptr<points::splat::FusedScene> scene;
};

// Splat pages first (ids 0 ..), then point pages, each of three
// primitives; `slots` slots of each kind, capacity 4 (so N = 4), one
// loader thread, so results come back in the order the jobs were sent.
Scene scene_of(std::uint32_t splat_pages, std::uint32_t point_pages, std::uint32_t slots,
               std::string_view policy = "exact") {
    using points::splat::testing::FakePageSource;
    using points::splat::testing::unit_meta;
    Scene s;
    s.splats = std::make_shared<FakePageSource>(
        points::splat::PageKind::Splat, std::vector(splat_pages, unit_meta(3, points::splat::PageKind::Splat)));
    s.splats->payload = [](std::uint32_t page) -> Result<points::splat::SharedPayload> {
        return splat_payload(10.0f * static_cast<float>(page));
    };
    s.points = std::make_shared<FakePageSource>(points::splat::PageKind::Point,
                                                std::vector(point_pages, unit_meta(3, points::splat::PageKind::Point)));
    // The source counts its pages from 0, whereas the scene numbers them after the splat pages. In
    // a scene with two splat pages, scene page 3 is point page 1 and so lies at z = 3.
    s.points->payload = [](std::uint32_t page) -> Result<points::splat::SharedPayload> {
        return point_payload(2.0f + static_cast<float>(page));
    };
    points::splat::FusionArguments arguments;
    arguments.splat_slots = slots;
    arguments.point_slots = slots;
    // One more than the three primitives of a page, so each slot has an unused last record and the
    // stride between slots differs from the size of a page.
    arguments.page_capacity = 4;
    arguments.loader_threads = 1;
    // Under "exact" the tests below see requested pages admitted within the same service call;
    // under "progressive" the call returns while the load is still running.
    arguments.policy = policy;
    auto params = points::splat::fusion_params(arguments);
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and don't compile in
    // a function that returns a Scene.
    EXPECT_TRUE(params.ok());
    auto scene = points::splat::FusedScene::create({s.splats, s.points}, params.value());
    EXPECT_TRUE(scene.ok()) << (scene.ok() ? "" : scene.error().message());
    s.scene = std::make_unique<points::splat::FusedScene>(std::move(scene).value());
    return s;
}

// Two splat pages (0, 1) sharing one splat slot and one point page (2) in
// one point slot.
Scene two_splat_pages_and_a_point_page() { return scene_of(2, 1, 1); }

TEST(FusedBindingLimit, ThirteenStorageBuffersPerStageAreNeeded) {
    // 13 is the least that passes, and 12 below is the most that fails, so an error of one in the
    // comparison shows on either side.
    EXPECT_FALSE(fused_binding_refusal(13).has_value());
    EXPECT_FALSE(fused_binding_refusal(16).has_value());
    for (const std::uint32_t granted : {12u, 8u}) {
        const auto refusal = fused_binding_refusal(granted);
        ASSERT_TRUE(refusal.has_value());
        EXPECT_EQ(refusal->kind(), ErrorKind::DegradedCapability);
        EXPECT_EQ(refusal->message(),
                  "the fused splat/LiDAR/terrain path binds 13 storage buffers per compute stage but this device "
                  "grants " + std::to_string(granted) + " (deterministic mode pins the WebGPU default of 8)");
    }
}

// The binary's shared device keeps the WebGPU default of 8.
class FusedDefaultLimitsTest : public GpuTest {};

TEST_P(FusedDefaultLimitsTest, ADeviceWithTheDefaultLimitsIsRefusedBeforeAnyBuffer) {
    Scene s = two_splat_pages_and_a_point_page();
    const auto before = foundation::memory::AllocationLedger::global().totals();
    auto fused = FusedGpu::create(device(), queue(), *s.scene, {}, foundation::memory::AllocationOwner());
    ASSERT_FALSE(fused.ok());
    EXPECT_EQ(fused.error().kind(), ErrorKind::DegradedCapability);
    // The space after the 8 keeps the search from matching a longer number such as 80.
    EXPECT_NE(fused.error().message().find("this device grants 8 "), std::string::npos) << fused.error().message();
    const auto after = foundation::memory::AllocationLedger::global().totals();
    // The peak is compared along with the live bytes, because a buffer made and released again
    // inside create would leave the live figure as it was.
    EXPECT_EQ(after.peak_total_bytes, before.peak_total_bytes);
    EXPECT_EQ(after.live_device_local_bytes, before.live_device_local_bytes);
}

QV_GPU_TEST_ON_BACKENDS(FusedDefaultLimitsTest);

TEST_P(FusedGpuTest, BuffersCarryTheirLabelsSizesAndBindings) {
    Scene s = two_splat_pages_and_a_point_page();
    auto fused = FusedGpu::create(device(), queue(), *s.scene, {}, foundation::memory::AllocationOwner());
    ASSERT_TRUE(fused.ok()) << fused.error().display();
    const FusedGpu& f = **fused;
    // Three pages, one leaf each: T = 5, B = 5, N = 4, S = Q = 1, C = 4.
    ASSERT_EQ(f.top_level_nodes(), 5u);
    // T counts the nodes of the tree over the pages, and B is where the slot trees begin behind
    // it. Each of the S + Q = 2 slots has room for N = 4 nodes, so the tree buffer holds 5 + 4 * 2
    // = 13 nodes, 416 bytes. The page table has a header of 16 bytes and 16 more per page: 64 for
    // three pages.
    const std::vector<std::pair<const gpu::resources::TrackedBuffer*, std::pair<std::string, std::uint64_t>>> expected{
        {&f.uniforms(), {"fusion-uniforms", 112}},
        {&f.bvh(), {"fusion-bvh", (5 + 4 * 2) * 32}},
        {&f.page_table(), {"fusion-page-table", (3 + 1) * 16}},
        {&f.splat_records(), {"fusion-splat-soa", 4 * 80}},
        {&f.inverse_covariances(), {"fusion-splat-inverse-covariance", 4 * 32}},
        {&f.point_records(), {"fusion-copc-point-pages", 4 * 32}},
        {&f.fog_record(), {"fusion-volumetric-params", 96}},
        {&f.readback(), {"fusion-page-table-readback", (3 + 1) * 16}},
    };
    for (const auto& [buffer, label_size] : expected) {
        EXPECT_EQ(ledger_label(*buffer), label_size.first);
        EXPECT_EQ(buffer->size(), label_size.second) << label_size.first;
    }
    EXPECT_EQ(f.page_table().usage(), WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc);
    // WebGPU lets MapRead go together with CopyDst alone, so the table can't be mapped itself. It
    // is copied into this buffer of the same size, which is why the table needs CopySrc.
    EXPECT_EQ(f.readback().usage(), WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
    // Without CopyDst no later queue write or copy can reach this buffer, so its contents are
    // settled when it is created. The uniforms have CopyDst and can be updated.
    EXPECT_EQ(f.fog_record().usage(), WGPUBufferUsage_Uniform);
    EXPECT_EQ(f.uniforms().usage(), WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);

    const auto entries = f.bind_entries();
    const std::vector<const gpu::resources::TrackedBuffer*> bound{&f.uniforms(),          &f.bvh(),
                                                             &f.page_table(),        &f.splat_records(),
                                                             &f.inverse_covariances(), &f.point_records(),
                                                             &f.fog_record()};
    // The entries must come in the order of the kernel's bindings 5 to 11. The readback buffer
    // isn't among them, since no shader sees it.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].binding, 5 + i);
        EXPECT_EQ(entries[i].buffer, bound[i]->buffer().get());
        EXPECT_EQ(entries[i].offset, 0u);
    }

    auto table = (*fused)->read_table(64);
    ASSERT_TRUE(table.ok()) << table.error().display();
    // A table built on the CPU for the same three pages gives the expected words. create has
    // already uploaded them, as nothing has been published here.
    const points::splat::PageTableCopy initial(3);
    EXPECT_EQ(*table, std::vector<std::uint32_t>(initial.words().begin(), initial.words().end()));
    const points::splat::PagingStats stats = (*fused)->paging_stats();
    // 416 bytes of tree, 64 each for the table and its readback copy, 320 of splats and 128 each
    // of inverse covariances and points: 1120 in all. The uniforms and the fog record aren't
    // counted.
    EXPECT_EQ(stats.pool_bytes, (5 + 8) * 32 + 2 * 64 + 4 * 80 + 4 * 32 + 4 * 32);
    EXPECT_EQ(stats.index_bytes, 3 * 40);
}

// The seven buffers as the kernel declares them, bindings 5 to 11; each
// read reports what sits in that binding.
constexpr const char* kBindingShader = R"(
struct FusionUniforms {
    counts: vec4<u32>, pools: vec4<u32>, optics: vec4<f32>, sampling: vec4<f32>, surface: vec4<f32>,
    shading: array<vec4<u32>, 2>,
}
@group(0) @binding(0) var<storage, read_write> report: array<u32>;
@group(0) @binding(5) var<uniform> fusion: FusionUniforms;
@group(0) @binding(6) var<storage, read> bvh: array<u32>;
@group(0) @binding(7) var<storage, read_write> table: array<atomic<u32>>;
@group(0) @binding(8) var<storage, read> splats: array<u32>;
@group(0) @binding(9) var<storage, read> inverse_covariances: array<u32>;
@group(0) @binding(10) var<storage, read> points: array<u32>;
@group(0) @binding(11) var<uniform> fog: array<vec4<f32>, 6>;
@compute @workgroup_size(1)
fn main() {
    report[0] = fusion.counts.x;
    report[1] = fusion.counts.w;
    report[2] = arrayLength(&bvh);
    report[3] = atomicLoad(&table[4]);
    report[4] = arrayLength(&splats);
    report[5] = arrayLength(&inverse_covariances);
    report[6] = arrayLength(&points);
    report[7] = bitcast<u32>(fog[1].y);
}
)";

TEST_P(FusedGpuTest, TheBindEntriesFitTheKernelsDeclarations) {
    Scene s = two_splat_pages_and_a_point_page();
    auto fused = FusedGpu::create(device(), queue(), *s.scene, {}, foundation::memory::AllocationOwner());
    ASSERT_TRUE(fused.ok()) << fused.error().display();
    const gpu::ComputePipeline pipeline = pipeline_of(kBindingShader);
    const gpu::Buffer report = make_buffer(8 * 4, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
    // The report buffer takes binding 0, which the scene's entries leave free as they start at 5.
    std::vector<WGPUBindGroupEntry> entries{gpu::buffer_entry(0, report)};
    for (const WGPUBindGroupEntry& entry : (*fused)->bind_entries()) entries.push_back(entry);
    // The layout is derived from the shader's own declarations, so an entry of the wrong kind, or
    // one too small for its declared struct, fails here before anything is dispatched.
    auto group = gpu::create_bind_group(device(), "fused binding test", gpu::bind_group_layout_of(pipeline, 0), entries);
    ASSERT_TRUE(group.ok()) << group.error().display();
    run_commands([&](const gpu::CommandEncoder& encoder) {
        gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "fused binding test");
        pass.set_pipeline(pipeline);
        pass.set_bind_group(0, *group);
        pass.dispatch(1, 1);
    });
    // T = 5 and N = 4; the tree of (5 + 4 × 2) nodes, the first slot word of
    // the table, one slot of four records of each kind, the fog's 1e30.
    const float far = 1e30f;
    std::uint32_t far_bits = 0;
    // The shader reports the float through bitcast, so the expected value is compared as bits too;
    // memcpy gets them without breaking the aliasing rules.
    std::memcpy(&far_bits, &far, 4);
    EXPECT_EQ(read_as<std::uint32_t>(report, 8),
              (std::vector<std::uint32_t>{5, 4, (5 + 8) * 8, points::splat::kPageNotResident, 4 * 20, 4 * 8, 4 * 8, far_bits}));
}

TEST_P(FusedGpuTest, TableReadsOfAnotherLengthAreRefused) {
    Scene s = two_splat_pages_and_a_point_page();
    auto fused = FusedGpu::create(device(), queue(), *s.scene, {}, foundation::memory::AllocationOwner());
    ASSERT_TRUE(fused.ok()) << fused.error().display();
    // The table of three pages has 64 bytes.
    for (const std::uint64_t bytes : {0u, 6u, 68u}) {
        // Each length breaks one part of the rule: 0 is below the minimum, 6 isn't a whole number
        // of words, and 68 is a multiple of 4 but one word past the table.
        auto read = (*fused)->read_table(bytes);
        ASSERT_FALSE(read.ok()) << bytes;
        EXPECT_EQ(read.error().kind(), ErrorKind::InvalidArgument);
        EXPECT_EQ(read.error().message(), "page-table readback of " + std::to_string(bytes) +
                                              " bytes: the count must be a multiple of 4 in 4..64");
    }
    auto whole = (*fused)->read_table(64);
    ASSERT_TRUE(whole.ok()) << whole.error().display();
    EXPECT_EQ(whole->size(), 16u);
}

TEST_P(FusedGpuTest, PagesStreamThroughTheSlotsTheKernelReportsThrough) {
    Scene s = two_splat_pages_and_a_point_page();
    auto created = FusedGpu::create(device(), queue(), *s.scene, {}, foundation::memory::AllocationOwner());
    ASSERT_TRUE(created.ok()) << created.error().display();
    FusedGpu& f = **created;
    // Sends the CPU table to the GPU before the first frame, so that the rays start from the state
    // that service will work on.
    ASSERT_TRUE(f.publish_table().ok());

    struct Frame {
        // One page id per ray. Repeats matter: the first frame's rays {0, 0, 2} count as three
        // misses but ask for two pages.
        std::vector<std::uint32_t> rays;
        points::splat::ServiceReport report;
    };
    // Page 1 evicts page 0 from the one splat slot, then page 0 evicts it
    // back; the point page stays in its own slot; the last frame misses
    // nothing.
    const std::vector<Frame> frames{{{0, 0, 2}, {3, 2, 2, 0}},
                                    {{1, 2}, {1, 1, 1, 0}},
                                    {{0}, {1, 1, 1, 0}},
                                    {{0, 2, 0}, {0, 0, 0, 0}}};
    std::uint64_t tick = 0;
    for (const Frame& frame : frames) {
        // The order within a frame is fixed: the rays leave their requests and touches in the GPU
        // table first, then service reads them. Servicing first would see the marks of the frame
        // before.
        trace_rays(f, frame.rays);
        auto report = f.service(++tick);
        ASSERT_TRUE(report.ok()) << report.error().display();
        EXPECT_EQ(report->misses, frame.report.misses) << "tick " << tick;
        EXPECT_EQ(report->requested, frame.report.requested) << "tick " << tick;
        EXPECT_EQ(report->admitted, frame.report.admitted) << "tick " << tick;
        EXPECT_EQ(report->deferred, frame.report.deferred) << "tick " << tick;
    }
    const points::splat::PagingStats stats = f.paging_stats();
    EXPECT_EQ(stats.miss_events, 3u + 1u + 1u);  // ray visits that missed
    EXPECT_EQ(stats.services, 4u);
    // Two pages in the first frame and one in each of the next two. Page 0 is loaded twice,
    // because its eviction dropped the slot's contents.
    EXPECT_EQ(stats.loads, 4u);
    EXPECT_EQ(stats.evictions, 2u);
    EXPECT_EQ(stats.resident_pages, 2u);
    EXPECT_EQ(stats.peak_resident_pages, 2u);

    // The GPU table lists page 0 and the point page in slot 0, page 1 out.
    auto table = f.read_table(64);
    ASSERT_TRUE(table.ok());
    // Slots are numbered within their kind, so page 0 and the point page can both be in slot 0
    // without sharing memory.
    EXPECT_EQ((*table)[points::splat::page_table_slot_word(0)], 0u);
    EXPECT_EQ((*table)[points::splat::page_table_slot_word(1)], points::splat::kPageNotResident);
    EXPECT_EQ((*table)[points::splat::page_table_slot_word(2)], 0u);

    // Slot 0's records are the decoded pages: the splat tree at node B, the
    // point tree at node B + S × N, the records at element 0.
    auto splat_page = points::splat::decode_page(*splat_payload(0.0f), 0, s.scene->params().lidar_radius,
                                         s.scene->params().lidar_surfels);
    // The page id is the scene's 2, but the payload is the one of the point source's page 0, which
    // the default z = 2 matches.
    auto point_page = points::splat::decode_page(*point_payload(), 2, s.scene->params().lidar_radius,
                                         s.scene->params().lidar_surfels);
    ASSERT_TRUE(splat_page.ok() && point_page.ok());
    // Tree offsets are (B + slot * N) * 32 bytes for splats, and point slots follow after all S
    // splat slots. With S = 1 the splat tree starts at 5 * 32 = 160 and the point tree at (4 + 5)
    // * 32 = 288.
    const std::uint64_t b = 5, n = 4;
    EXPECT_EQ(read_words(f.bvh(), b * 32, splat_page->nodes.size() * 32), words_of(splat_page->nodes));
    // Reads the three records that the page fills; the fourth of the slot is left out of the
    // comparison.
    EXPECT_EQ(read_words(f.splat_records(), 0, 3 * 80), words_of(splat_page->splats));
    EXPECT_EQ(read_words(f.inverse_covariances(), 0, 3 * 32), words_of(splat_page->inv_covs));
    EXPECT_EQ(read_words(f.bvh(), (1 * n + b) * 32, point_page->nodes.size() * 32), words_of(point_page->nodes));
    EXPECT_EQ(read_words(f.point_records(), 0, 3 * 32), words_of(point_page->points));
}

TEST_P(FusedGpuTest, TheStorageBufferLimitOfTheDeviceDecidesBeforeAnyBuffer) {
    Scene s = two_splat_pages_and_a_point_page();
    auto offered = gpu::adapter_limits(adapter_);
    ASSERT_TRUE(offered.ok()) << offered.error().display();
    for (const std::uint32_t granted : {12u, 13u}) {
        // Starts from all that the adapter offers and changes a single field, so that no other
        // limit can decide the outcome. The fixture's device can't serve here, since limits are
        // fixed when a device is created.
        gpu::Limits limits = *offered;
        limits.max_storage_buffers_per_shader_stage = granted;
        gpu::DeviceOptions options;
        options.label = "fused limit test device";
        options.required_limits = limits;
        auto other = gpu::request_device(adapter_, std::move(options));
        ASSERT_TRUE(other.ok()) << other.error().display();
        const auto before = foundation::memory::AllocationLedger::global().totals();
        auto fused = FusedGpu::create(other->device(), other->queue(), *s.scene, {}, foundation::memory::AllocationOwner());
        if (granted == 12) {
            ASSERT_FALSE(fused.ok());
            EXPECT_EQ(fused.error().kind(), ErrorKind::DegradedCapability);
            // create has to pass on the refusal of fused_binding_refusal word for word, so the
            // text is kept in one place.
            EXPECT_EQ(fused.error().message(), fused_binding_refusal(12)->message());
            EXPECT_EQ(foundation::memory::AllocationLedger::global().totals().peak_total_bytes, before.peak_total_bytes);
        } else {
            EXPECT_TRUE(fused.ok()) << fused.error().display();
        }
    }
}

TEST_P(FusedGpuTest, ABufferBeyondTheLargestStorageBindingIsRefusedBeforeAnyBuffer) {
    auto limits = gpu::device_limits(device());
    ASSERT_TRUE(limits.ok());
    // A storage buffer must satisfy both limits, so the smaller one decides and is the number the
    // message has to quote.
    const std::uint64_t largest = std::min(limits->max_storage_buffer_binding_size, limits->max_buffer_size);
    // One splat page, C = 4 (N = 4): the tree buffer grows by 128 bytes per
    // splat slot, the splat records by 320.
    const struct {
        std::uint64_t splat_slots;
        const char* label;
        std::uint64_t bytes;
    } cases[] = {
        {largest / 200, "fusion-splat-soa", largest / 200 * 4 * 80},
        {largest / 100, "fusion-bvh", (1 + largest / 100 * 4) * 32},
    };
    // With a limit of 134217728 bytes the first case has 671088 slots: the splat records need
    // 214748160 bytes and fail, while the tree with about 85.9 million still fits. The second has
    // 1342177 slots, where tree and records are both too large, and the error must name the tree.
    // Its extra node is the single leaf of the one page.
    for (const auto& c : cases) {
        points::splat::FusionArguments arguments;
        arguments.splat_slots = static_cast<std::uint32_t>(c.splat_slots);
        arguments.point_slots = 0;
        arguments.page_capacity = 4;
        auto source = std::make_shared<points::splat::testing::FakePageSource>(
            points::splat::PageKind::Splat, std::vector{points::splat::testing::unit_meta(3, points::splat::PageKind::Splat)});
        auto scene = points::splat::FusedScene::create({source}, points::splat::fusion_params(arguments).value());
        ASSERT_TRUE(scene.ok()) << scene.error().message();
        const auto before = foundation::memory::AllocationLedger::global().totals();
        auto fused = FusedGpu::create(device(), queue(), *scene, {}, foundation::memory::AllocationOwner());
        ASSERT_FALSE(fused.ok()) << c.label;
        EXPECT_EQ(fused.error().kind(), ErrorKind::Budget);
        EXPECT_EQ(fused.error().message(), std::string(c.label) + " of " + std::to_string(c.bytes) +
                                               " bytes exceeds the device's largest storage binding of " +
                                               std::to_string(largest) +
                                               " bytes; lower the slot counts or the page capacity");
        // Holds in both cases: the sizes are checked before the first allocation, so even the tree
        // buffer that would fit in the first case isn't made.
        EXPECT_EQ(foundation::memory::AllocationLedger::global().totals().peak_total_bytes, before.peak_total_bytes);
    }
}

TEST_P(FusedGpuTest, ATerrainOnlySceneHasOneDummyPageAndItsTilesAtTheTop) {
    points::splat::FusionArguments arguments;
    // No slots go with no sources: the scene has no pages at all, and its top-level tree is made
    // from the tiles alone.
    arguments.splat_slots = 0;
    arguments.point_slots = 0;
    arguments.page_capacity = 4;
    auto scene = points::splat::FusedScene::create({}, points::splat::fusion_params(arguments).value());
    ASSERT_TRUE(scene.ok()) << scene.error().message();
    const std::vector<points::splat::Aabb> tiles = {points::splat::Aabb{{0, 0, 0}, {1, 1, 1}}, points::splat::Aabb{{2, 0, 0}, {3, 1, 1}}};
    auto fused = FusedGpu::create(device(), queue(), *scene, tiles, foundation::memory::AllocationOwner());
    ASSERT_TRUE(fused.ok()) << fused.error().display();
    const FusedGpu& f = **fused;
    // A header of 16 bytes and one record of 16, although there are no pages. The record reads as
    // not resident, so the table looks like that of a scene whose one page hasn't been loaded.
    EXPECT_EQ(f.page_table().size(), 32u);
    auto table = (*fused)->read_table(32);
    ASSERT_TRUE(table.ok()) << table.error().display();
    EXPECT_EQ(*table, (std::vector<std::uint32_t>{0, 0, 0, 0, points::splat::kPageNotResident, 0, 0, 0}));
    // With S = Q = 0 each slot buffer keeps one element.
    EXPECT_EQ(f.splat_records().size(), 80u);
    // WebGPU has no zero-sized storage bindings, so a buffer without slots still needs one element
    // for the bind group to be valid.
    EXPECT_EQ(f.inverse_covariances().size(), 32u);
    EXPECT_EQ(f.point_records().size(), 32u);
    // The two tiles under a root: T = 3, written at the start of the tree buffer.
    const std::vector<points::splat::FusionNode> nodes = points::splat::top_level_nodes(*scene, tiles);
    ASSERT_EQ(f.top_level_nodes(), 3u);
    // The second term is the slot trees, (S + Q) * N = 0, which leaves 96 bytes for the root and
    // its two tiles.
    EXPECT_EQ(f.bvh().size(), (3u + 0u) * 32u);
    EXPECT_EQ(read_words(f.bvh(), 0, 3 * 32), words_of(nodes));
}

TEST_P(FusedGpuTest, DroppingItReleasesEveryBuffer) {
    Scene s = two_splat_pages_and_a_point_page();
    // Taken after the scene is built, so that whatever the scene itself has booked is in both
    // snapshots.
    const auto before = foundation::memory::AllocationLedger::global().totals();
    {
        auto fused = FusedGpu::create(device(), queue(), *s.scene, {}, foundation::memory::AllocationOwner());
        ASSERT_TRUE(fused.ok()) << fused.error().display();
        // A frame with loads and a table readback, so that the check also covers what servicing
        // allocates and not just the buffers made by create.
        trace_rays(**fused, {0, 2});
        ASSERT_TRUE((*fused)->service(1).ok());
        // Shows that the ledger sees these buffers at all; without it, equal figures at the end
        // would prove nothing.
        EXPECT_GT(foundation::memory::AllocationLedger::global().totals().live_device_local_bytes,
                  before.live_device_local_bytes);
    }
    const auto after = foundation::memory::AllocationLedger::global().totals();
    // Both kinds of memory are compared, so a mapped buffer left behind shows as well as one on
    // the device.
    EXPECT_EQ(after.live_device_local_bytes, before.live_device_local_bytes);
    EXPECT_EQ(after.live_host_visible_bytes, before.live_host_visible_bytes);
}

TEST_P(FusedGpuTest, TheRaysOfAFrameOrderTheLoadsByDemandThenPage) {
    // One loader thread admits in the order the jobs were sent, so the
    // slots the three pages get tell that order: page 2 with nine rays
    // first, then pages 0 and 1 with seven each, lowest page first.
    Scene s = scene_of(3, 0, 3);
    auto created = FusedGpu::create(device(), queue(), *s.scene, {}, foundation::memory::AllocationOwner());
    ASSERT_TRUE(created.ok()) << created.error().display();
    FusedGpu& f = **created;
    ASSERT_TRUE(f.publish_table().ok());
    std::vector<std::uint32_t> rays;
    // The rays are listed by page 1, 2, 0, which is neither the order of demand nor the order of
    // ids, so the expected result can't come from merely keeping the order of the rays.
    for (const auto [page, count] : {std::pair{1u, 7}, std::pair{2u, 9}, std::pair{0u, 7}})
        rays.insert(rays.end(), count, page);
    trace_rays(f, rays);
    auto report = f.service(1);
    ASSERT_TRUE(report.ok()) << report.error().display();
    // 7 + 9 + 7 rays, one miss each, for three different pages.
    EXPECT_EQ(report->misses, 23u);
    EXPECT_EQ(report->requested, 3u);
    EXPECT_EQ(report->admitted, 3u);
    auto table = f.read_table(4 * 16);
    ASSERT_TRUE(table.ok()) << table.error().display();
    // Published: slots 1, 2, 0 and the kernel's counters cleared.
    EXPECT_EQ(*table, (std::vector<std::uint32_t>{0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_P(FusedGpuTest, APageMissedAgainWhileItLoadsGetsNoSecondJob) {
    // Progressive servicing, and a source that holds its load until the
    // test lets it go.
    Scene s = scene_of(1, 0, 1, "progressive");
    auto gate = std::make_shared<std::promise<void>>();
    // A shared future can be copied, as the payload function must be, and would let a second load
    // wait on the same gate. An unwanted extra job would then show in the load count and not as an
    // exception.
    std::shared_future<void> opened = gate->get_future().share();
    // Replaces the payload set by scene_of. This must happen before the first service call, since
    // the loader thread runs this function.
    s.splats->payload = [opened](std::uint32_t) -> Result<points::splat::SharedPayload> {
        opened.wait();
        return splat_payload(0);
    };
    auto created = FusedGpu::create(device(), queue(), *s.scene, {}, foundation::memory::AllocationOwner());
    ASSERT_TRUE(created.ok()) << created.error().display();
    FusedGpu& f = **created;
    // Opens the gate however the test ends, before the loader is joined.
    const std::unique_ptr<void, std::function<void(void*)>> release(gate.get(), [gate](void*) {
        // In a normal run the gate is already open when this guard ends, and a second set_value
        // throws future_error. That must be swallowed here, because an exception leaving a
        // destructor ends the process. After a failed ASSERT it is this call that frees the
        // loader.
        try {
            gate->set_value();
        } catch (const std::future_error&) {
        }
    });
    ASSERT_TRUE(f.publish_table().ok());
    std::uint64_t tick = 0;
    // Both rays miss in all three frames because the page stays out, yet just the first frame
    // starts a job. A page already on its way has to be recognised, or each frame would queue it
    // again.
    for (const std::uint32_t requested : {1u, 0u, 0u}) {
        trace_rays(f, {0, 0});
        auto report = f.service(++tick);
        ASSERT_TRUE(report.ok()) << report.error().display();
        EXPECT_EQ(report->misses, 2u) << "tick " << tick;
        EXPECT_EQ(report->requested, requested) << "tick " << tick;
        EXPECT_EQ(report->admitted, 0u) << "tick " << tick;
    }
    gate->set_value();
    // The one load arrives in a later call and the page stops missing.
    points::splat::ServiceReport report;
    // The load finishes on another thread, so the test can't know which call will admit the page.
    // It services again and again with a pause of a millisecond, and gives up after 1000 calls so
    // that a lost load fails the test instead of hanging it.
    for (int call = 0; call < 1000 && report.admitted == 0; ++call) {
        auto serviced = f.service(++tick);
        ASSERT_TRUE(serviced.ok()) << serviced.error().display();
        report = *serviced;
        if (report.admitted == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(report.admitted, 1u);
    // With the page resident the same two rays now mark it touched and count no miss.
    trace_rays(f, {0, 0});
    auto last = f.service(++tick);
    ASSERT_TRUE(last.ok()) << last.error().display();
    EXPECT_EQ(last->misses, 0u);
    // The source's own counter and the statistics are both checked: the first counts what the
    // loader asked for, the second what was booked.
    EXPECT_EQ(s.splats->loads.load(), 1);
    EXPECT_EQ(f.paging_stats().loads, 1u);
}

TEST_P(FusedGpuTest, PagesInTheSecondSlotsLandAtTheirSlotOffsets) {
    // Splat pages 0, 1 and point pages 2, 3 in two slots of each kind: the
    // second page of each kind goes to slot 1.
    Scene s = scene_of(2, 2, 2);
    auto created = FusedGpu::create(device(), queue(), *s.scene, {}, foundation::memory::AllocationOwner());
    ASSERT_TRUE(created.ok()) << created.error().display();
    FusedGpu& f = **created;
    ASSERT_TRUE(f.publish_table().ok());
    // One ray per page gives equal demand, so the loads go out by page id and each kind fills slot
    // 0 and then slot 1. The expected slot, page % 2, depends on this.
    trace_rays(f, {0, 1, 2, 3});
    auto report = f.service(1);
    ASSERT_TRUE(report.ok()) << report.error().display();
    EXPECT_EQ(report->admitted, 4u);
    auto table = f.read_table(5 * 16);
    ASSERT_TRUE(table.ok()) << table.error().display();

    const points::splat::FusionParams& params = s.scene->params();
    // Four leaves under a root: T = B = 7; N = 4, C = 4, S = 2.
    const std::uint64_t b = 7, n = 4, c = 4, splat_slots = 2;
    ASSERT_EQ(f.top_level_nodes(), b);
    const struct {
        std::uint32_t page;
        points::splat::SharedPayload payload;
    } pages[] = {{0, splat_payload(0)}, {1, splat_payload(10)}, {2, point_payload(2)}, {3, point_payload(3)}};
    for (const auto& p : pages) {
        // Taken as 64 bits so that the byte offsets below are computed without narrowing.
        const std::uint64_t slot = (*table)[points::splat::page_table_slot_word(p.page)];
        EXPECT_EQ(slot, p.page % 2) << "page " << p.page;
        auto decoded = points::splat::decode_page(*p.payload, p.page, params.lidar_radius, params.lidar_surfels);
        ASSERT_TRUE(decoded.ok());
        const bool point = p.page >= 2;
        // Point trees lie behind the trees of all splat slots, so a point slot counts on from S =
        // 2. Page 3 in point slot 1 starts at ((1 + 2) * 4 + 7) * 32 = 608 bytes, page 1 in splat
        // slot 1 at (1 * 4 + 7) * 32 = 352.
        const std::uint64_t k = point ? splat_slots : 0;
        EXPECT_EQ(read_words(f.bvh(), ((slot + k) * n + b) * 32, decoded->nodes.size() * 32),
                  words_of(decoded->nodes))
            << "page " << p.page;
        if (point) {
            // The record buffers are separate for each kind, so the slot alone sets the offset, in
            // steps of the capacity and not of the page's three records: slot 1 starts at 4 * 32 =
            // 128 here and at 4 * 80 = 320 for splats.
            EXPECT_EQ(read_words(f.point_records(), slot * c * 32, 3 * 32), words_of(decoded->points));
        } else {
            EXPECT_EQ(read_words(f.splat_records(), slot * c * 80, 3 * 80), words_of(decoded->splats));
            EXPECT_EQ(read_words(f.inverse_covariances(), slot * c * 32, 3 * 32), words_of(decoded->inv_covs));
        }
    }
}

TEST_P(FusedGpuTest, DroppingItWaitsForTheLoadStillRunning) {
    // Progressive servicing returns while the load runs; the slow source
    // says when its load has finished.
    Scene s = scene_of(1, 0, 1, "progressive");
    // Atomic, because the loader thread sets it while the test's thread reads it; shared, so that
    // the payload function holds its own reference.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    s.splats->payload = [finished](std::uint32_t) -> Result<points::splat::SharedPayload> {
        // Long enough for service to return and the test to look at the flag while the load is
        // still running. The check inside the block depends on this margin.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        finished->store(true);
        return splat_payload(0);
    };
    {
        auto fused = FusedGpu::create(device(), queue(), *s.scene, {}, foundation::memory::AllocationOwner());
        ASSERT_TRUE(fused.ok()) << fused.error().display();
        trace_rays(**fused, {0});
        auto report = (*fused)->service(1);
        ASSERT_TRUE(report.ok()) << report.error().display();
        EXPECT_EQ(report->requested, 1u);
        EXPECT_EQ(report->admitted, 0u);
        // Proves that the load is still under way when the block ends; had it finished already,
        // the check after the block would say nothing about waiting.
        EXPECT_FALSE(finished->load());
    }
    // The FusedGpu was destroyed at the closing brace above. A true flag means that its
    // destruction lasted until the load was done, so the loader can't go on working for an object
    // that is gone.
    EXPECT_TRUE(finished->load());
}

// A TEST_P runs only once it is instantiated for its parameters. This covers the FusedGpuTest
// cases of this file; the fixture with default limits has its own line further up.
QV_GPU_TEST_ON_BACKENDS(FusedGpuTest);

}  // namespace
}  // namespace qv::trace::fused
