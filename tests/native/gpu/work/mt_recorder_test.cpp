// Recording copy tasks on worker threads and submitting what they recorded.
#include "gpu/work/mt_recorder.hpp"

#include <condition_variable>
#include <numeric>
#include <set>

#include "gpu/webgpu/sync.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::gpu::work {
namespace {

using gpu::testing::GpuTest;

// A task that fails with a fixed text.
class FailingTask : public RecordingTask {
public:
    Result<void> record(const gpu::CommandEncoder&) const override {
        return unexpected(Error::render("the task could not record"));
    }
};

// A task whose recording throws instead of returning an error.
class ThrowingTask : public RecordingTask {
public:
    // The exception leaves record() on a worker thread, where it would end the process through
    // std::terminate unless something between the worker and record_parallel() catches it.
    Result<void> record(const gpu::CommandEncoder&) const override { throw std::runtime_error("recording blew up"); }
};

// A task that records nothing until released.
class GatedTask : public RecordingTask {
public:
    Result<void> record(const gpu::CommandEncoder&) const override {
        std::unique_lock lock(mutex_);
        // The predicate covers a release() that comes before the wait as well as spurious wakeups.
        released_.wait(lock, [&] { return open_; });
        return {};
    }
    void release() {
        // The flag changes under the lock, so a waiter cannot find it false and then miss the
        // notification before it sleeps.
        std::lock_guard lock(mutex_);
        open_ = true;
        released_.notify_all();
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable released_;
    bool open_ = false;
};

class RecorderTest : public GpuTest {
protected:
    // Fatal gtest assertions work only in functions returning void, so a failed create() is thrown
    // instead; gtest reports the exception as a failure of the running test.
    MultiThreadRecorder recorder(MultiThreadConfig config = {}) {
        auto made = MultiThreadRecorder::create(device(), queue(), std::move(config));
        if (!made.ok()) throw std::runtime_error(made.error().display());
        return std::move(made).value();
    }

    // With contents the buffer is created from them and size is ignored; size counts only for a
    // buffer that starts without data.
    std::shared_ptr<gpu::resources::TrackedBuffer> buffer(WGPUBufferUsage usage, std::span<const std::uint8_t> contents = {},
                                                     std::uint64_t size = 4096) {
        if (!contents.empty()) {
            return std::make_shared<gpu::resources::TrackedBuffer>(
                gpu::resources::tracked_create_buffer_init(device(), {.contents = contents, .usage = usage}).value());
        }
        return std::make_shared<gpu::resources::TrackedBuffer>(
            gpu::resources::tracked_create_buffer(device(), {.size = size, .usage = usage}).value());
    }

    // Builds count copy tasks that share one source and one destination, both 4096 bytes. size is
    // the length each task copies, not the length of the buffers, so 8192 gives a copy that cannot
    // be valid. Each call replaces source_ and destination_, so destination_ belongs to the latest
    // call.
    std::vector<std::shared_ptr<const RecordingTask>> copies(int count, std::uint64_t size = 4096) {
        std::vector<std::uint8_t> bytes(4096);
        // The bytes count up from 1 and wrap at 256: byte 0 is 1, byte 254 is 255, byte 255 is 0.
        // Byte 4095 would be 4096 and is therefore 0 as well.
        std::iota(bytes.begin(), bytes.end(), std::uint8_t{1});
        source_ = buffer(WGPUBufferUsage_CopySrc, bytes);
        destination_ = buffer(WGPUBufferUsage_CopyDst | WGPUBufferUsage_MapRead);
        std::vector<std::shared_ptr<const RecordingTask>> tasks;
        for (int i = 0; i < count; ++i)
            tasks.push_back(std::make_shared<CopyTask>("copy" + std::to_string(i), source_, destination_, size));
        return tasks;
    }

    std::shared_ptr<gpu::resources::TrackedBuffer> source_;
    std::shared_ptr<gpu::resources::TrackedBuffer> destination_;
};

TEST_P(RecorderTest, TwoCopyTasksOnTwoWorkersCopyWhenSubmitted) {
    MultiThreadRecorder mt = recorder();
    auto recorded = mt.record_parallel(copies(2));
    ASSERT_TRUE(recorded.ok()) << recorded.error().display();
    ASSERT_EQ(recorded->buffers.size(), 2u);
    // The buffers are accepted in either order; two buffers and the set {0, 1} together show that
    // each task came back once.
    std::set<std::size_t> indices;
    for (const auto& b : recorded->buffers) {
        indices.insert(b.task_index);
        EXPECT_NE(b.thread_id, current_thread_number()) << "recorded on a worker";
        // Task 0 recorded on thread 3 is labelled "mt_demo_0_thread_ThreadId(3)".
        EXPECT_EQ(b.label, "mt_demo_" + std::to_string(b.task_index) + "_thread_ThreadId(" +
                               std::to_string(b.thread_id) + ")");
        EXPECT_GE(b.recording_ms, 0.0f);
    }
    EXPECT_EQ(indices, (std::set<std::size_t>{0, 1}));
    ASSERT_TRUE(recorded->elapsed_ms.has_value());

    // Recording alone copies nothing. Submitting and then polling until idle lets the copies
    // finish before destination_ is mapped and read.
    mt.submit_buffers(std::move(recorded->buffers));
    gpu::poll(device(), gpu::PollMode::UntilIdle);
    auto copied = gpu::map_read(device(), destination_->buffer(), 0, 4096);
    ASSERT_TRUE(copied.ok()) << copied.error().display();
    EXPECT_EQ((*copied)[0], 1);
    EXPECT_EQ((*copied)[4095], static_cast<std::uint8_t>(4096));
}

TEST_P(RecorderTest, MoreTasksThanWorkersAllComeBack) {
    MultiThreadRecorder mt = recorder();
    // Nothing is submitted here: the test only asks for one command buffer per task.
    auto recorded = mt.record_parallel(copies(5, 256));
    ASSERT_TRUE(recorded.ok()) << recorded.error().display();
    EXPECT_EQ(recorded->buffers.size(), 5u);
}

TEST_P(RecorderTest, AnEmptyTaskListReturnsAtOnce) {
    MultiThreadRecorder mt = recorder();
    auto recorded = mt.record_parallel({});
    ASSERT_TRUE(recorded.ok());
    EXPECT_TRUE(recorded->buffers.empty());
    ASSERT_TRUE(recorded->elapsed_ms.has_value());
    // The expected text is built from the same measured time, since the figure differs from run to
    // run.
    EXPECT_EQ(completion_line(*recorded->elapsed_ms, 0),
              "Multi-thread recording completed in " + std::to_string(*recorded->elapsed_ms) + "ms with 0 tasks");
}

TEST_P(RecorderTest, WithoutProfilingNothingIsTimed) {
    MultiThreadConfig config;
    config.enable_profiling = false;
    MultiThreadRecorder mt = recorder(config);
    auto recorded = mt.record_parallel(copies(2));
    ASSERT_TRUE(recorded.ok());
    EXPECT_FALSE(recorded->elapsed_ms.has_value());
    for (const auto& b : recorded->buffers) EXPECT_EQ(b.recording_ms, 0.0f);
}

TEST_P(RecorderTest, TaskErrorsAndInvalidRecordingsFailTheCall) {
    MultiThreadRecorder mt = recorder();
    auto failing = mt.record_parallel({std::make_shared<FailingTask>()});
    ASSERT_FALSE(failing.ok());
    EXPECT_EQ(failing.error().message(), "the task could not record");

    // A copy longer than its buffers is caught at finish and never reaches
    // the queue (where wgpu-native would abort the process).
    auto invalid = mt.record_parallel(copies(1, 8192));
    ASSERT_FALSE(invalid.ok());
    // rfind() with position 0 can match only at the start, so this tests the prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(invalid.error().display().rfind("Render error: recording GPU commands failed", 0), 0u)
        << invalid.error().display();
}

TEST_P(RecorderTest, ATaskThatThrowsFailsTheCallInsteadOfGoingMissing) {
    MultiThreadRecorder mt = recorder();
    // A valid task goes first, so one command buffer may already exist when the other task throws;
    // the call must still fail as a whole.
    std::vector<std::shared_ptr<const RecordingTask>> tasks = copies(1);
    tasks.push_back(std::make_shared<ThrowingTask>());
    auto recorded = mt.record_parallel(tasks);
    ASSERT_FALSE(recorded.ok()) << "a missing command buffer is not a success";
    EXPECT_EQ(recorded.error().message(), "thread pool job failed: recording blew up");
    // The workers survived: the same recorder records again.
    auto again = mt.record_parallel(copies(2));
    ASSERT_TRUE(again.ok()) << again.error().display();
    EXPECT_EQ(again->buffers.size(), 2u);
}

TEST_P(RecorderTest, ATaskThatNeverFinishesTimesOut) {
    MultiThreadConfig config;
    config.timeout_ms = 50;
    MultiThreadRecorder mt = recorder(config);
    auto gate = std::make_shared<GatedTask>();
    const auto start = std::chrono::steady_clock::now();
    // The gate stays shut during the call, so the timeout has to end it. The test keeps its own
    // pointer to open the gate afterwards.
    auto recorded = mt.record_parallel({gate});
    const auto waited = std::chrono::steady_clock::now() - start;
    // Opened before the first ASSERT, which returns from the test on failure and would destroy mt
    // with a worker still blocked in record().
    gate->release();  // lets the pool's workers be joined
    ASSERT_FALSE(recorded.ok());
    EXPECT_EQ(recorded.error().message(), "Timeout waiting for multi-threaded command recording");
    EXPECT_GE(waited, std::chrono::milliseconds(50));
}

QV_GPU_TEST_ON_BACKENDS(RecorderTest);

}  // namespace
}  // namespace qv::gpu::work
