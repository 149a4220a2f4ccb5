// The per-pixel ReSTIR and G-buffer storage and the placeholder light data.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "trace/restir/buffers.hpp"
#include "trace/trace_gpu_test.hpp"

namespace qv::trace::restir {
namespace {

// Empty fixture that gives the tests below a suite name of their own; the device and the readback
// helpers come from the base class.
class RestirBuffersTest : public testing::TraceGpuTest {};

using Creator = Result<gpu::resources::TrackedBuffer> (*)(const gpu::Device&, std::uint64_t);

// Zero pixels must still give one 80-byte element, since a storage binding cannot be empty; the
// third case pins that minimum beside the one-pixel case of the same size.
TEST_P(RestirBuffersTest, PerPixelBuffersStartWithTheirFirstContents) {
    constexpr WGPUBufferUsage kAll = WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst;
    const struct {
        Creator create;
        const char* label;
        std::uint64_t pixels;
        std::uint64_t bytes;
        // The pattern repeats through the buffer: the normal G-buffer of 6 pixels has 96 / 4 = 24
        // words, and word 6 is compared with element[6 % 4], which is 1.
        std::vector<float> element;  // the first contents of each element, as words
        WGPUBufferUsage usage;
    } cases[] = {
        {buffers::create_reservoir_buffer, "restir-reservoir-buffer", 6, 6 * 80, std::vector<float>(20, 0.0f), kAll},
        {buffers::create_reservoir_buffer, "restir-reservoir-buffer", 1, 80, std::vector<float>(20, 0.0f), kAll},
        {buffers::create_reservoir_buffer, "restir-reservoir-buffer", 0, 80, std::vector<float>(20, 0.0f), kAll},
        {buffers::create_restir_gbuffer, "restir-gbuffer-nrm-rough", 6, 96, {0, 0, 1, 1}, kAll},
        {buffers::create_restir_gbuffer_pos, "restir-gbuffer-pos", 6, 96, {0, 0, 0, 1}, kAll},
        {buffers::create_debug_aov_buffer, "restir-debug-aov-buffer", 6, 96, {0, 0, 0, 0}, kAll},
        {buffers::create_diag_flags_buffer, "restir-diag-flags-buffer", 6, 24, {0},
         WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " of " + std::to_string(c.pixels) + " pixels");
        auto buffer = c.create(device(), c.pixels);
        ASSERT_TRUE(buffer.ok()) << buffer.error().display();
        EXPECT_EQ(testing::ledger_label(*buffer), c.label);
        EXPECT_EQ(buffer->size(), c.bytes);
        EXPECT_EQ(buffer->usage(), c.usage);
        // WebGPU rejects a copy out of a buffer created without CopySrc, so the diagnostic flags
        // are checked for label, size and usage but not for contents.
        if (!(c.usage & WGPUBufferUsage_CopySrc)) continue;
        const auto words = read_as<float>(buffer->buffer(), c.bytes / 4);
        for (std::size_t k = 0; k < words.size(); ++k) ASSERT_EQ(words[k], c.element[k % c.element.size()]) << k;
    }
}

// The same 64 bytes serve three element sizes: one 64-byte light sample, eight 8-byte alias
// entries or sixteen 4-byte probabilities.
TEST_P(RestirBuffersTest, PlaceholderLightDataIsSixtyFourZeroBytesEach) {
    using Empty = Result<gpu::resources::TrackedBuffer> (*)(const gpu::Device&);
    const struct {
        Empty create;
        const char* label;
    } cases[] = {
        {buffers::empty_light_probs_buffer, "restir-light-probs-buffer"},
        {buffers::empty_alias_entries_buffer, "restir-alias-entries-buffer"},
        {buffers::empty_light_samples_buffer, "restir-light-samples-buffer"},
    };
    for (const auto& c : cases) {
        auto buffer = c.create(device());
        ASSERT_TRUE(buffer.ok()) << buffer.error().display();
        EXPECT_EQ(testing::ledger_label(*buffer), c.label);
        EXPECT_EQ(buffer->size(), 64u) << c.label;
        EXPECT_EQ(buffer->usage(), WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst) << c.label;
    }
}

TEST_P(RestirBuffersTest, APixelCountBeyondTheDevicesLargestBufferIsRefusedBeforeAnythingIsBuilt) {
    auto limits = gpu::device_limits(device());
    ASSERT_TRUE(limits.ok());
    // The division rounds down, so one more element is the smallest count that no longer fits.
    // With a limit of 268435456 bytes it gives 3355443 + 1 elements, and 3355444 * 80 = 268435520
    // bytes is 64 too many.
    const std::uint64_t pixels = limits->max_buffer_size / 80 + 1;
    auto buffer = buffers::create_reservoir_buffer(device(), pixels);
    ASSERT_FALSE(buffer.ok());
    EXPECT_EQ(buffer.error().kind(), ErrorKind::Budget);
    EXPECT_EQ(buffer.error().message(), "restir-reservoir-buffer of " + std::to_string(pixels) +
                                            " elements of 80 bytes exceeds the device's largest buffer of " +
                                            std::to_string(limits->max_buffer_size) + " bytes");
    // Counts whose byte size wraps around 64 bits are refused the same way.
    auto wrapped = buffers::create_restir_gbuffer(device(), ~std::uint64_t{0} / 8);
    // The count is 2^61 - 1, and at 16 bytes an element the size is 2^65 - 16 bytes, more than 64
    // bits can express.
    ASSERT_FALSE(wrapped.ok());
    EXPECT_EQ(wrapped.error().kind(), ErrorKind::Budget);
}

QV_GPU_TEST_ON_BACKENDS(RestirBuffersTest);

}  // namespace
}  // namespace qv::trace::restir
