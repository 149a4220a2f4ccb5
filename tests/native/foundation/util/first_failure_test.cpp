// The first failure in index order of a loop run on several threads: the
// one a single thread going in order stops at, every index before it
// handled, whatever the thread count and the chunk size.
#include "foundation/util/first_failure.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "foundation/util/parallel_chunks.hpp"

namespace qv::foundation::util {
namespace {

// Runs each case with several thread counts and chunk sizes, since the result must not depend on
// which thread meets its failure first.
TEST(FirstFailure, KeepsTheSmallestFailingIndexWhateverTheThreads) {
    struct Case {
        const char* what;
        std::size_t count;
        std::vector<std::size_t> failing;
        std::optional<std::size_t> first;
    };
    const Case cases[] = {
        {"none fails", 300, {}, std::nullopt},
        {"the first index", 300, {0, 150, 299}, 0},
        {"the last index", 300, {299}, 299},
        {"late ones found before an early one", 300, {260, 250, 41, 270}, 41},
        {"every index", 64, [] {
             std::vector<std::size_t> all(64);
             for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
             return all;
         }(), 0},
    };
    for (const Case& c : cases) {
        for (const unsigned threads : {1u, 2u, 7u, 16u}) {
            for (const std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{64}}) {
                SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) + " threads, chunks of " +
                             std::to_string(chunk));
                std::vector<char> fails(c.count, 0);
                for (const std::size_t i : c.failing) fails[i] = 1;
                std::vector<std::atomic<int>> handled(c.count);
                FirstFailure<std::string> failure;
                parallel_chunks(c.count, chunk, threads, [&](std::size_t begin, std::size_t end) {
                    // A chunk stops once a failure at or before i is known. Indexes before the
                    // smallest failure are never skipped: with 250 already recorded, the chunk
                    // holding 41 still goes on and records 41. After its own record a chunk ends
                    // too, as i + 1 no longer comes first.
                    for (std::size_t i = begin; i < end && failure.comes_first(i); ++i) {
                        handled[i].fetch_add(1);
                        if (fails[i]) failure.record(i, "index " + std::to_string(i));
                    }
                });
                const std::optional<std::string> error = failure.take();
                if (!c.first) {
                    EXPECT_FALSE(error);
                } else {
                    EXPECT_EQ(error, "index " + std::to_string(*c.first));
                }
                // With 41 as the first failure, indexes 0 to 41 must each be handled exactly once;
                // without a failure, all of them.
                const std::size_t reached = c.first ? *c.first + 1 : c.count;
                for (std::size_t i = 0; i < reached; ++i) ASSERT_EQ(handled[i].load(), 1) << i;
                // Whether a later index was handled depends on timing, so zero or one are both
                // right, but never two.
                for (std::size_t i = reached; i < c.count; ++i) ASSERT_LE(handled[i].load(), 1) << i;
            }
        }
    }
}

// The same rules on one thread, with the order of the records fixed.
TEST(FirstFailure, ALaterIndexNoLongerComesFirstOnceAFailureIsKnown) {
    FirstFailure<int> failure;
    EXPECT_TRUE(failure.comes_first(1000));
    failure.record(10, 1);
    failure.record(12, 2);  // after the known one: dropped
    EXPECT_TRUE(failure.comes_first(9));
    // The comparison is strict: the failing index itself does not come before itself.
    EXPECT_FALSE(failure.comes_first(10));
    EXPECT_FALSE(failure.comes_first(11));
    // A smaller index replaces the known failure although it is recorded later, so take gives its
    // value and not 1.
    failure.record(3, 3);
    EXPECT_FALSE(failure.comes_first(3));
    EXPECT_EQ(failure.take(), 3);
}

}  // namespace
}  // namespace qv::foundation::util
