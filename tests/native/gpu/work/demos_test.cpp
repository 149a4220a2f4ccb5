// The demonstrations the Python module runs: the scheduler's real outcome,
// not a fixed "ok", and the recording demonstration's line.
#include "gpu/work/demos.hpp"

#include "support/gpu_fixture.hpp"

namespace qv::gpu::work {
namespace {

using gpu::testing::GpuTest;

class DemoTest : public GpuTest {};

// One pass with one workgroup: the counters come from the scheduler, so they show what it did with
// the pass.
TEST_P(DemoTest, TheAsyncComputeDemoCompletesItsOnePass) {
    auto outcome = run_async_compute_demo(device(), queue());
    ASSERT_TRUE(outcome.ok()) << outcome.error().display();
    // The streamed text is evaluated only when the expectation fails, that is, when failure holds
    // a value, so dereferencing it there is valid.
    EXPECT_FALSE(outcome->failure.has_value()) << *outcome->failure;
    EXPECT_EQ(outcome->stats.total_passes, 1u);
    EXPECT_EQ(outcome->stats.completed_passes, 1u);
    EXPECT_EQ(outcome->stats.failed_passes, 0u);
    EXPECT_EQ(outcome->stats.total_workgroups, 1u);
}

TEST_P(DemoTest, APassThatFailsIsReportedWithItsReason) {
    ComputePassDescriptor pass;
    pass.label = "no pipeline";
    // A pass without a pipeline is a normal outcome with failure set, not an error result. The
    // result is thus checked for ok first and the reason is read from inside it.
    auto outcome = run_compute_pass_demo(device(), queue(), std::move(pass));
    ASSERT_TRUE(outcome.ok()) << outcome.error().display();
    ASSERT_TRUE(outcome->failure.has_value());
    EXPECT_EQ(*outcome->failure, "Render error: Compute pass has no pipeline");
    EXPECT_EQ(outcome->stats.failed_passes, 1u);
    EXPECT_EQ(outcome->stats.completed_passes, 0u);
}

// The demo is created first and then run as a separate step, and each step can fail with its own
// error.
TEST_P(DemoTest, TheRecordingDemoRecordsTwoTasksOnTwoWorkers) {
    auto demo = MtRecordDemo::create(device(), queue());
    ASSERT_TRUE(demo.ok()) << demo.error().display();
    auto outcome = demo->run();
    ASSERT_TRUE(outcome.ok()) << outcome.error().display();
    EXPECT_EQ(outcome->thread_count, 2u);
    ASSERT_TRUE(outcome->completion_line.has_value());
    // The elapsed time in the middle changes from run to run, so only the fixed beginning and end
    // of the line are compared.
    EXPECT_TRUE(outcome->completion_line->starts_with("Multi-thread recording completed in "));
    EXPECT_TRUE(outcome->completion_line->ends_with("ms with 2 tasks"));
}

QV_GPU_TEST_ON_BACKENDS(DemoTest);

}  // namespace
}  // namespace qv::gpu::work
