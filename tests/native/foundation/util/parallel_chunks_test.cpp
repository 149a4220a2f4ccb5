// The parallel loop: every index handled exactly once, in chunks of the
// given size, whatever the thread count; a failure in one chunk reaches the
// caller after every thread has finished.
#include "foundation/util/parallel_chunks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

#include "foundation/util/worker_group.hpp"

namespace qv::foundation::util {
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

TEST(ParallelChunks, LoopsAtOnceShareTheKeptThreadsInsteadOfStartingTheirOwn) {
    // Callers on several threads at once (Python threads reading rasters
    // side by side), each asking for more threads than there are cores:
    // together they run on the kept threads and on themselves, never on
    // more, and every loop still computes what one thread computes.
    constexpr unsigned kCallers = 8;
    constexpr unsigned kAsked = 16;
    constexpr std::size_t kCount = 48;
    constexpr int kRounds = 4;
    const unsigned budget = kCallers + usable_thread_count() - 1;
    std::atomic<unsigned> running{0};
    std::atomic<unsigned> most{0};
    std::vector<std::vector<std::uint64_t>> results(kCallers, std::vector<std::uint64_t>(kCount));
    const auto value = [](unsigned caller, std::size_t i) { return (caller + 1) * 1000003ull + i * i; };
    std::latch start(kCallers);
    std::vector<std::thread> callers;
    for (unsigned c = 0; c < kCallers; ++c)
        callers.emplace_back([&, c] {
            start.arrive_and_wait();
            for (int round = 0; round < kRounds; ++round)
                parallel_chunks(kCount, 1, kAsked, [&](std::size_t begin, std::size_t end) {
                    const unsigned now = running.fetch_add(1) + 1;
                    for (unsigned seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(300));
                    for (std::size_t i = begin; i < end; ++i) results[c][i] += value(c, i);
                    running.fetch_sub(1);
                });
        });
    for (std::thread& t : callers) t.join();
    EXPECT_LE(most.load(), budget) << "threads in loop bodies at once";
    for (unsigned c = 0; c < kCallers; ++c)
        for (std::size_t i = 0; i < kCount; ++i) ASSERT_EQ(results[c][i], kRounds * value(c, i)) << c << " " << i;
}

TEST(ParallelChunksFreshProcess, ALoopWhileTheProcessStopsItsWorkersRunsOnTheCaller) {
    // Once the process has stopped its workers (the interpreter is
    // finalising), nothing would stop a thread started after that: a loop
    // runs every chunk on its caller.
    stop_worker_groups(std::chrono::seconds(5));
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> elsewhere{0};
    std::vector<std::atomic<int>> seen(64);
    parallel_chunks(64, 1, 8, [&](std::size_t begin, std::size_t end) {
        if (std::this_thread::get_id() != caller) elsewhere.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        for (std::size_t i = begin; i < end; ++i) seen[i].fetch_add(1);
    });
    EXPECT_EQ(elsewhere.load(), 0);
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].load(), 1) << i;
}

TEST(ParallelChunksFreshProcess, TheFirstLoopRunsOnTheThreadsItStarts) {
    // The process's first loop starts the kept threads: they must take part
    // in that loop, not only in the next one. Each chunk waits until every
    // chunk has begun, which only happens when they run at once.
    constexpr unsigned kThreads = 4;
    if (usable_thread_count() < kThreads) GTEST_SKIP() << "needs " << kThreads << " usable threads";
    std::atomic<unsigned> begun{0};
    std::atomic<unsigned> met_all{0};
    parallel_chunks(kThreads, 1, kThreads, [&](std::size_t, std::size_t) {
        begun.fetch_add(1);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (begun.load() < kThreads && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
        if (begun.load() == kThreads) met_all.fetch_add(1);
    });
    EXPECT_EQ(met_all.load(), kThreads);
}

TEST(UsableThreadCount, IsAtLeastOne) { EXPECT_GE(usable_thread_count(), 1u); }

}  // namespace
}  // namespace qv::foundation::util
