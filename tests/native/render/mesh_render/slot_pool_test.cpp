// The per-draw slot pools' exhaustion warnings are once per process, so
// these tests run in a fresh process of their own.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "foundation/core/degradation.hpp"
#include "foundation/memory/ledger.hpp"
#include "render/mesh_render/mesh_instanced_renderer.hpp"
#include "mesh_scene.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::render::mesh_render {
namespace {

using namespace testing;
using gpu::testing::GpuTest;

// Adds nothing to the fixture. Its own suite name lets a GoogleTest filter select it apart from
// the growth tests, which matters because a warning given earlier in the process would not be
// printed again.
class SlotPoolFreshProcess : public GpuTest {};

// Counts matches by searching again one character after the last hit, so overlapping ones count
// too: "aa" occurs twice in "aaa".
std::size_t occurrences(const std::string& text, std::string_view line) {
    std::size_t count = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
    return count;
}

TEST_P(SlotPoolFreshProcess, DrawsPastThePoolAreSkippedWarnedOnceAndRecordedAsDegradation) {
    auto renderer = MeshInstancedRenderer::new_with_depth_state_and_shadow_layout(
        device(), WGPUTextureFormat_RGBA8Unorm, WGPUTextureFormat_Depth32Float, 1, WGPUCompareFunction_Less, true,
        nullptr);
    ASSERT_TRUE(renderer.ok());
    MeshInstancedRenderer& r = *renderer;
    const BatchData batch = make_batch(device(), flat_quad(-1, 1, -1, 1, 0, {0, 1, 0}), {kRowMajorIdentity});
    const Targets t = make_targets(device(), 4, WGPUTextureFormat_RGBA8Unorm);

    open_degradation_capture();
    ::testing::internal::CaptureStderr();
    // Two frames tell a warning given once per process from one given once per frame; a single
    // frame would pass with either.
    for (int frame = 0; frame < 2; ++frame) {
        // The cursors are the next free slots. Without setting them back, the second frame would
        // start with full pools and skip all its draws.
        r.draw_slot_cursor = 0;
        r.shadow_slot_cursor = 0;
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(device(), "test");
        {
            gpu::RenderPass pass = gpu::begin_render_pass(encoder, clearing_pass(t));
            // One draw more than the pool holds: with 512 slots, draws 0 to 511 take a slot and
            // draw 512 is skipped.
            for (std::uint32_t i = 0; i < kDrawSlotPoolSize + 1; ++i) r.draw_batch_params(pass, queue(), {}, nullptr, batch.view());
        }
        {
            gpu::RenderPassSpec shadow;
            shadow.label = "test.shadow";
            gpu::DepthAttachment depth;
            depth.view = gpu::whole_view(t.depth);
            shadow.depth = std::move(depth);
            gpu::RenderPass pass = gpu::begin_render_pass(encoder, shadow);
            // Two draws too many, so the shadow warning is also shown not to repeat within one
            // frame.
            for (std::uint32_t i = 0; i < kDrawSlotPoolSize + 2; ++i)
                r.draw_shadow_batch_params(pass, queue(), kIdentity4, kIdentity4, batch.view());
        }
        submit_and_wait(device(), queue(), encoder);
        // A skipped draw does not move the cursor, so it stops at the pool size however many draws
        // follow.
        EXPECT_EQ(r.draw_slot_cursor, kDrawSlotPoolSize);
        EXPECT_EQ(r.shadow_slot_cursor, kDrawSlotPoolSize);
    }
    // Capture ends after both frames, so the text holds whatever either of them printed.
    const std::string err = ::testing::internal::GetCapturedStderr();
    const auto captured = take_degradation_capture();

    // Two frames overflowed both pools; each line came once.
    EXPECT_EQ(occurrences(err, kDrawPoolExhaustedWarning), 1u);
    EXPECT_EQ(occurrences(err, kShadowPoolExhaustedWarning), 1u);
    ASSERT_TRUE(captured.has_value());
    bool draws = false, shadows = false;
    // The flags gather over the whole list, so the order of the records and unrelated degradations
    // do not matter. Each pool must appear under its own name.
    for (const Degradation& d : *captured) {
        draws |= d.kind == "draw_skipped" && d.name == "mesh_instanced.draw_slot_pool";
        shadows |= d.kind == "draw_skipped" && d.name == "mesh_instanced.shadow_draw_slot_pool";
    }
    EXPECT_TRUE(draws);
    EXPECT_TRUE(shadows);
}

// Needs no device, hence a plain TEST. The slot count is spelled out in the expected text, so a
// new pool size that changes the warning has to be changed here too.
TEST(SlotPoolWarningFreshProcess, TheLinesReadAsDocumented) {
    EXPECT_EQ(kDrawPoolExhaustedWarning,
              "[mesh_instanced] per-draw uniform slot pool exhausted (512 slots); excess draws will be skipped this "
              "frame");
    EXPECT_EQ(kShadowPoolExhaustedWarning,
              "[mesh_instanced] shadow per-draw uniform slot pool exhausted (512 slots); excess shadow draws will be "
              "skipped this frame");
}

// An owner that grows the pool first draws every batch: a hundred thousand
// one-draw batches in one pass take a hundred thousand slots, the ones past
// the first pool from its pages, and nothing is skipped.
class SlotPoolGrowth : public GpuTest {};

TEST_P(SlotPoolGrowth, AGrownPoolTakesEveryDrawOfAPass) {
    auto renderer = MeshInstancedRenderer::new_with_depth_state_and_shadow_layout(
        device(), WGPUTextureFormat_RGBA8Unorm, WGPUTextureFormat_Depth32Float, 1, WGPUCompareFunction_Less, true,
        nullptr);
    ASSERT_TRUE(renderer.ok());
    MeshInstancedRenderer& r = *renderer;
    EXPECT_EQ(r.draw_slot_capacity(), kDrawSlotPoolSize);
    constexpr std::uint32_t kDraws = 100000;
    // Growth has to happen before the pass; draws take slots from what is already there.
    ASSERT_TRUE(r.reserve_draw_slots(device(), kDraws).ok());
    EXPECT_GE(r.draw_slot_capacity(), kDraws);
    // Growth goes in whole pages, so the capacity may exceed the request, but by less than one
    // page.
    EXPECT_LT(r.draw_slot_capacity(), kDraws + kDrawSlotsPerPage);
    // Asking for fewer keeps what there is; asking past the limit stops there.
    ASSERT_TRUE(r.reserve_draw_slots(device(), 10).ok());
    EXPECT_GE(r.draw_slot_capacity(), kDraws);

    const BatchData batch = make_batch(device(), flat_quad(-1, 1, -1, 1, 0, {0, 1, 0}), {kRowMajorIdentity});
    const Targets t = make_targets(device(), 4, WGPUTextureFormat_RGBA8Unorm);
    open_degradation_capture();
    // Starts the pass from the first slot, so that the cursor afterwards equals the number of
    // draws.
    r.reset_draw_batch_uniforms();
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device(), "test");
    {
        gpu::RenderPass pass = gpu::begin_render_pass(encoder, clearing_pass(t));
        for (std::uint32_t i = 0; i < kDraws; ++i) r.draw_batch_params(pass, queue(), {}, nullptr, batch.view());
    }
    submit_and_wait(device(), queue(), encoder);
    EXPECT_EQ(r.draw_slot_cursor, kDraws);
    const auto captured = take_degradation_capture();
    // An empty list would pass the loop below without a word, so the capture itself is first
    // required to exist.
    ASSERT_TRUE(captured.has_value());
    for (const Degradation& d : *captured) EXPECT_NE(d.kind, "draw_skipped") << d.name;
}

// Growing books the page buffers; giving the grown slots back returns the
// pool to its first 512 and the books to where they stood, for the
// depth-writing renderer of opaque batches and the one of translucent
// batches alike, and a pool given back grows again.
TEST_P(SlotPoolGrowth, GivingBackTheGrownSlotsFreesTheirPages) {
    for (const bool depth_write : {true, false}) {
        SCOPED_TRACE(depth_write ? "depth writing" : "depth kept");
        auto renderer = MeshInstancedRenderer::new_with_depth_state_and_shadow_layout(
            device(), WGPUTextureFormat_RGBA8Unorm, WGPUTextureFormat_Depth32Float, 1, WGPUCompareFunction_Less,
            depth_write, nullptr);
        ASSERT_TRUE(renderer.ok());
        MeshInstancedRenderer& r = *renderer;
        const auto& ledger = foundation::memory::AllocationLedger::global();
        // Read after the renderer was made, so the buffers of its first pool are already part of
        // the baseline and only the pages show as a difference.
        const std::uint64_t before = ledger.totals().live_device_local_bytes;
        // The first pool plus exactly four pages: nothing is rounded up, and capacity and bytes
        // can be compared for equality.
        constexpr std::uint32_t kSlots = kDrawSlotPoolSize + 4 * kDrawSlotsPerPage;
        // The second round shows that released pages can be taken again and that the byte count
        // does not drift from one cycle to the next.
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(r.reserve_draw_slots(device(), kSlots).ok());
            EXPECT_EQ(r.draw_slot_capacity(), kSlots);
            EXPECT_EQ(ledger.totals().live_device_local_bytes - before, 4 * kDrawSlotsPerPage * kDrawSlotStride);
            r.release_grown_draw_slots();
            EXPECT_EQ(r.draw_slot_capacity(), kDrawSlotPoolSize);
            // The page list holds grown pages only; the first pool is kept apart from it, which is
            // why the capacity stays at its starting size while this list is empty.
            EXPECT_EQ(r.draw_slot_pages.size(), 0u);
            EXPECT_EQ(ledger.totals().live_device_local_bytes, before);
        }
    }
}

// Both GPU suites need their own instantiation; the plain TEST above runs without one.
QV_GPU_TEST_ON_BACKENDS(SlotPoolFreshProcess);
QV_GPU_TEST_ON_BACKENDS(SlotPoolGrowth);

}  // namespace
}  // namespace qv::render::mesh_render
