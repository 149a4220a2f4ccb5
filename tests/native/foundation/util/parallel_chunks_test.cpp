// The parallel loop: every index handled exactly once, in chunks of the
// given size, whatever the thread count; a failure in one chunk reaches the
// caller after every thread has finished.
#include "foundation/util/parallel_chunks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qv::util {
namespace {

TEST(ParallelChunks, CoversEveryIndexOnceInWholeChunks) {
    struct Case {
        std::size_t count, chunk;
        unsigned threads;
    };
    const Case cases[] = {{0, 4, 3}, {1, 4, 8}, {10, 3, 4}, {10, 0, 2}, {1000, 7, 16}, {64, 64, 5}, {5, 1, 1}};
    for (const Case& c : cases) {
        std::vector<std::atomic<int>> seen(c.count);
        std::atomic<int> calls{0};
        parallel_chunks(c.count, c.chunk, c.threads, [&](std::size_t begin, std::size_t end) {
            const std::size_t chunk = c.chunk == 0 ? 1 : c.chunk;
            EXPECT_EQ(begin % chunk, 0u);
            EXPECT_EQ(end, std::min(begin + chunk, c.count));
            for (std::size_t i = begin; i < end; ++i) seen[i].fetch_add(1);
            calls.fetch_add(1);
        });
        for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(seen[i].load(), 1) << c.count << " " << i;
        const std::size_t chunk = c.chunk == 0 ? 1 : c.chunk;
        EXPECT_EQ(static_cast<std::size_t>(calls.load()), (c.count + chunk - 1) / chunk);
    }
}

TEST(ParallelChunks, RethrowsAFailureAfterEveryThreadHasFinished) {
    std::atomic<int> running{0};
    EXPECT_THROW(parallel_chunks(64, 1, 4,
                                 [&](std::size_t begin, std::size_t) {
                                     running.fetch_add(1);
                                     if (begin == 5) throw std::runtime_error("chunk 5");
                                     running.fetch_sub(1);
                                 }),
                 std::runtime_error);
    // Only the failing chunk is still counted as running: no other was left
    // behind when the call returned.
    EXPECT_EQ(running.load(), 1);
}

TEST(ParallelChunks, LoopsOnSeveralThreadsAtOnceEachCoverTheirRange) {
    // One loop has the kept threads; the others start their own. Each loop
    // still sees every one of its indices exactly once, and nested loops
    // (a body that loops) finish too.
    constexpr int kLoops = 4;
    std::vector<std::vector<std::atomic<int>>> seen;
    for (int l = 0; l < kLoops; ++l) seen.emplace_back(5000);
    std::vector<std::thread> callers;
    for (int l = 0; l < kLoops; ++l)
        callers.emplace_back([&, l] {
            for (int round = 0; round < 20; ++round)
                parallel_chunks(250, 1, 8, [&](std::size_t begin, std::size_t end) {
                    for (std::size_t i = begin; i < end; ++i)
                        parallel_chunks(20, 3, 2, [&](std::size_t b, std::size_t e) {
                            for (std::size_t k = b; k < e; ++k) seen[l][i * 20 + k].fetch_add(1);
                        });
                });
        });
    for (std::thread& t : callers) t.join();
    for (int l = 0; l < kLoops; ++l)
        for (std::size_t i = 0; i < 5000; ++i) ASSERT_EQ(seen[l][i].load(), 20) << l << " " << i;
}

TEST(ParallelChunks, TheFirstLoopOfAProcessRunsOnTheThreadsItStarts) {
    if (usable_thread_count() < 2) GTEST_SKIP() << "needs two usable cores";
    // A forked child starts without kept threads, so its first loop is the
    // one that starts them. The first chunk holds on until another thread
    // has taken a chunk beside it: a loop left to its caller alone never
    // sees one.
    EXPECT_EXIT(
        {
            std::mutex mutex;
            std::set<std::thread::id> threads;
            std::atomic<bool> helped{false};
            parallel_chunks(8, 1, 2, [&](std::size_t begin, std::size_t) {
                {
                    const std::lock_guard lock(mutex);
                    threads.insert(std::this_thread::get_id());
                    if (threads.size() > 1) helped = true;
                }
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (begin == 0 && !helped && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
            });
            std::_Exit(helped ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(UsableThreadCount, IsAtLeastOne) { EXPECT_GE(usable_thread_count(), 1u); }

}  // namespace
}  // namespace qv::util
