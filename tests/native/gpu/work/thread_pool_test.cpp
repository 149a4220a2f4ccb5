// The worker pool and its channel: jobs spread over the workers, a job that
// throws, a pool without workers, and whose ledger capture a job's
// allocations count in.
#include "gpu/work/thread_pool.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <stdexcept>

#include "foundation/memory/ledger.hpp"

namespace qv::gpu::work {
namespace {

TEST(ThreadNumbers, AreStablePerThreadAndDistinctAcrossThreads) {
    const std::uint64_t mine = current_thread_number();
    EXPECT_EQ(current_thread_number(), mine);
    std::uint64_t other = 0;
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
                               done.count_down();
                           })
                        .ok());
    }
    done.wait();
    EXPECT_LE(threads.size(), 2u);
    EXPECT_FALSE(threads.count(current_thread_number())) << "jobs never run on the submitting thread";
}

TEST(ThreadPool, AJobsExceptionReachesItsTicketAndTheWorkerServesOn) {
    auto pool = ThreadPool::create(1);
    ASSERT_TRUE(pool.ok());
    auto failed = (*pool)->execute([] { throw std::runtime_error("job failed"); });
    ASSERT_TRUE(failed.ok());
    const Result<void> outcome = failed->wait();
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().kind(), ErrorKind::Render);
    EXPECT_EQ(outcome.error().message(), "thread pool job failed: job failed");

    // The one worker is still there for the next jobs.
    for (int i = 0; i < 2; ++i) {
        auto next = (*pool)->execute([] {});
        ASSERT_TRUE(next.ok());
        EXPECT_TRUE(next->wait().ok());
        EXPECT_TRUE(next->finished());
    }
    auto odd = (*pool)->execute([] { throw 7; });
    ASSERT_TRUE(odd.ok());
    EXPECT_EQ(odd->wait().error().message(), "thread pool job failed: an unidentified exception");
}

TEST(ThreadPool, APoolWithoutWorkersTakesNoJobs) {
    auto empty = ThreadPool::create(0);
    ASSERT_TRUE(empty.ok());
    auto refused = (*empty)->execute([] {});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "Failed to submit task to thread pool");
}

// Two renders on their own threads hand work to one shared worker: what a
// job allocates counts in the capture of the render that submitted it, and
// a job submitted outside any render counts in neither, although the same
// worker ran the renders' jobs just before.
TEST(ThreadPool, AJobsAllocationsCountInTheCaptureOfTheThreadThatSubmittedIt) {
    using Labels = std::map<std::string, std::uint64_t>;
    auto created = ThreadPool::create(1);
    ASSERT_TRUE(created.ok());
    ThreadPool& pool = **created;
    std::mutex mutex;
    std::vector<foundation::memory::ResourceHandle> kept;  // alive until the captures finish
    const auto book = [&](std::uint64_t bytes, const char* label) {
        return [&, bytes, label] {
            foundation::memory::ResourceHandle handle = foundation::memory::register_texture_with_ledger(bytes, label, "c");
            std::lock_guard lock(mutex);
            kept.push_back(std::move(handle));
        };
    };
    const auto run = [&](ThreadPool::Job job) {
        auto ticket = pool.execute(std::move(job));
        ASSERT_TRUE(ticket.ok());
        EXPECT_TRUE(ticket->wait().ok());
    };

    foundation::memory::begin_ledger_capture();
    run(book(128, "first.worker"));
    foundation::memory::LedgerReport second;
    std::thread([&] {
        foundation::memory::begin_ledger_capture();
        run(book(256, "second.worker"));
        second = foundation::memory::finish_ledger_capture();
    }).join();
    std::thread([&] { run(book(512, "no render")); }).join();
    kept.push_back(foundation::memory::register_texture_with_ledger(64, "first.thread", "c"));
    EXPECT_EQ(foundation::memory::finish_ledger_capture(),
              (foundation::memory::LedgerReport{0, 192, 192, 0, 192, Labels{{"first.thread", 64}, {"first.worker", 128}}}));
    EXPECT_EQ(second, (foundation::memory::LedgerReport{0, 256, 256, 0, 256, Labels{{"second.worker", 256}}}));
}

}  // namespace
}  // namespace qv::gpu::work
