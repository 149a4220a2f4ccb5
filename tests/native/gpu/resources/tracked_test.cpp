// Tracked buffers and textures on a real device: what they book, under which
// label, and that dropping them gives the booking back.
#include "gpu/resources/tracked.hpp"

#include <vector>

#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/device.hpp"
#include "foundation/memory/registry.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::gpu::resources {
namespace {

using gpu::testing::GpuTest;

// These are totals for the whole process, so tests compare them with a reading taken before their
// own allocations and not with fixed numbers.
foundation::memory::MemoryMetrics metrics() { return foundation::memory::ResourceRegistry::global().get_metrics(); }

// Empty when the ledger has no entry under the handle's id, so check the result before reading it
// unless the booking is known to be alive.
std::optional<foundation::memory::LedgerEntry> entry_of(const foundation::memory::ResourceHandle& handle) {
    return foundation::memory::AllocationLedger::global().entry(handle.id());
}

class TrackedTest : public GpuTest {
protected:
    // Leaves the label empty, which makes the ledger fall back to the calling line.
    gpu::BufferSpec buffer_spec(std::uint64_t size, WGPUBufferUsage usage) {
        return gpu::BufferSpec{.size = size, .usage = usage};
    }
};

TEST_P(TrackedTest, MappableBuffersAreHostVisibleOthersDeviceLocal) {
    // Three readings frame the inner scope: before it, while both buffers live, and after their
    // destructors have run. The last must equal the first.
    const foundation::memory::MemoryMetrics before = metrics();
    {
        auto readback = tracked_create_buffer(
            device(), buffer_spec(4096, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst));
        // Neither usage flag allows mapping, so this buffer counts as device local.
        auto copies = tracked_create_buffer(
            device(), buffer_spec(4096, WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst));
        ASSERT_TRUE(readback.ok() && copies.ok());
        EXPECT_TRUE(readback->booking().host_visible());
        EXPECT_FALSE(copies->booking().host_visible());
        EXPECT_TRUE(readback->buffer());
        EXPECT_EQ(readback->size(), 4096u);
        const foundation::memory::MemoryMetrics during = metrics();
        // Only the readback buffer adds to the host-visible bytes, 4096, while both add to the
        // buffer bytes, 8192.
        EXPECT_EQ(during.host_visible_bytes, before.host_visible_bytes + 4096);
        EXPECT_EQ(during.buffer_bytes, before.buffer_bytes + 8192);
        EXPECT_EQ(during.buffer_count, before.buffer_count + 2);
    }
    const foundation::memory::MemoryMetrics after = metrics();
    EXPECT_EQ(after.host_visible_bytes, before.host_visible_bytes);
    EXPECT_EQ(after.buffer_bytes, before.buffer_bytes);
    EXPECT_EQ(after.buffer_count, before.buffer_count);
}

TEST_P(TrackedTest, TheLedgerLabelIsTheSpecsLabelElseTheCallingLine) {
    gpu::BufferSpec labelled = buffer_spec(16, WGPUBufferUsage_Uniform);
    labelled.label = "terrain.uniforms";
    const gpu::BufferSpec unlabelled = buffer_spec(16, WGPUBufferUsage_Uniform);

    // The two calls must stay on the two lines right after this one: the first is expected at
    // line, the second at line + 1.
    const auto line = std::source_location::current().line() + 1;
    auto first = tracked_create_buffer(device(), labelled);
    auto second = tracked_create_buffer(device(), unlabelled);
    ASSERT_TRUE(first.ok() && second.ok());
    const std::string here = "tests/native/gpu/resources/tracked_test.cpp:";
    const auto first_entry = entry_of(first->booking());
    const auto second_entry = entry_of(second->booking());
    ASSERT_TRUE(first_entry && second_entry);
    EXPECT_EQ(first_entry->label, "terrain.uniforms");
    // Setting a label does not replace the caller; the entry keeps both.
    EXPECT_EQ(first_entry->caller, here + std::to_string(line));
    EXPECT_EQ(second_entry->label, here + std::to_string(line + 1));
    EXPECT_EQ(second_entry->caller, second_entry->label);
}

TEST_P(TrackedTest, ARefusedHostVisibleBufferIsNeverCreated) {
    const foundation::memory::MemoryMetrics before = metrics();
    // One byte over the limit: the message below names 536870913 bytes, so the limit is 536870912.
    // MapWrite makes the buffer host visible, which is what brings the limit into play.
    gpu::BufferSpec spec =
        buffer_spec(foundation::memory::kHostVisibleLimitBytes + 1, WGPUBufferUsage_MapWrite | WGPUBufferUsage_CopySrc);
    spec.label = "upload.too.big";
    auto refused = tracked_create_buffer(device(), spec);
    ASSERT_FALSE(refused.ok());
    // Budget, not Render, shows that the refusal came from the memory accounting and not from the
    // device.
    EXPECT_EQ(refused.error().kind(), ErrorKind::Budget);
    EXPECT_TRUE(refused.error().message().starts_with(
        "Memory budget exceeded: allocation 'upload.too.big' requesting 536870913 bytes would exceed"));
    EXPECT_EQ(metrics().buffer_count, before.buffer_count);
    // A buffer this large would have been a validation error on the device,
    // which the fixture reports as a failure when the test ends.
}

TEST_P(TrackedTest, InitialisedBuffersBookWholeWordsAndHoldTheContents) {
    const std::vector<std::uint8_t> five{1, 2, 3, 4, 5};
    // Pairs of content length and booked size. Sizes round up to a multiple of 4 and never fall
    // below 4, so 5 bytes book 8 and even empty contents book 4.
    const std::pair<std::size_t, std::uint64_t> cases[] = {{0, 4}, {1, 4}, {4, 4}, {5, 8}};
    for (const auto& [length, booked] : cases) {
        auto buffer = tracked_create_buffer_init(
            device(), {"mesh.indices", std::span(five.data(), length), WGPUBufferUsage_CopySrc});
        ASSERT_TRUE(buffer.ok());
        EXPECT_EQ(buffer->booking().size(), booked) << length << " bytes";
        EXPECT_EQ(entry_of(buffer->booking())->label, "mesh.indices");
    }

    // The contents go through a second buffer because WebGPU lets MapRead be combined only with
    // CopyDst. Copying 8 bytes is valid since 5 bytes were rounded up to 8, and WebGPU requires
    // copy sizes to be multiples of 4.
    auto source = tracked_create_buffer_init(device(), {.contents = five, .usage = WGPUBufferUsage_CopySrc});
    auto readback = tracked_create_buffer(device(), buffer_spec(8, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst));
    ASSERT_TRUE(source.ok() && readback.ok());
    run_commands([&](const gpu::CommandEncoder& encoder) {
        gpu::copy_buffer_to_buffer(encoder, source->buffer(), 0, readback->buffer(), 0, 8);
    });
    auto bytes = gpu::map_read(device(), readback->buffer(), 0, 8);
    ASSERT_TRUE(bytes.ok()) << bytes.error().display();
    // The three bytes that fill up the last word must read as zero.
    EXPECT_EQ(*bytes, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 0, 0, 0}));
}

TEST_P(TrackedTest, TexturesAreBookedDeviceLocalAndReleasedOnDrop) {
    const foundation::memory::MemoryMetrics before = metrics();
    {
        auto texture = tracked_create_texture(
            device(), gpu::texture_2d("terrain.albedo", 4, 4, WGPUTextureFormat_RGBA8Unorm, WGPUTextureUsage_TextureBinding));
        ASSERT_TRUE(texture.ok()) << texture.error().display();
        EXPECT_TRUE(texture->texture());
        EXPECT_TRUE(texture->create_view());
        // 4 by 4 texels of 4 bytes each.
        EXPECT_EQ(texture->booking().size(), 64u);
        EXPECT_EQ(entry_of(texture->booking())->label, "terrain.albedo");
        const foundation::memory::MemoryMetrics during = metrics();
        EXPECT_EQ(during.texture_count, before.texture_count + 1);
        EXPECT_EQ(during.texture_bytes, before.texture_bytes + 64);
        // A texture adds to the texture totals only and takes nothing from the host-visible
        // budget.
        EXPECT_EQ(during.host_visible_bytes, before.host_visible_bytes);
    }
    EXPECT_EQ(metrics().texture_count, before.texture_count);
    EXPECT_EQ(metrics().texture_bytes, before.texture_bytes);
}

TEST_P(TrackedTest, WhatTheDeviceRefusesIsAnErrorAndBooksNothing) {
    // The limits are read from the device so that the sizes below exceed them on whatever adapter
    // runs the test.
    auto limits = gpu::device_limits(device());
    ASSERT_TRUE(limits.ok());
    const foundation::memory::MemoryMetrics before = metrics();
    // One texel too wide, with a height of 1, so only the width is out of range.
    auto texture = tracked_create_texture(
        device(), gpu::texture_2d("too.wide", limits->max_texture_dimension_2d + 1, 1, WGPUTextureFormat_RGBA8Unorm,
                                  WGPUTextureUsage_TextureBinding));
    ASSERT_FALSE(texture.ok());
    EXPECT_EQ(texture.error().kind(), ErrorKind::Render);
    // CopyDst alone is device local, so the host-visible limit does not apply and the device
    // itself refuses: the kind is Render, not Budget. Adding 4 goes past the device's maximum
    // buffer size.
    auto buffer = tracked_create_buffer(device(), buffer_spec(limits->max_buffer_size + 4, WGPUBufferUsage_CopyDst));
    ASSERT_FALSE(buffer.ok());
    EXPECT_EQ(buffer.error().kind(), ErrorKind::Render);
    // Counts and bytes must be back at the first reading. A booking that outlived its failed
    // creation would inflate the totals for everything that follows.
    EXPECT_EQ(metrics().texture_count, before.texture_count);
    EXPECT_EQ(metrics().buffer_count, before.buffer_count);
    EXPECT_EQ(metrics().buffer_bytes, before.buffer_bytes);
}

QV_GPU_TEST_ON_BACKENDS(TrackedTest);

}  // namespace
}  // namespace qv::gpu::resources
