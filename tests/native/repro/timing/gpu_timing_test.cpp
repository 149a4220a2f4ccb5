// GPU timers: conversion of timestamps into results, and the manager's
// scopes, batches and slots on a real device.
#include "repro/timing/gpu_timing.hpp"

#include <vector>

#include "gpu/webgpu/sync.hpp"
#include "support/gpu_fixture.hpp"
#include "foundation/memory/ledger.hpp"
#include "foundation/memory/registry.hpp"

namespace qv::repro::timing {
namespace {

using gpu::testing::GpuTest;

// ---- conversion ------------------------------------------------------------

struct ConversionCase {
    const char* what;
    // Index of the scope's start query; the end query is the next one, so a scope at 2 reads
    // timestamps 2 and 3.
    RecordedScope scope;
    std::vector<std::uint64_t> timestamps;
    bool valid;
    // Expected time, 0 for an invalid interval as well, so only the valid flag tells an unmeasured
    // scope from a very short one.
    float ms;
};

// The fixed name and the 7 draw calls are there to be found again in the result, whatever the
// timestamps are.
RecordedScope scope_at(std::uint32_t query_index, bool has_timestamps = true, bool ended = true) {
    return RecordedScope{"pass", has_timestamps, query_index, 7, ended};
}

TEST(ScopeResult, ValidOnlyForAnEndedWrittenMonotonicInterval) {
    // At 2 ns per tick the first case gives (501000 - 1000) * 2 = 1000000 ns, or 1 ms. The second
    // reads 1000 and 1000: an equal start and end is a valid interval of length zero. A start of 0
    // counts as unwritten. With 900 and 800 an unsigned difference would wrap to a huge time. In
    // the last case the end query has index 3 and the list holds only indices 0 to 2.
    const ConversionCase cases[] = {
        {"measured (period 2 ns)", scope_at(0), {1000, 501000}, true, 1.0f},
        {"second scope of the batch", scope_at(2), {5, 6, 1000, 1000}, true, 0.0f},
        {"start never written", scope_at(0), {0, 500}, false, 0.0f},
        {"end before start", scope_at(0), {900, 800}, false, 0.0f},
        {"closed by a resolve, not ended", scope_at(0, true, false), {100, 200}, false, 0.0f},
        {"no timestamps", scope_at(0, false), {100, 200}, false, 0.0f},
        {"end query beyond the list", scope_at(2), {100, 200, 300}, false, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TimingResult result = scope_result(c.scope, c.timestamps, 2.0);
        EXPECT_EQ(result.timestamp_valid, c.valid);
        EXPECT_FLOAT_EQ(result.gpu_time_ms, c.ms);
        // Name and draw calls come through even when the interval is rejected, so an untimed pass
        // still shows up in the results.
        EXPECT_EQ(result.name, "pass");
        EXPECT_EQ(result.draw_calls, 7u);
        EXPECT_FALSE(result.pipeline_statistics.has_value());
    }
}

// ---- the manager on a device ------------------------------------------------

class TimingManagerTest : public GpuTest {
protected:
    // Reopens the device with timestamp queries (and, when asked, with
    // timestamps between passes); skips when the adapter lacks them.
    void open_timestamps(bool inside_encoders = false) {
        gpu::FeatureList features{WGPUFeatureName_TimestampQuery};
        // The native extension has an enum type of its own, hence the cast before it can join the
        // standard features in the list.
        if (inside_encoders)
            features.push_back(static_cast<WGPUFeatureName>(WGPUNativeFeature_TimestampQueryInsideEncoders));
        open_device(features);
    }

    // Throws on failure because the ASSERT macros need a function returning void; GoogleTest
    // reports the exception as a failure of the running test. The default configuration has room
    // for 32 timed scopes.
    GpuTimingManager manager(GpuTimingConfig config = {}) {
        auto made = GpuTimingManager::create(device(), queue(), std::move(config));
        if (!made.ok()) throw std::runtime_error(made.error().display());
        return std::move(made).value();
    }

    gpu::CommandEncoder encoder() {
        return gpu::create_command_encoder(device(), "timing test");
    }

    // One batch of scopes opened and closed in turn, submitted.
    void submit_scopes(GpuTimingManager& m, const std::vector<std::string>& names) {
        gpu::CommandEncoder e = encoder();
        // begin_scope is an argument of end_scope_internal, so it runs first and each scope is
        // closed before the next one opens.
        for (const auto& name : names) m.end_scope_internal(e, m.begin_scope(e, name));
        // A failed ASSERT returns from this helper only; the calling test goes on to its next
        // line.
        ASSERT_TRUE(m.submit(std::move(e)).ok());
    }

    static std::vector<std::string> names_of(const std::vector<TimingResult>& results) {
        std::vector<std::string> names;
        for (const auto& r : results) names.push_back(r.name);
        return names;
    }
};

// A skip or fatal failure inside open_timestamps ends that helper but not the test that called it,
// so a test must check for itself before it uses the device.
#define QV_RETURN_IF_SKIPPED() \
    if (IsSkipped() || HasFatalFailure()) return

TEST_P(TimingManagerTest, NestedScopesGiveResultsInOpeningOrderOnBothTimestampPaths) {
    for (bool inside_encoders : {false, true}) {
        SCOPED_TRACE(inside_encoders ? "timestamps inside encoders" : "timestamps from empty passes");
        open_timestamps(inside_encoders);
        QV_RETURN_IF_SKIPPED();
        // Local to the loop body, so this manager is destroyed before the next round reopens the
        // device.
        GpuTimingManager m = manager();
        ASSERT_TRUE(m.timestamps_enabled());
        EXPECT_GT(m.timestamp_period(), 0.0);

        gpu::CommandEncoder e = encoder();
        const TimingScope outer = m.begin_scope(e, "A");
        const TimingScope inner = m.begin_scope(e, "B");
        m.end_scope_internal(e, inner);
        m.end_scope_internal(e, outer);
        m.end_scope_internal(e, outer);  // a second end is ignored
        ASSERT_TRUE(m.submit(std::move(e)).ok());

        auto results = m.read_submitted(true);
        ASSERT_TRUE(results.ok()) << results.error().display();
        // B ends before A, yet A comes first: results follow the order of begin_scope, not of the
        // ends.
        EXPECT_EQ(names_of(*results), (std::vector<std::string>{"A", "B"}));
        for (const auto& r : *results) {
            EXPECT_TRUE(r.timestamp_valid) << r.name;
            EXPECT_GE(r.gpu_time_ms, 0.0f);
        }
        // Reading takes a batch off the queue.
        EXPECT_EQ(m.submitted_batch_count(), 0u);
    }
}

TEST_P(TimingManagerTest, CapacityIsBoundedByTheQuerySetSize) {
    open_timestamps();
    QV_RETURN_IF_SKIPPED();
    GpuTimingConfig too_many;
    // A scope needs two queries, so 2049 scopes would need 4098, just over the 4096 named in the
    // error; 2048 scopes below fit exactly.
    too_many.max_queries_per_frame = 2049;
    auto refused = GpuTimingManager::create(device(), queue(), too_many);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Render);
    EXPECT_NE(refused.error().message().find("4096"), std::string::npos) << refused.error().message();

    GpuTimingConfig largest;
    largest.max_queries_per_frame = 2048;
    GpuTimingManager m = manager(largest);
    EXPECT_TRUE(m.slot(0).query_set && m.slot(1).query_set);
    // One scope is enough to show that a query set of the largest size really records and
    // resolves.
    submit_scopes(m, {"only"});
    auto results = m.read_submitted(true);
    ASSERT_TRUE(results.ok()) << results.error().display();
    ASSERT_EQ(results->size(), 1u);
    EXPECT_TRUE(results->front().timestamp_valid);
}

TEST_P(TimingManagerTest, ZeroCapacityCreatesNothingAndTimesNothing) {
    open_timestamps();
    QV_RETURN_IF_SKIPPED();
    // Taken before the manager exists, so an unchanged count shows that creating it made no
    // buffers.
    const auto before = foundation::memory::ResourceRegistry::global().get_metrics();
    GpuTimingConfig none;
    none.max_queries_per_frame = 0;
    GpuTimingManager m = manager(none);
    EXPECT_EQ(foundation::memory::ResourceRegistry::global().get_metrics().buffer_count, before.buffer_count);
    EXPECT_FALSE(m.slot(0).query_set);

    gpu::CommandEncoder e = encoder();
    const TimingScope scope = m.begin_scope(e, "untimed");
    // The batch is still being recorded, so its handle is current and the lookup gives a scope to
    // dereference.
    EXPECT_FALSE(m.recorded_scope(scope)->has_timestamps);
    m.end_scope_internal(e, scope);
    ASSERT_TRUE(m.submit(std::move(e)).ok());
    auto results = m.get_results_blocking();
    ASSERT_TRUE(results.ok());
    // A batch without a slot yields no results at all, unlike an untimed scope in a batch that has
    // one, which yields an invalid result.
    EXPECT_TRUE(results->empty());
}

TEST_P(TimingManagerTest, SlotBuffersAreTrackedUnderTheirLabels) {
    open_timestamps();
    QV_RETURN_IF_SKIPPED();
    GpuTimingManager m = manager();
    // Finds the label through the ledger by booking id, which shows that the buffer is booked
    // there and not just named.
    auto label_of = [](const std::shared_ptr<gpu::resources::TrackedBuffer>& buffer) {
        return foundation::memory::AllocationLedger::global().entry(buffer->booking().id())->label;
    };
    EXPECT_EQ(label_of(m.slot(0).resolve), "gpu_timing.resolve_slot0");
    EXPECT_EQ(label_of(m.slot(1).readback), "gpu_timing.readback_slot1");
    // 512 bytes: 32 scopes with two timestamps of 8 bytes each.
    EXPECT_EQ(m.slot(1).readback->size(), 16u * 32);
    EXPECT_TRUE(m.slot(1).readback->booking().host_visible());
}

TEST_P(TimingManagerTest, WithoutTheFeatureScopesCarryNoTimeAndBatchesNoResults) {
    // SetUp's device has no optional features.
    GpuTimingManager m = manager();
    EXPECT_FALSE(m.timestamps_enabled());
    // Without the feature the period stays at a neutral 1.0.
    EXPECT_EQ(m.timestamp_period(), 1.0);
    EXPECT_FALSE(m.slot(0).query_set);
    submit_scopes(m, {"A", "B"});
    auto results = m.get_results_blocking();
    ASSERT_TRUE(results.ok());
    EXPECT_TRUE(results->empty());
}

TEST_P(TimingManagerTest, ScopesBeyondTheCapacityAreNotTimed) {
    open_timestamps();
    QV_RETURN_IF_SKIPPED();
    GpuTimingManager m = manager();
    std::vector<std::string> names;
    // One more than the default capacity: pass31 is the last scope with queries and pass32 the
    // first without.
    for (int i = 0; i < 33; ++i) names.push_back("pass" + std::to_string(i));
    submit_scopes(m, names);
    auto results = m.read_submitted(true);
    ASSERT_TRUE(results.ok()) << results.error().display();
    ASSERT_EQ(results->size(), 33u);
    EXPECT_TRUE((*results)[31].timestamp_valid);
    EXPECT_FALSE((*results)[32].timestamp_valid);
    EXPECT_EQ((*results)[32].gpu_time_ms, 0.0f);
}

TEST_P(TimingManagerTest, AScopeLeftOpenIsClosedBySubmitButNotValid) {
    open_timestamps();
    QV_RETURN_IF_SKIPPED();
    GpuTimingManager m = manager();
    gpu::CommandEncoder e = encoder();
    (void)m.begin_scope(e, "open");
    m.end_scope_internal(e, m.begin_scope(e, "closed"));
    ASSERT_TRUE(m.submit(std::move(e)).ok());
    auto results = m.read_submitted(true);
    ASSERT_TRUE(results.ok());
    ASSERT_EQ(names_of(*results), (std::vector<std::string>{"open", "closed"}));
    // Its queries may hold plausible values, but the end was set by the submit and not by the
    // pass, so the time is refused.
    EXPECT_FALSE((*results)[0].timestamp_valid);
    EXPECT_TRUE((*results)[1].timestamp_valid);
}

TEST_P(TimingManagerTest, TwoUnreadBatchesHoldBothSlotsAndAThirdGoesUntimed) {
    open_timestamps();
    QV_RETURN_IF_SKIPPED();
    GpuTimingManager m = manager();
    // A slot is taken when a batch begins and is kept until its results are read, so the third
    // batch finds none free.
    const std::optional<unsigned> expected_slots[] = {0u, 1u, std::nullopt};
    for (int batch = 0; batch < 3; ++batch) {
        gpu::CommandEncoder e = encoder();
        const TimingScope scope = m.begin_scope(e, "batch" + std::to_string(batch));
        // Checked between begin and submit, while the batch is still the one being recorded.
        EXPECT_EQ(m.recording_slot(), expected_slots[batch]) << "batch " << batch;
        m.end_scope_internal(e, scope);
        ASSERT_TRUE(m.submit(std::move(e)).ok());
    }
    // The untimed third batch is submitted to the queue but leaves nothing to read, so it is not
    // counted.
    EXPECT_EQ(m.submitted_batch_count(), 2u);
    auto results = m.read_submitted(true);
    ASSERT_TRUE(results.ok());
    EXPECT_EQ(names_of(*results), (std::vector<std::string>{"batch0", "batch1"}));

    gpu::CommandEncoder e = encoder();
    (void)m.begin_scope(e, "after reading");
    // Reading both batches freed their slots, and recording starts again at slot 0.
    EXPECT_EQ(m.recording_slot(), 0u);
}

TEST_P(TimingManagerTest, BeginningAfterAResolveSubmitsThePendingBatchFirst) {
    open_timestamps();
    QV_RETURN_IF_SKIPPED();
    GpuTimingManager m = manager();
    gpu::CommandEncoder first = encoder();
    const TimingScope a_scope = m.begin_scope(first, "A");
    m.end_scope_internal(first, a_scope);
    m.resolve_queries(first);
    m.resolve_queries(first);  // nothing more once resolved
    // Resolving closes the batch to new scopes but does not advance the id; the next begin_scope
    // does that.
    EXPECT_EQ(m.batch_id(), 0u);

    gpu::CommandEncoder second = encoder();
    const TimingScope b_scope = m.begin_scope(second, "B");
    EXPECT_EQ(b_scope.batch_id, 1u);
    EXPECT_EQ(m.submitted_batch_count(), 1u);
    // The handle carries batch id 0 while the manager now records batch 1, so the lookup gives
    // null and the late end below leaves B open.
    EXPECT_EQ(m.recorded_scope(a_scope), nullptr) << "a handle of the submitted batch is stale";
    m.end_scope_internal(second, a_scope);  // ignored
    m.end_scope_internal(second, b_scope);

    // The first encoder carries A's timestamps and resolve: the caller submits it.
    auto commands = gpu::finish_commands(device(), first);
    ASSERT_TRUE(commands.ok());
    // Must come before the blocking read: the manager already counts A's batch as submitted, but
    // its timestamps are written only when these commands run.
    gpu::submit(queue(), {&*commands});
    ASSERT_TRUE(m.submit(std::move(second)).ok());
    auto results = m.read_submitted(true);
    ASSERT_TRUE(results.ok());
    ASSERT_EQ(names_of(*results), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE((*results)[0].timestamp_valid && (*results)[1].timestamp_valid);
}

TEST_P(TimingManagerTest, ANonBlockingReadLeavesUnfinishedBatchesQueued) {
    open_timestamps();
    QV_RETURN_IF_SKIPPED();
    GpuTimingManager m = manager();
    submit_scopes(m, {"A"});
    auto early = m.read_submitted(false);
    ASSERT_TRUE(early.ok());
    // The device may or may not have finished by now, so the split is 1 + 0 or 0 + 1. One scope
    // per batch lets results and batches be added up.
    EXPECT_EQ(early->size() + m.submitted_batch_count(), 1u) << "a batch is either read or still queued";
    auto late = m.read_submitted(true);
    ASSERT_TRUE(late.ok());
    EXPECT_EQ(early->size() + late->size(), 1u);
    EXPECT_EQ(m.submitted_batch_count(), 0u);
}

TEST_P(TimingManagerTest, DebugMarkersAndReservedStatisticsLeaveTheRecordingValid) {
    // Both features are requested together, as pipeline statistics need a query set of their own
    // beside the timestamps.
    open_device({WGPUFeatureName_TimestampQuery,
                 static_cast<WGPUFeatureName>(WGPUNativeFeature_PipelineStatisticsQuery)});
    QV_RETURN_IF_SKIPPED();
    GpuTimingConfig viewer;
    viewer.enable_debug_markers = true;
    viewer.enable_pipeline_stats = true;
    GpuTimingManager m = manager(viewer);
    EXPECT_TRUE(m.pipeline_stats_enabled());
    EXPECT_TRUE(m.pipeline_stats_query_set());

    gpu::CommandEncoder e = encoder();
    const TimingScope outer = m.begin_scope(e, "outer");
    m.end_scope_internal(e, m.begin_scope(e, "inner"));
    (void)outer;  // left open: the resolve pops its debug group
    // WebGPU rejects an encoder finished with a debug group still open, so this success depends on
    // the group of the open scope being popped.
    ASSERT_TRUE(m.submit(std::move(e)).ok());
    auto results = m.read_submitted(true);
    ASSERT_TRUE(results.ok());
    ASSERT_EQ(results->size(), 2u);
    // The statistics query set exists, but results carry no statistics even with the option
    // enabled.
    for (const auto& r : *results) EXPECT_FALSE(r.pipeline_statistics.has_value());
}

QV_GPU_TEST_ON_BACKENDS(TimingManagerTest);

}  // namespace
}  // namespace qv::repro::timing
