// One-shot pass timing: what reaches the certificate's pass list and the
// degradation records, from synthetic results and from a real device.
#include "repro/timing/one_shot.hpp"

#include <vector>

#include "repro/certificate/capture.hpp"
#include "gpu/context/gpu_context.hpp"
#include "foundation/core/degradation.hpp"
#include "gpu/webgpu/sync.hpp"
#include "support/gpu_fixture.hpp"
#include "foundation/memory/ledger.hpp"
#include "foundation/memory/registry.hpp"

namespace qv::repro::timing {
namespace {

using gpu::testing::GpuTest;

// The passes this thread recorded since `from`.
std::vector<repro::certificate::PassRecord> passes_since(std::size_t from) {
    auto all = repro::certificate::recorded_passes();
    // Nothing here clears the certificate's pass list, so tests note its length at set-up and look
    // only past that mark. With 5 passes at the mark and 7 now, the last 2 come back in recording
    // order.
    return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
}

// Keeps only the timing kind, in recorded order, so that other degradations cannot upset the
// counts and indices checked below.
std::vector<Degradation> timing_degradations() {
    std::vector<Degradation> out;
    for (auto& d : degradations_snapshot())
        if (d.kind == "timing_unavailable") out.push_back(d);
    return out;
}

TimingResult measured(const char* name, float ms, std::uint32_t draws) { return {name, ms, draws, true, {}}; }

// Feeds record_timing_results hand-made results, so a failed readback or a short result list needs
// no device.
class RecordTimingResults : public ::testing::Test {
protected:
    void SetUp() override {
        clear_degradations();
        first_pass_ = repro::certificate::recorded_passes().size();
    }
    std::size_t first_pass_ = 0;
};

TEST_F(RecordTimingResults, MeasuredAndInvalidResultsAllBecomePasses) {
    // "blur" is invalid but still covers its label, so the call succeeds and both passes are
    // recorded. The invalid one keeps its draw count of 2 beside a duration of 0, and a
    // degradation explains that zero.
    std::vector<TimingResult> results{measured("shade", 1.5f, 3), {"blur", 0.0f, 2, false, {}}};
    EXPECT_TRUE(record_timing_results({"shade", "blur"}, results));
    EXPECT_EQ(passes_since(first_pass_),
              (std::vector<repro::certificate::PassRecord>{{"shade", 1.5, 3}, {"blur", 0.0, 2}}));
    const auto degradations = timing_degradations();
    ASSERT_EQ(degradations.size(), 1u);
    EXPECT_EQ(degradations[0].name, "blur");
    EXPECT_EQ(degradations[0].consequence, "timestamp query returned an unwritten or non-monotonic interval");
}

TEST_F(RecordTimingResults, ResultsThatMissPassesExplainEveryLabelAndRecordNothing) {
    struct Case {
        const char* what;
        Result<std::vector<TimingResult>> results;
        std::string consequence;
    };
    // For two labels, one result is as insufficient as none. In the second case "a" has a valid
    // measurement, yet it is not recorded either: a short list is refused as a whole.
    const Case cases[] = {
        {"readback failed", unexpected(Error::readback("Timestamp buffer mapping was cancelled")),
         "timestamp query readback failed: Readback error: Timestamp buffer mapping was cancelled"},
        {"fewer results than labels", std::vector<TimingResult>{measured("a", 1, 1)},
         "timestamp query results did not cover every recorded pass"},
        {"no results", std::vector<TimingResult>{}, "timestamp query results did not cover every recorded pass"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the second case would find four degradations, two of them from the first.
        // The pass mark needs no reset, as no case records a pass.
        clear_degradations();
        EXPECT_FALSE(record_timing_results({"a", "b"}, c.results));
        EXPECT_TRUE(passes_since(first_pass_).empty());
        const auto degradations = timing_degradations();
        ASSERT_EQ(degradations.size(), 2u);
        EXPECT_EQ(degradations[0].name, "a");
        EXPECT_EQ(degradations[1].name, "b");
        EXPECT_EQ(degradations[1].consequence, c.consequence);
    }
}

TEST(OneShotTimingWithoutContext, TheCurrentDeviceFormNeverCreatesTheContext) {
    // The same check at the end proves something only if no context existed beforehand, so one
    // left by earlier code in the process stops the test here.
    ASSERT_EQ(gpu::context::existing_ctx(), nullptr);
    OneShotTiming timer = OneShotTiming::for_current_device();
    EXPECT_FALSE(timer.active());
    // A missing context is not a construction error; the timer is merely inactive.
    EXPECT_FALSE(timer.construction_error());
    EXPECT_FALSE(std::move(timer).record_into_certificate());
    EXPECT_EQ(gpu::context::existing_ctx(), nullptr);
}

class OneShotTimingTest : public GpuTest {
protected:
    void SetUp() override {
        // The base set-up runs first, so that whatever it records falls before the mark and its
        // degradations are cleared.
        GpuTest::SetUp();
        clear_degradations();
        first_pass_ = repro::certificate::recorded_passes().size();
    }

    gpu::CommandEncoder encoder() {
        return gpu::create_command_encoder(device(), "timing test");
    }

    // `count` passes named p0, p1, ... with i + 1 draws each, submitted
    // through the timer.
    void time_passes(OneShotTiming& timer, int count) {
        gpu::CommandEncoder e = encoder();
        for (int i = 0; i < count; ++i) {
            // No draw is encoded between begin and end: the draw count is simply what the caller
            // states, so p1 reports 2.
            auto scope = timer.begin(e, "p" + std::to_string(i));
            timer.end(e, scope, static_cast<std::uint32_t>(i + 1));
        }
        ASSERT_TRUE(timer.submit(queue(), std::move(e)).ok());
    }

    std::size_t first_pass_ = 0;
};

// A skip or fatal failure inside open_device returns only from that helper, so the test body must
// check for it and return itself. A function could not return from its caller, hence the macro.
#define QV_RETURN_IF_SKIPPED() \
    if (IsSkipped() || HasFatalFailure()) return

TEST_P(OneShotTimingTest, WithoutTimestampsLabelsAreKeptButNothingIsRecorded) {
    // The timestamp feature was not requested for this device, so the timer is inactive. Unlike a
    // timer the budget refused, it leaves no degradations.
    OneShotTiming timer = OneShotTiming::for_device(device(), queue());
    EXPECT_FALSE(timer.active());
    gpu::CommandEncoder e = encoder();
    const auto scope = timer.begin(e, "shade");
    EXPECT_FALSE(scope.has_value());
    timer.end(e, scope, 4);
    ASSERT_TRUE(timer.submit(queue(), std::move(e)).ok());
    // Read before the next line, which gives the timer up as an rvalue.
    EXPECT_EQ(timer.labels(), (std::vector<std::string>{"shade"}));
    EXPECT_FALSE(std::move(timer).record_into_certificate());
    EXPECT_TRUE(passes_since(first_pass_).empty());
    EXPECT_TRUE(timing_degradations().empty());
}

TEST_P(OneShotTimingTest, MeasuredPassesReachTheCertificateInBeginOrder) {
    open_device({WGPUFeatureName_TimestampQuery});
    QV_RETURN_IF_SKIPPED();
    OneShotTiming timer = OneShotTiming::for_device(device(), queue());
    ASSERT_TRUE(timer.active());
    time_passes(timer, 2);
    EXPECT_TRUE(std::move(timer).record_into_certificate());
    const auto passes = passes_since(first_pass_);
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[0].label, "p0");
    EXPECT_EQ(passes[0].draw_calls, 1u);
    EXPECT_EQ(passes[1].label, "p1");
    EXPECT_EQ(passes[1].draw_calls, 2u);
    // The passes hold no work, so a measured duration of zero is acceptable.
    EXPECT_GE(passes[1].gpu_ms, 0.0);
    EXPECT_TRUE(timing_degradations().empty());
}

TEST_P(OneShotTimingTest, PassesSubmittedOutsideTheTimerAreStillMeasured) {
    open_device({WGPUFeatureName_TimestampQuery});
    QV_RETURN_IF_SKIPPED();
    OneShotTiming timer = OneShotTiming::for_device(device(), queue());
    gpu::CommandEncoder e = encoder();
    timer.end(e, timer.begin(e, "shade"), 1);
    // Finishes and submits without timer.submit, so the timer is not told of the submission.
    // Recording must still find the timestamps written by the commands.
    auto commands = gpu::finish_commands(device(), e);
    ASSERT_TRUE(commands.ok());
    gpu::submit(queue(), {&*commands});
    EXPECT_TRUE(std::move(timer).record_into_certificate());
    const auto passes = passes_since(first_pass_);
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0].label, "shade");
    EXPECT_TRUE(timing_degradations().empty()) << "the pass was measured";
}

TEST_P(OneShotTimingTest, APassBeyondTheCapacityIsRecordedWithZeroAndExplained) {
    open_device({WGPUFeatureName_TimestampQuery});
    QV_RETURN_IF_SKIPPED();
    OneShotTiming timer = OneShotTiming::for_device(device(), queue());
    // One pass more than can be measured: p0 to p31 leave no degradation, while p32, the 33rd,
    // gets a duration of 0 but keeps its draw count of 32 + 1 = 33.
    time_passes(timer, 33);
    EXPECT_TRUE(std::move(timer).record_into_certificate());
    const auto passes = passes_since(first_pass_);
    ASSERT_EQ(passes.size(), 33u);
    EXPECT_EQ(passes[32].label, "p32");
    EXPECT_EQ(passes[32].gpu_ms, 0.0);
    EXPECT_EQ(passes[32].draw_calls, 33u);
    const auto degradations = timing_degradations();
    ASSERT_EQ(degradations.size(), 1u);
    EXPECT_EQ(degradations[0].name, "p32");
}

TEST_P(OneShotTimingTest, ATimerWithoutPassesRecordsNothing) {
    open_device({WGPUFeatureName_TimestampQuery});
    QV_RETURN_IF_SKIPPED();
    OneShotTiming timer = OneShotTiming::for_device(device(), queue());
    EXPECT_FALSE(std::move(timer).record_into_certificate());
    EXPECT_TRUE(passes_since(first_pass_).empty());
    EXPECT_TRUE(timing_degradations().empty());
}

TEST_P(OneShotTimingTest, ATimerTheBudgetRefusedExplainsEveryPass) {
    open_device({WGPUFeatureName_TimestampQuery});
    QV_RETURN_IF_SKIPPED();
    // Leaves less host-visible room than the timestamp readback buffers need.
    const auto used = foundation::memory::ResourceRegistry::global().get_metrics().host_visible_bytes;
    // Takes everything up to the limit except 64 bytes, on top of what is already in use. The
    // local keeps the result until the test ends, so the room is still taken when the timer is
    // built below.
    auto hog = foundation::memory::tracked_host_allocation(foundation::memory::kHostVisibleLimitBytes - used - 64, "test.budget_hog");
    ASSERT_TRUE(hog.ok()) << hog.error().display();
    OneShotTiming timer = OneShotTiming::for_device(device(), queue());
    ASSERT_TRUE(timer.construction_error().has_value());
    EXPECT_FALSE(timer.active());
    gpu::CommandEncoder e = encoder();
    timer.end(e, timer.begin(e, "a"), 1);
    timer.end(e, timer.begin(e, "b"), 1);
    ASSERT_TRUE(timer.submit(queue(), std::move(e)).ok());
    EXPECT_FALSE(std::move(timer).record_into_certificate());
    EXPECT_TRUE(passes_since(first_pass_).empty());
    const auto degradations = timing_degradations();
    ASSERT_EQ(degradations.size(), 2u);
    EXPECT_EQ(degradations[0].name, "a");
    EXPECT_EQ(degradations[1].name, "b");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the rest of the message is left open.
    EXPECT_EQ(degradations[0].consequence.rfind("timing manager construction failed: Memory budget exceeded: ", 0), 0u)
        << degradations[0].consequence;
}

QV_GPU_TEST_ON_BACKENDS(OneShotTimingTest);

}  // namespace
}  // namespace qv::repro::timing
