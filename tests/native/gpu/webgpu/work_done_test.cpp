// Work-done notices from the queue: one answer per request, with what the
// callback held released once it has run.
#include <atomic>
#include <memory>

#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::gpu::testing {
namespace {

class WorkDoneTest : public GpuTest {};

TEST_P(WorkDoneTest, EachRequestIsAnsweredOnceWhenTheSubmittedWorkIsDone) {
    auto cells = create_buffer(device(), storage_buffer("work done cells", 1024));
    ASSERT_TRUE(cells.ok()) << cells.error().display();
    const CommandEncoder encoder = create_command_encoder(device(), "work done clear");
    clear_buffer(encoder, *cells);
    auto commands = finish_commands(device(), encoder);
    ASSERT_TRUE(commands.ok()) << commands.error().display();
    submit(queue(), {&*commands});

    struct Answers {
        std::atomic<int> calls{0};
        std::atomic<bool> finished{false};
    };
    auto first = std::make_shared<Answers>();
    auto second = std::make_shared<Answers>();
    on_submitted_work_done(queue(), [first](bool finished) {
        first->finished = finished;
        ++first->calls;
    });
    // A request with nothing new submitted before it is answered as well.
    on_submitted_work_done(queue(), [second](bool finished) {
        second->finished = finished;
        ++second->calls;
    });

    poll(device(), PollMode::UntilIdle);
    poll(device(), PollMode::Once);
    EXPECT_EQ(first->calls, 1);
    EXPECT_TRUE(first->finished);
    EXPECT_EQ(second->calls, 1);
    EXPECT_TRUE(second->finished);
    EXPECT_EQ(first.use_count(), 1) << "the answered callback let go of what it held";
    EXPECT_EQ(second.use_count(), 1);
}

QV_GPU_TEST_ON_BACKENDS(WorkDoneTest);

}  // namespace
}  // namespace qv::gpu::testing
