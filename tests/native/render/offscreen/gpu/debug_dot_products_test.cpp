// The BRDF tile's statistics read-back on a real device: the ranges it logs
// for an untouched and a shaded buffer, and that a refused staging buffer is
// only a warning.
#include "render/offscreen/gpu/debug_dot_products.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/memory/registry.hpp"
#include "render/offscreen/gpu/adapter_log.hpp"
#include "support/gpu_fixture.hpp"
#include "support/log_capture.hpp"

namespace qv::render::offscreen::debug {
namespace {

using gpu::testing::GpuTest;
using qv::testing::LogCapture;
using qv::testing::LogRecord;

// Runs on each backend the fixture offers; the buffers it makes stand in for what the tile's
// shader would have written.
class DebugDotProductsTest : public GpuTest {
protected:
    // The four words are the minimum and maximum of N·L, then those of N·V. CopySrc is needed
    // because the read-back copies this buffer into a staging buffer.
    gpu::Buffer statistics(const std::array<std::uint32_t, 4>& words) {
        return make_buffer(kDebugStatisticsBytes, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc, words.data());
    }
};

// Keeps the records of the tile's own target, in order, so a test can compare the whole list
// without tripping over what other code logs meanwhile.
std::vector<LogRecord> tile_records(LogCapture& capture) {
    std::vector<LogRecord> records;
    for (auto& r : capture.records())
        if (r.target == kBrdfTileLogTarget) records.push_back(r);
    return records;
}

TEST_P(DebugDotProductsTest, LogsTheRangesOfTheStatistics) {
    // Each word is read as a fraction of 4294967295: 429496730 gives 0.1000 and 2147483648 gives
    // 0.5000.
    struct Case {
        std::array<std::uint32_t, 4> words;
        const char* nl;
        const char* nv;
    };
    // An untouched buffer is an empty range; 2^31 is a half.
    const Case cases[] = {
        {{4294967295u, 0u, 4294967295u, 0u}, "  N\u00B7L range: [1.0000, 0.0000]", "  N\u00B7V range: [1.0000, 0.0000]"},
        {{0u, 2147483648u, 429496730u, 4294967295u}, "  N\u00B7L range: [0.0000, 0.5000]",
         "  N\u00B7V range: [0.1000, 1.0000]"},
    };
    for (const Case& c : cases) {
        const gpu::Buffer buffer = statistics(c.words);
        LogCapture capture;
        read_debug_dot_products(device(), queue(), buffer);
        const std::vector<LogRecord> want{{foundation::util::log::Level::Info, kBrdfTileLogTarget, "[M1] Debug Dot Products:"},
                                          {foundation::util::log::Level::Info, kBrdfTileLogTarget, c.nl},
                                          {foundation::util::log::Level::Info, kBrdfTileLogTarget, c.nv}};
        EXPECT_EQ(tile_records(capture), want);
    }
}

TEST_P(DebugDotProductsTest, ARefusedStagingBufferIsAWarningAndNothingElse) {
    const gpu::Buffer buffer = statistics({0u, 1u, 2u, 3u});
    auto& registry = foundation::memory::ResourceRegistry::global();
    // Claims exactly what is left of the host-visible budget, so the 16 bytes of the staging
    // buffer no longer fit. The statistics buffer is made before this, away from the full budget.
    const std::uint64_t room = foundation::memory::kHostVisibleLimitBytes - registry.get_metrics().host_visible_bytes;
    ASSERT_TRUE(registry.track_buffer_allocation_labeled(room, true, "test.host_visible_fill").ok());
    LogCapture capture;
    read_debug_dot_products(device(), queue(), buffer);
    // The registry is shared by the whole process, so the claim is returned before an assertion
    // can leave the test; otherwise later tests would meet a full budget.
    registry.free_buffer_allocation(room, true);
    const std::vector<LogRecord> records = tile_records(capture);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, foundation::util::log::Level::Warn);
    EXPECT_TRUE(records[0].message.starts_with(
        "[M1] failed to allocate debug staging buffer: Memory budget exceeded: allocation "
        "'offscreen.brdf_tile.debug_staging' requesting 16 bytes"))
        << records[0].message;
}

QV_GPU_TEST_ON_BACKENDS(DebugDotProductsTest);

}  // namespace
}  // namespace qv::render::offscreen::debug
