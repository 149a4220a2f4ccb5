#include "text/font/path_watch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

#include "readiness_ring_probe.hpp"

namespace {

namespace fs = std::filesystem;
using qv::text::font::PathWatch;

using HitCheck = PathWatch::HitCheck;
using qv::text::font::testing::kernel_offers_the_readiness_ring;

// A folder of its own under the system's temporary one, gone with the test;
// each test runs with the kernel's flag and with a kernel query per hit.
class WatchedFolder : public ::testing::TestWithParam<HitCheck> {
protected:
    void SetUp() override {
        const fs::path base = fs::temp_directory_path();
        folder_ = fs::canonical(base) / ("qv-path-watch-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                         "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(folder_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    static void write(const fs::path& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    fs::path folder_;
};

// The generation a hit would trust: current() without the lock, or, when
// that declines, the locked generation() (as the font cache asks them).
std::uint64_t trusted_generation(PathWatch& watch) {
    const std::uint64_t now = watch.current();
    return now != 0 ? now : watch.generation();
}

// Settles the watch: the generation a hit trusts while nothing changes.
// Until the watch's thread has counted the last change, a hit declines; the
// pause leaves a loaded machine's cores to that thread.
std::uint64_t settled_generation(PathWatch& watch, const fs::path& font) {
    std::uint64_t before = watch.generation();
    for (int settle = 0; settle < 1000 && trusted_generation(watch) != before; ++settle) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        before = watch.generation();
        if (!watch.watch(font.string())) return 0;
    }
    return before;
}

// Every kind of change, made right before the check, moves the generation
// a hit compares with: the watch's own thread, which counts the events
// some time after they are made, is not waited for.
TEST_P(WatchedFolder, AChangeMadeJustBeforeACheckIsSeenByIt) {
    const fs::path font = folder_ / "font.ttf";
    const fs::path other = folder_ / "other.ttf";
    PathWatch watch(GetParam());
    write(font, "first");
    if (!watch.watch(font.string())) GTEST_SKIP() << "the temporary folder's changes are not reported by the kernel";
    const auto changes = {
        +[](const fs::path& file, const fs::path& spare) {
            write(spare, "replacement");
            fs::rename(spare, file);
        },
        +[](const fs::path& file, const fs::path&) { write(file, "rewritten in place"); },
        +[](const fs::path& file, const fs::path&) {
            fs::permissions(file, fs::perms::owner_read, fs::perm_options::remove);
        },
    };
    int round = 0;
    for (int repeat = 0; repeat < 100; ++repeat) {
        for (const auto& change : changes) {
            SCOPED_TRACE("round " + std::to_string(round++));
            // Settled: the watch trusts one generation while nothing changes.
            ASSERT_TRUE(watch.watch(font.string()));
            const std::uint64_t before = settled_generation(watch, font);
            ASSERT_NE(before, 0u);
            change(font, other);
            EXPECT_NE(trusted_generation(watch), before);
            fs::permissions(font, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
        }
    }
}

// A change made on one thread is seen by a check on another that learns of
// it through memory alone (no lock, no system call of its own between).
TEST_P(WatchedFolder, AChangeMadeOnAnotherThreadIsSeenByACheckOrderedAfterIt) {
    const fs::path font = folder_ / "font.ttf";
    PathWatch watch(GetParam());
    write(font, "first");
    if (!watch.watch(font.string())) GTEST_SKIP() << "the temporary folder's changes are not reported by the kernel";
    constexpr int kRounds = 200;
    std::atomic<int> asked{0};
    std::atomic<int> changed{0};
    std::thread writer([&] {
        for (int round = 1; round <= kRounds; ++round) {
            while (asked.load(std::memory_order_acquire) != round) std::this_thread::yield();
            write(font, "round " + std::to_string(round));
            changed.store(round, std::memory_order_release);
        }
    });
    int missed = 0;
    for (int round = 1; round <= kRounds; ++round) {
        ASSERT_TRUE(watch.watch(font.string()));
        const std::uint64_t before = settled_generation(watch, font);
        asked.store(round, std::memory_order_release);
        while (changed.load(std::memory_order_acquire) != round) std::this_thread::yield();
        if (trusted_generation(watch) == before) ++missed;
    }
    writer.join();
    EXPECT_EQ(missed, 0);
}

// Where the kernel offers the flag, a settled hit reads it and makes no
// system call; asked for the kernel query, it never does.
TEST_P(WatchedFolder, HitsReadTheKernelsFlagWhereItIsOffered) {
    const fs::path font = folder_ / "font.ttf";
    PathWatch watch(GetParam());
    write(font, "first");
    if (!watch.watch(font.string())) GTEST_SKIP() << "the temporary folder's changes are not reported by the kernel";
    const bool expected = GetParam() == HitCheck::flag_where_offered && kernel_offers_the_readiness_ring();
    // The watch's thread makes its ring as it starts.
    for (int wait = 0; wait < 2000 && watch.hits_read_a_flag() != expected; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(watch.hits_read_a_flag(), expected);
    const std::uint64_t before = settled_generation(watch, font);
    EXPECT_NE(before, 0u);
    EXPECT_EQ(watch.current(), before);
}

INSTANTIATE_TEST_SUITE_P(HitChecks, WatchedFolder,
                         ::testing::Values(HitCheck::flag_where_offered, HitCheck::kernel_query),
                         [](const ::testing::TestParamInfo<HitCheck>& info) {
                             return info.param == HitCheck::flag_where_offered ? std::string("KernelFlag")
                                                                               : std::string("KernelQuery");
                         });

}  // namespace
