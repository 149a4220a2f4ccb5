#include "text/font/readiness_flag.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "readiness_ring_probe.hpp"

#if defined(__linux__)
#include <fcntl.h>
#include <linux/io_uring.h>
#include <unistd.h>
#endif

namespace {

using qv::text::font::ReadinessFlag;
using qv::text::font::testing::kernel_offers_the_readiness_ring;

#if defined(__linux__) && defined(IORING_SETUP_DEFER_TASKRUN)

class PipeFlag : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::pipe2(ends_, O_NONBLOCK | O_CLOEXEC), 0);
        flag_ = ReadinessFlag::arm(ends_[0]);
        if (flag_ == nullptr) {
            if (kernel_offers_the_readiness_ring()) FAIL() << "the kernel makes the ring, yet arming failed";
            GTEST_SKIP() << "this kernel offers no deferred-completion ring";
        }
    }
    void TearDown() override {
        flag_.reset();
        ::close(ends_[0]);
        ::close(ends_[1]);
    }
    void put() { ASSERT_EQ(::write(ends_[1], "x", 1), 1); }
    void drain() {
        char bytes[64];
        while (::read(ends_[0], bytes, sizeof bytes) > 0) {
        }
    }
    int ends_[2] = {-1, -1};
    std::unique_ptr<ReadinessFlag> flag_;
};

// The flag is up as soon as the write that made the pipe readable returns,
// stays up while anything is left to read, and comes down only once the
// pipe was read empty and the flag settled.
TEST_F(PipeFlag, RaisedByTheWriteItselfAndLoweredOnlyOnceDrained) {
    EXPECT_FALSE(flag_->raised());
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        put();
        ASSERT_TRUE(flag_->raised());
        ASSERT_TRUE(flag_->settle());
        ASSERT_TRUE(flag_->raised()) << "settled with a byte still waiting";
        if (round % 3 == 0) put();  // more of the same before the read
        drain();
        ASSERT_TRUE(flag_->raised()) << "read, but not settled yet";
        ASSERT_TRUE(flag_->settle());
        ASSERT_FALSE(flag_->raised());
        ASSERT_TRUE(flag_->settle());  // nothing new: stays down
        ASSERT_FALSE(flag_->raised());
    }
}

// Written on one thread, seen on another that learns of the write by memory
// alone, with no system call between: the kernel raised the flag before the
// write returned. The arming thread settles between rounds.
TEST_F(PipeFlag, AWriteOnAnotherThreadIsSeenByAThirdWithNoCallBetween) {
    constexpr int kRounds = 200;
    std::atomic<int> written{0};
    std::atomic<int> seen{0};
    std::atomic<int> settled{0};
    std::atomic<int> missed{0};
    std::thread writer([&] {
        for (int round = 1; round <= kRounds; ++round) {
            while (settled.load(std::memory_order_acquire) != round - 1) std::this_thread::yield();
            if (::write(ends_[1], "x", 1) != 1) missed.fetch_add(1000000);
            written.store(round, std::memory_order_release);
        }
    });
    std::thread reader([&] {
        for (int round = 1; round <= kRounds; ++round) {
            while (written.load(std::memory_order_acquire) != round) std::this_thread::yield();
            if (!flag_->raised()) missed.fetch_add(1);
            seen.store(round, std::memory_order_release);
        }
    });
    for (int round = 1; round <= kRounds; ++round) {
        while (seen.load(std::memory_order_acquire) != round) std::this_thread::yield();
        drain();
        ASSERT_TRUE(flag_->settle());
        if (flag_->raised()) missed.fetch_add(1000);
        settled.store(round, std::memory_order_release);
    }
    writer.join();
    reader.join();
    EXPECT_EQ(missed.load(), 0);
}

// The process's io_uring descriptors, by number.
std::set<std::string> ring_descriptors() {
    std::set<std::string> out;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ignored)) {
        std::error_code unreadable;
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), unreadable);
        if (!unreadable && target.string() == "anon_inode:[io_uring]") out.insert(entry.path().filename().string());
    }
    return out;
}

// A flag no longer kept gives its ring back to the kernel at once: it is
// forsaken when its settle fails, when the thread that settles it ends and
// in a forked child. Its memory stays, so a check still holding it reads
// on, and it cannot be settled again. (Other watches' threads may make
// rings meanwhile; none closes one.)
TEST_F(PipeFlag, AForsakenFlagClosesItsRingAndStillAnswers) {
    const std::set<std::string> before = ring_descriptors();
    ASSERT_FALSE(before.empty());
    flag_->forsake();
    const std::set<std::string> after = ring_descriptors();
    std::size_t closed = 0;
    for (const std::string& fd : before) closed += after.count(fd) == 0;
    EXPECT_EQ(closed, 1u);
    put();
    (void)flag_->raised();
    EXPECT_FALSE(flag_->settle());
    flag_->forsake();  // a second time changes nothing
}

TEST(ReadinessFlag, ADescriptorReadableWhenArmedRaisesItAtOnce) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
    ASSERT_EQ(::write(ends[1], "x", 1), 1);
    auto flag = ReadinessFlag::arm(ends[0]);
    if (flag == nullptr) {
        ::close(ends[0]);
        ::close(ends[1]);
        if (kernel_offers_the_readiness_ring()) FAIL() << "the kernel makes the ring, yet arming failed";
        GTEST_SKIP() << "this kernel offers no deferred-completion ring";
    }
    EXPECT_TRUE(flag->raised());
    char byte;
    ASSERT_EQ(::read(ends[0], &byte, 1), 1);
    ASSERT_TRUE(flag->settle());
    EXPECT_FALSE(flag->raised());
    flag.reset();
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST(ReadinessFlag, NothingToWatchGivesNoFlag) { EXPECT_EQ(ReadinessFlag::arm(-1), nullptr); }

#endif

}  // namespace
