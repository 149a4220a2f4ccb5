#include "text/font/path_watch.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;
using qv::text::font::PathWatch;

// A folder of its own under the system's temporary one, gone with the test.
class WatchedFolder : public ::testing::Test {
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

// Every kind of change, made right before the check, moves the generation
// a hit compares with: the watch's own thread, which counts the events
// some time after they are made, is not waited for.
TEST_F(WatchedFolder, AChangeMadeJustBeforeACheckIsSeenByIt) {
    const fs::path font = folder_ / "font.ttf";
    const fs::path other = folder_ / "other.ttf";
    PathWatch watch;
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
            std::uint64_t before = watch.generation();
            for (int settle = 0; settle < 1000 && trusted_generation(watch) != before; ++settle) {
                before = watch.generation();
                ASSERT_TRUE(watch.watch(font.string()));
            }
            change(font, other);
            EXPECT_NE(trusted_generation(watch), before);
            fs::permissions(font, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
        }
    }
}

}  // namespace
