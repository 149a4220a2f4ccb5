// Files the store reads (the access log, a blob, a metadata record) that are
// not regular files, or larger than the reader accepts: refused at once,
// never waited on, never read whole.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>

#include "repro/render_cache/fs_ops.hpp"
#include "support.hpp"
#include "support/time_limits.hpp"

namespace qv::repro::render_cache {
namespace {

namespace fsys = std::filesystem;

// One way of putting something other than a plain file at the path under test. `plant` gets that
// path as `at`, where nothing exists yet, and the test's own folder as `scratch`, where a link's
// target can be made beside it.
struct PlantedFile {
    std::string name;
    std::function<void(const fsys::path& at, const fsys::path& scratch)> plant;
};

void PrintTo(const PlantedFile& p, std::ostream* out) { *out << p.name; }

class NonRegularFile : public test_support::TempDirTest, public ::testing::WithParamInterface<PlantedFile> {};

TEST_P(NonRegularFile, IsRefusedPromptlyWithItsPath) {
    const fsys::path path = dir_ / "access.log";
    GetParam().plant(path, dir_);
    // Read on a thread of its own, so that the test can give up waiting for a read that blocks.
    // The lambda borrows `path`, which stays valid because the future's destructor waits for the
    // thread before the test returns.
    auto read = std::async(std::launch::async, [&] { return fs::read_file(path, kMaxMetaBytes); });
    const auto limit = qv::testing::scaled(std::chrono::seconds(5));
    if (read.wait_for(limit) != std::future_status::ready) {
        // Let the blocked reader go (a FIFO opened for reading waits for a
        // writer), then report the hang.
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        // The open succeeds only if a reader has the FIFO open; otherwise it fails at once and
        // there is nothing to close. Closing ends the reader's input, so the thread finishes and
        // the future's destructor does not hang after FAIL.
        if (fd >= 0) ::close(fd);
        FAIL() << "reading " << path << " did not return within " << limit.count() << " ms";
    }
    auto result = read.get();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), ErrorKind::InvalidData);
    // The message names the path that was asked for, so for the link cases it is the link and not
    // its target.
    EXPECT_EQ(result.error().message(), "DIZUVIZUZ " + path.string() + " is not a regular file");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NonRegularFile,
    ::testing::Values(
        PlantedFile{"fifo", [](const fsys::path& at, const fsys::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
        PlantedFile{"link_to_fifo",
                    [](const fsys::path& at, const fsys::path& scratch) {
                        ASSERT_EQ(::mkfifo((scratch / "fifo").c_str(), 0600), 0);
                        fsys::create_symlink(scratch / "fifo", at);
                    }},
        PlantedFile{"link_to_file",
                    [](const fsys::path& at, const fsys::path& scratch) {
                        // The target is an ordinary readable file, so the refusal expected here
                        // can only come from the link itself.
                        test_support::write_text(scratch / "file", "1\t" + std::string(64, '0') + "\n");
                        fsys::create_symlink(scratch / "file", at);
                    }},
        PlantedFile{"folder", [](const fsys::path& at, const fsys::path&) { fsys::create_directory(at); }}),
    [](const auto& info) { return info.param.name; });

struct SizedFile {
    std::string name;
    std::uint64_t size;
    std::uint64_t limit;
    bool read;  // read whole, or refused
};

void PrintTo(const SizedFile& c, std::ostream* out) { *out << c.name; }

class FileOfSize : public test_support::TempDirTest, public ::testing::WithParamInterface<SizedFile> {};

TEST_P(FileOfSize, IsReadWithinTheLimitAndRefusedBeyondItWithoutReading) {
    const auto& c = GetParam();
    const fsys::path path = dir_ / "meta.json";
    // resize_file needs an existing file, so an empty one is made first.
    test_support::write_text(path, "");
    fsys::resize_file(path, c.size);  // sparse: no disk, whatever the size

    // Started after the file has been set up and read before the checks, so that only read_file is
    // measured.
    const qv::testing::ThreadCpuTimer timer;
    auto result = fs::read_file(path, c.limit);
    const double took = timer.seconds();
    if (c.read) {
        ASSERT_TRUE(result.ok()) << result.error().message();
        EXPECT_EQ(result->size(), c.size);
        // The time bound below is for refusals only: a file within the limit really is read, at a
        // cost that grows with its size.
        return;
    }
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), ErrorKind::InvalidData);
    EXPECT_EQ(result.error().message(),
              "DIZUVIZUZ " + path.string() + " is larger than " + std::to_string(c.limit) + " bytes");
    // Refused from its size: reading 40 GiB of holes would take far longer
    // (processor time: the work, which a busy machine does not stretch).
    EXPECT_LT(took, 1.0);
}

// The limit is inclusive: a file of exactly that size is read, one byte more is refused, and an
// empty file passes even a limit of 0. The sparse sizes also catch narrowed integers: 3 GiB is
// negative as a signed 32-bit number, and 40 GiB cut to 32 bits is 0, which would slip under its 1
// GiB limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileOfSize,
    ::testing::Values(SizedFile{"empty", 0, 0, true},
                      SizedFile{"at_the_limit", kMaxMetaBytes, kMaxMetaBytes, true},
                      SizedFile{"one_byte_over", kMaxMetaBytes + 1, kMaxMetaBytes, false},
                      SizedFile{"sparse_3_gib", std::uint64_t{3} << 30, kMaxMetaBytes, false},
                      SizedFile{"sparse_40_gib", std::uint64_t{40} << 30, std::uint64_t{1} << 30, false}),
    [](const auto& info) { return info.param.name; });

class GrowingFile : public test_support::TempDirTest {};

// The size noted at open is no proof of what a later read finds, so read_all has to hold the limit
// against the bytes it actually gets. Here 10 bytes are within the limit of 12, but the file has
// 14 by the time it is read.
TEST_F(GrowingFile, ThatPassesTheLimitWhileOpenIsRefused) {
    const fsys::path path = dir_ / "blob";
    test_support::write_text(path, "0123456789");
    auto file = fs::ReadableFile::open(path);
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(file->size(), 10u);
    {
        // The block closes the stream, which flushes the four bytes to the file before read_all
        // runs.
        std::ofstream grow(path, std::ios::binary | std::ios::app);
        grow << "more";
    }
    auto read = file->read_all(12);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message(), "DIZUVIZUZ " + path.string() + " is larger than 12 bytes");

    // Within the limit, what has grown is read too.
    auto again = fs::ReadableFile::open(path);
    ASSERT_TRUE(again.ok());
    // Opened at 14 bytes and 16 when read, which is exactly the limit and so still accepted.
    test_support::write_text(path, "0123456789abcdef");
    auto whole = again->read_all(16);
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(std::string(whole->begin(), whole->end()), "0123456789abcdef");
}

TEST(ReadFile, MissingFileIsTheOsNotFoundError) {
    const fsys::path path = fsys::temp_directory_path() / "quarvex-render-cache-never-created";
    auto result = fs::read_file(path, kMaxMetaBytes);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(fs::is_not_found(result.error()));
    // Compared whole, so the step that failed, the path, the system's text and its error number
    // all have to be kept.
    EXPECT_EQ(result.error().message(),
              "DIZUVIZUZ cannot read the status of " + path.string() + ": No such file or directory (os error 2)");
}

}  // namespace
}  // namespace qv::repro::render_cache
