// The worker pool and its channel: jobs spread over the workers, a worker
// ended by an exception, and a pool nobody is left to serve.
#include "gpu_work/thread_pool.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <stdexcept>

namespace qv::gpu_work {
namespace {

TEST(ThreadNumbers, AreStablePerThreadAndDistinctAcrossThreads) {
    const std::uint64_t mine = current_thread_number();
    EXPECT_EQ(current_thread_number(), mine);
    std::uint64_t other = 0;
    // join() also orders the write to other before the read below, so the plain variable needs no
    // lock.
    std::thread([&] { other = current_thread_number(); }).join();
    EXPECT_NE(other, mine);
    EXPECT_EQ(thread_id_text(3), "ThreadId(3)");
}

TEST(ThreadPool, MoreJobsThanWorkersAllRunOnTheWorkers) {
    auto pool = ThreadPool::create(2);
    ASSERT_TRUE(pool.ok());
    std::mutex mutex;
    std::set<std::uint64_t> threads;
    std::latch done(6);
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE((*pool)->execute([&] {
                               {
                                   std::lock_guard lock(mutex);
                                   threads.insert(current_thread_number());
                               }
                               // Counted down after the insert, so once done.wait() returns all
                               // six inserts into threads have happened.
                               done.count_down();
                           })
                        .ok());
    }
    done.wait();
    // At most two, not exactly two: one worker may take all six jobs.
    EXPECT_LE(threads.size(), 2u);
    EXPECT_FALSE(threads.count(current_thread_number())) << "jobs never run on the submitting thread";
}

TEST(ThreadPool, AWorkerEndedByAnExceptionIsReportedAndTheOthersGoOn) {
    ::testing::internal::CaptureStderr();
    {
        auto pool = ThreadPool::create(2);
        ASSERT_TRUE(pool.ok());
        // execute() reports only that the job was accepted; the exception comes later, on the
        // worker.
        ASSERT_TRUE((*pool)->execute([] { throw std::runtime_error("job failed"); }).ok());
        std::latch ran(1);
        ASSERT_TRUE((*pool)->execute([&] { ran.count_down(); }).ok());
        // Shows that the second job ran although the first one threw. The pool is destroyed at the
        // end of this block, before the captured text is read.
        ran.wait();
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Worker thread panicked\n");
}

TEST(ThreadPool, JobsAreRefusedOnceNoWorkerIsLeft) {
    auto pool = ThreadPool::create(1);
    ASSERT_TRUE(pool.ok());
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE((*pool)->execute([] { throw std::runtime_error("job failed"); }).ok());
    // The worker drops the receiving end as it ends; wait for that by
    // submitting until the pool refuses.
    Result<void> refused;
    while ((refused = (*pool)->execute([] {})).ok()) std::this_thread::yield();
    EXPECT_EQ(refused.error().message(), "Failed to submit task to thread pool");
    // The pool is destroyed while stderr is still captured, so what it writes until then stays out
    // of the test output.
    pool->reset();
    ::testing::internal::GetCapturedStderr();

    // Creating a pool with zero workers succeeds; the refusal comes with the first job.
    auto empty = ThreadPool::create(0);
    ASSERT_TRUE(empty.ok());
    EXPECT_FALSE((*empty)->execute([] {}).ok()) << "a pool without workers takes no jobs";
}

}  // namespace
}  // namespace qv::gpu_work
