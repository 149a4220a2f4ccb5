/*
 * Checks that OnceCell runs one successful build, hands that same value to later callers, and
 * stays empty after a failed build so that the next caller can try again.
 */
#include "render/material/once_cell.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace qv::render::material {
namespace {

using Shared = std::shared_ptr<const int>;

TEST(OnceCell, ConcurrentRequestsShareOneBuild) {
    OnceCell<Shared> cell;
    std::atomic<int> builds{0};
    // Each thread writes its own element and the vector is read after the joins, so it needs no
    // lock.
    std::vector<Shared> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t) {
        threads.emplace_back([&, t] {
            auto got = cell.get_or_build([&]() -> Result<Shared> {
                ++builds;
                // Gives the other threads a chance to arrive while the build is still running.
                std::this_thread::yield();
                return std::make_shared<const int>(7);
            });
            seen[t] = *got;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(builds.load(), 1);
    // Comparing shared pointers compares addresses, so two separate builds of 7 would not pass.
    for (const Shared& s : seen) EXPECT_EQ(s, seen[0]);
    EXPECT_EQ(*cell.get(), seen[0]);
}

TEST(OnceCell, AFailedBuildKeepsNothingAndTheNextOneRuns) {
    OnceCell<Shared> cell;
    auto failed = cell.get_or_build([]() -> Result<Shared> { return unexpected(Error::device("lost")); });
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().display(), "Device error: lost");
    EXPECT_FALSE(cell.get());
    auto built = cell.get_or_build([]() -> Result<Shared> { return std::make_shared<const int>(3); });
    ASSERT_TRUE(built.ok());
    // This builder would fail if it ran, so success shows that the kept value was returned.
    auto again = cell.get_or_build([]() -> Result<Shared> { return unexpected(Error::device("unused")); });
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *built);
}

}  // namespace
}  // namespace qv::render::material
