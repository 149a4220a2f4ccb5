// Pass timing of the vector renders: query pairs per reservation, the
// resolve, the tick-to-millisecond rule and the certificate records, on a
// device with timestamp queries and on one seen without them.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "foundation/memory/ledger.hpp"
#include "foundation/memory/registry.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/queries.hpp"
#include "gpu/webgpu/sync.hpp"
#include "render/vector/vector_pass_timing.hpp"
#include "render/vector/vector_targets.hpp"
#include "render/vector/vector_timestamps.hpp"
#include "repro/certificate/capture.hpp"
#include "support/gpu_fixture.hpp"
#include "vector_test_support.hpp"
#include "support/scoped_env.hpp"

namespace qv::render::vector {
namespace {

using Pair = std::optional<std::pair<std::uint32_t, std::uint32_t>>;

TEST(VectorPassMilliseconds, TicksBecomeMillisecondsUnlessUnwrittenOrBackwards) {
    struct Case {
        std::uint64_t begin, end;
        double period, ms;
    };
    for (const Case& c : {Case{1000, 3000, 1.0, 0.002}, Case{1000, 3000, 2.5, 0.005}, Case{0, 3000, 1.0, 0.0},
                          Case{0, 0, 1.0, 0.0}, Case{3000, 1000, 1.0, 0.0}, Case{7, 7, 1.0, 0.0}}) {
        EXPECT_DOUBLE_EQ(vector_pass_milliseconds(c.begin, c.end, c.period), c.ms) << c.begin << " " << c.end;
    }
}

class VectorPassTimingTest : public gpu::testing::GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (IsSkipped()) return;
        open_device({WGPUFeatureName_TimestampQuery});
        if (IsSkipped()) return;
        ASSERT_TRUE(gpu::supports_timestamps(device()));
    }

    VectorTarget target() {
        auto t = create_rgba_target(device(), "test.Target", 4, 4);
        EXPECT_TRUE(t.ok());
        return std::move(*t);
    }

    // An empty cleared pass with the timestamp writes of `pair`.
    void run_pass(const gpu::CommandEncoder& encoder, const VectorTarget& t, const VectorPassTiming& timing,
                  const Pair& pair) {
        gpu::RenderPassSpec spec;
        spec.label = "test.Pass";
        spec.colors.push_back(gpu::ColorAttachment{.view = t.view});
        spec.timestamps = timing.pass_timestamps(pair);
        gpu::RenderPass pass = gpu::begin_render_pass(encoder, spec);
        pass.end();
    }

    void submit_and_wait(const gpu::CommandEncoder& encoder) {
        auto commands = gpu::finish_commands(device(), encoder);
        ASSERT_TRUE(commands.ok()) << commands.error().display();
        gpu::submit(queue(), {&*commands});
        gpu::poll(device(), gpu::PollMode::UntilIdle);
    }

    // The passes recorded into a fresh capture by `record`.
    template <class Record>
    std::vector<repro::certificate::PassRecord> recorded(Record&& record) {
        auto capture = repro::certificate::begin_render_capture_with_resources("test.timing");
        record();
        auto passes = repro::certificate::recorded_passes();
        return passes;
    }
};

TEST_P(VectorPassTimingTest, WithoutTimestampQueriesNothingIsReservedResolvedOrRecorded) {
    const qv::testing::ScopedEnv off(kNoTimestampsVariable, "1");
    auto timing = VectorPassTiming::create(device(), queue(), 2);
    ASSERT_TRUE(timing.ok());
    EXPECT_FALSE(timing->live());
    EXPECT_EQ(timing->reserve("vector.oit"), std::nullopt);
    EXPECT_EQ(timing->reserve_with_draw_calls("vector.demo.oit", 2), std::nullopt);
    EXPECT_TRUE(timing->passes().empty());
    EXPECT_EQ(timing->pass_timestamps(Pair{{0u, 1u}}), std::nullopt);
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device(), "test.Encoder");
    timing->resolve(encoder);
    submit_and_wait(encoder);
    bool made = true;
    const auto passes = recorded([&] { made = std::move(*timing).record_into_certificate(); });
    EXPECT_FALSE(made);
    EXPECT_TRUE(passes.empty());
}

TEST_P(VectorPassTimingTest, TwoReservedPassesAreRecordedInReservationOrder) {
    auto timing = VectorPassTiming::create(device(), queue(), 2);
    ASSERT_TRUE(timing.ok()) << timing.error().display();
    ASSERT_TRUE(timing->live());
    const Pair first = timing->reserve("vector.oit");
    const Pair second = timing->reserve("vector.oit.compose");
    EXPECT_EQ(first, (Pair{{0u, 1u}}));
    EXPECT_EQ(second, (Pair{{2u, 3u}}));
    const VectorTarget t = target();
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device(), "test.Encoder");
    run_pass(encoder, t, *timing, first);
    run_pass(encoder, t, *timing, second);
    timing->resolve(encoder);
    submit_and_wait(encoder);
    bool made = false;
    const auto passes = recorded([&] { made = std::move(*timing).record_into_certificate(); });
    EXPECT_TRUE(made);
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[0].label, "vector.oit");
    EXPECT_EQ(passes[1].label, "vector.oit.compose");
    for (const auto& p : passes) {
        EXPECT_EQ(p.draw_calls, 1u);
        EXPECT_GE(p.gpu_ms, 0.0);
    }
}

TEST_P(VectorPassTimingTest, APassThatNeverRanIsRecordedWithZeroMilliseconds) {
    auto timing = VectorPassTiming::create(device(), queue(), 2);
    ASSERT_TRUE(timing.ok());
    const Pair ran = timing->reserve_with_draw_calls("vector.demo.oit", 2);
    timing->reserve_with_draw_calls("vector.demo.pick", 3);
    const VectorTarget t = target();
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device(), "test.Encoder");
    run_pass(encoder, t, *timing, ran);
    timing->resolve(encoder);
    submit_and_wait(encoder);
    const auto passes = recorded([&] { EXPECT_TRUE(std::move(*timing).record_into_certificate()); });
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[0].draw_calls, 2u);
    EXPECT_EQ(passes[1], (repro::certificate::PassRecord{"vector.demo.pick", 0.0, 3}));
}

TEST_P(VectorPassTimingTest, ZeroReservationsRecordNothing) {
    auto timing = VectorPassTiming::create(device(), queue(), 3);
    ASSERT_TRUE(timing.ok());
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device(), "test.Encoder");
    timing->resolve(encoder);
    submit_and_wait(encoder);
    bool made = true;
    const auto passes = recorded([&] { made = std::move(*timing).record_into_certificate(); });
    EXPECT_FALSE(made);
    EXPECT_TRUE(passes.empty());
}

TEST_P(VectorPassTimingTest, AReadbackBufferTheBudgetRefusesFailsTheCreation) {
    auto& registry = foundation::memory::ResourceRegistry::global();
    const std::uint64_t used = registry.get_metrics().host_visible_bytes;
    const std::uint64_t limit = registry.limit_bytes();
    ASSERT_LT(used + 16, limit);
    // Leave less room than the 32-byte readback of two passes needs.
    auto filler = foundation::memory::tracked_host_allocation(limit - used - 16, "test.Filler");
    ASSERT_TRUE(filler.ok()) << filler.error().display();
    auto timing = VectorPassTiming::create(device(), queue(), 2);
    ASSERT_FALSE(timing.ok());
    EXPECT_EQ(timing.error().display().rfind("Memory budget exceeded: ", 0), 0u) << timing.error().display();
}

QV_VECTOR_TEST_ON_VULKAN(VectorPassTimingTest);

}  // namespace
}  // namespace qv::render::vector
