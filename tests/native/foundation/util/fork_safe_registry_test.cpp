// The process-wide registry stays one object in a process, and a forked
// child starts over with an empty, unlocked one while the parent keeps its
// own as it was.
#include "foundation/util/fork_safe_registry.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>

namespace qv::foundation::util {
namespace {

struct Listing {
    std::mutex mutex;
    int entries = 0;
};

struct OtherListing {
    int entries = 0;
};

TEST(ForkSafeRegistry, IsOneObjectPerTypeInAProcess) {
    Listing& first = fork_safe_registry<Listing>();
    first.entries = 2;
    EXPECT_EQ(&fork_safe_registry<Listing>(), &first);
    EXPECT_EQ(fork_safe_registry<Listing>().entries, 2);
    EXPECT_EQ(fork_safe_registry<OtherListing>().entries, 0);
}

TEST(ForkSafeRegistry, AForkedChildStartsOverWhileTheParentKeepsItsOwn) {
    Listing& parent = fork_safe_registry<Listing>();
    parent.entries = 3;
    // Held across the fork, as a parent's thread may hold it: the child's
    // copy of this lock would never be released.
    std::unique_lock held(parent.mutex);
    const pid_t child = fork();
    if (child == 0) {
        Listing& own = fork_safe_registry<Listing>();
        const bool fresh = &own != &parent && own.entries == 0 && own.mutex.try_lock();
        _exit(fresh ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    held.unlock();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(&fork_safe_registry<Listing>(), &parent);
    EXPECT_EQ(parent.entries, 3);
}

}  // namespace
}  // namespace qv::foundation::util
