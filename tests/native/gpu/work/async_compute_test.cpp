// The compute-pass scheduler: admission, priority order, waiting, totals,
// and that a completed pass really ran on the GPU.
#include "gpu/work/async_compute.hpp"

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/sync.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::gpu::work {
namespace {

using gpu::testing::GpuTest;

// The value 42 in the output buffer is the proof that a dispatch ran, whatever state the scheduler
// reports.
constexpr std::string_view kWriteAnswer = R"(
@group(0) @binding(0) var<storage, read_write> out: array<u32>;

@compute @workgroup_size(1)
fn main() {
    out[0] = 42u;
}
)";

// Builds one pipeline, output buffer and bind group per test. The tests then make their own
// scheduler and describe passes that share these objects.
class SchedulerTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        // A skip or fatal failure in the base SetUp does not leave this function, so without this
        // return the code would go on without a usable device.
        if (IsSkipped() || HasFatalFailure()) return;
        gpu::ShaderModule shader = make_shader(kWriteAnswer);
        auto pipeline = gpu::create_compute_pipeline(device(), {.label = "answer", .compute = {shader, "main"}});
        ASSERT_TRUE(pipeline.ok()) << pipeline.error().display();
        pipeline_ = std::move(*pipeline);
        output_ = make_buffer(16, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
        // The layout comes from the pipeline, so group and pipeline are sure to match. The entry
        // binds all 16 bytes at binding 0.
        auto group = gpu::create_bind_group(device(), "answer", gpu::bind_group_layout_of(pipeline_, 0),
                                            {gpu::buffer_entry(0, output_, 0, 16)});
        ASSERT_TRUE(group.ok()) << group.error().display();
        group_ = std::move(*group);
    }

    // Only the timeout is set; every other setting keeps its default, including the limit of four
    // unfinished passes that the admission test relies on.
    AsyncComputeScheduler scheduler(std::uint64_t timeout_ms = 1000) {
        AsyncComputeConfig config;
        config.timeout_ms = timeout_ms;
        return AsyncComputeScheduler(device(), queue(), config);
    }

    // With bound false the pass has a pipeline but lacks the group its shader needs, which is how
    // a test obtains a pass that is admitted and then fails.
    ComputePassDescriptor pass(std::string label, std::uint32_t priority, bool bound = true,
                               std::array<std::uint32_t, 3> groups = {1, 1, 1}) {
        ComputePassDescriptor d;
        d.label = std::move(label);
        d.pipeline = pipeline_;
        if (bound) d.bind_groups.push_back(group_);
        d.workgroups_x = groups[0];
        d.workgroups_y = groups[1];
        d.workgroups_z = groups[2];
        d.priority = priority;
        return d;
    }

    gpu::ComputePipeline pipeline_;
    gpu::Buffer output_;
    gpu::BindGroup group_;
};

TEST_P(SchedulerTest, ACompletedPassWasEncodedAndSubmitted) {
    AsyncComputeScheduler s = scheduler();
    auto id = s.submit_pass(pass("answer", 1));
    ASSERT_TRUE(id.ok());
    // Submitting only queues the pass; it is execute_queued_passes that takes it to Completed.
    EXPECT_EQ(s.status(*id)->state, ComputePassState::Queued);
    EXPECT_EQ(s.execute_queued_passes(), std::vector<ComputePassId>{*id});
    EXPECT_EQ(s.status(*id)->state, ComputePassState::Completed);
    EXPECT_TRUE(s.wait_for_completion(*id).ok());

    gpu::Buffer readback = make_buffer(16, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
    // The output buffer has no MapRead usage, so its contents are copied to a mappable buffer in a
    // later submission, after the scheduler's own.
    run_commands([&](const gpu::CommandEncoder& e) {
        gpu::copy_buffer_to_buffer(e, output_, 0, readback, 0, 16);
    });
    auto bytes = gpu::map_read(device(), readback, 0, 4);
    ASSERT_TRUE(bytes.ok());
    // The first byte is the low byte of the u32, which holds the whole value because 42 is below
    // 256.
    EXPECT_EQ((*bytes)[0], 42) << "the dispatch ran";
}

// The fifth submission is refused while four passes are unfinished, and it does not count towards
// total_passes.
TEST_P(SchedulerTest, AdmissionIsLimitedToUnfinishedPasses) {
    AsyncComputeScheduler s = scheduler();
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(s.submit_pass(pass("p" + std::to_string(i), 1)).ok());
    auto fifth = s.submit_pass(pass("p4", 1));
    ASSERT_FALSE(fifth.ok());
    EXPECT_EQ(fifth.error().display(), "Render error: Too many concurrent compute passes");
    EXPECT_EQ(s.stats().total_passes, 4u);

    // Running the four passes finishes them, which frees their places for the next submission.
    EXPECT_EQ(s.execute_queued_passes().size(), 4u);
    auto admitted = s.submit_pass(pass("p5", 1));
    ASSERT_TRUE(admitted.ok());
    // The accepted passes hold ids 0 to 3 and the refused one took 4, so ids may have gaps and do
    // not count admitted passes.
    EXPECT_EQ(*admitted, 5u) << "the refused submission used up id 4";
}

TEST_P(SchedulerTest, QueuedPassesRunByDescendingPriority) {
    struct Case {
        std::vector<std::uint32_t> priorities;
        std::vector<ComputePassId> order;
    };
    // Ids follow submission order. Priorities 1, 5, 3 belong to ids 0, 1, 2 and run as 1, 2, 0.
    // With 1, 5, 5 the tie goes to the lower id, and an empty queue gives an empty list.
    const Case cases[] = {
        {{1, 5, 3}, {1, 2, 0}},
        {{1, 5, 5}, {1, 2, 0}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        // A new scheduler per case makes the ids start at 0 again, as the expected orders assume.
        AsyncComputeScheduler s = scheduler();
        for (std::uint32_t p : c.priorities) ASSERT_TRUE(s.submit_pass(pass("p", p)).ok());
        std::vector<ComputePassId> collected;
        // Collecting only looks at the queue: the passes are still there for the execution below,
        // which must follow the same order.
        for (const auto& [id, priority] : s.collect_queued_passes_by_priority()) collected.push_back(id);
        EXPECT_EQ(collected, c.order);
        EXPECT_EQ(s.execute_queued_passes(), c.order);
    }
}

// No pass was ever submitted, so id 7 is unknown. Waiting for it has to report that at once as its
// own error, not as a timeout.
TEST_P(SchedulerTest, UnknownIdsAreErrorsEverywhere) {
    AsyncComputeScheduler s = scheduler();
    auto executed = s.execute_pass(7);
    ASSERT_FALSE(executed.ok());
    EXPECT_EQ(executed.error().message(), "Compute pass not found");
    auto waited = s.wait_for_completion(7);
    ASSERT_FALSE(waited.ok());
    EXPECT_EQ(waited.error().message(), "Compute pass not found");
}

// Waiting does not execute anything itself, so a pass that stays queued can only end in the
// timeout, here shortened to 20 ms.
TEST_P(SchedulerTest, WaitingForAPassNobodyExecutesTimesOut) {
    AsyncComputeScheduler s = scheduler(20);
    auto id = s.submit_pass(pass("idle", 1));
    ASSERT_TRUE(id.ok());
    const auto start = std::chrono::steady_clock::now();
    auto waited = s.wait_for_completion(*id);
    ASSERT_FALSE(waited.ok());
    EXPECT_EQ(waited.error().message(), "Timeout waiting for compute passes to complete");
    EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
    // Giving up the wait leaves the pass untouched in the queue.
    EXPECT_EQ(s.status(*id)->state, ComputePassState::Queued);
}

TEST_P(SchedulerTest, APassThatCannotRecordFailsAndCountsAsFailed) {
    AsyncComputeScheduler s = scheduler();
    // The higher priority puts the good pass first. Its 8 * 8 * 1 = 64 workgroups are the ones the
    // totals should show.
    auto good = s.submit_pass(pass("good", 2, true, {8, 8, 1}));
    auto unbound = s.submit_pass(pass("unbound", 1, false, {4, 4, 4}));
    ASSERT_TRUE(good.ok() && unbound.ok());
    // The failed pass is left out of the returned list and does not turn the whole call into an
    // error; its reason is kept in its status.
    EXPECT_EQ(s.execute_queued_passes(), std::vector<ComputePassId>{*good});
    const auto status = s.status(*unbound);
    EXPECT_EQ(status->state, ComputePassState::Failed);
    // rfind with position 0 can match only at the start, so this tests for a prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(status->error.rfind("Render error: ", 0), 0u) << status->error;
    EXPECT_TRUE(s.wait_for_completion(*unbound).ok()) << "a failed pass is finished";

    const AsyncComputeStats stats = s.stats();
    EXPECT_EQ(stats.total_passes, 2u);
    EXPECT_EQ(stats.completed_passes, 1u);
    EXPECT_EQ(stats.failed_passes, 1u);
    // The failed pass asked for 4 * 4 * 4 = 64 workgroups too; had they been counted, the total
    // would be 128.
    EXPECT_EQ(stats.total_workgroups, 64u);
}

QV_GPU_TEST_ON_BACKENDS(SchedulerTest);

}  // namespace
}  // namespace qv::gpu::work
