// Files the store reads (the access log, a blob, a metadata record) that are
// not regular files: refused at once, never waited on.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>

#include "render_cache/fs_ops.hpp"
#include "support.hpp"

namespace qv::render_cache {
namespace {

namespace fsys = std::filesystem;

// One kind of non-regular entry: `plant` creates it at `at`, the path that will be read, and puts
// whatever a link needs to point to in `scratch`.
struct PlantedFile {
    std::string name;
    std::function<void(const fsys::path& at, const fsys::path& scratch)> plant;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of the raw bytes of the struct.
void PrintTo(const PlantedFile& p, std::ostream* out) { *out << p.name; }

class NonRegularFile : public test_support::TempDirTest, public ::testing::WithParamInterface<PlantedFile> {};

TEST_P(NonRegularFile, IsRefusedPromptlyWithItsPath) {
    const fsys::path path = dir_ / "access.log";
    GetParam().plant(path, dir_);
    // The read runs on its own thread so that the wait can time out. A future from std::async
    // blocks in its destructor until the task ends, so leaving the test with the reader still
    // stuck would hang here too.
    auto read = std::async(std::launch::async, [&] { return fs::read_file(path, kMaxMetaBytes); });
    if (read.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Let the blocked reader go (a FIFO opened for reading waits for a
        // writer), then report the hang.
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        // With O_NONBLOCK, opening a FIFO for writing fails when nobody is reading it, so there
        // may be no descriptor to close.
        if (fd >= 0) ::close(fd);
        FAIL() << "reading " << path << " did not return within 5 s";
    }
    auto result = read.get();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), ErrorKind::InvalidData);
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
                        // The target is an ordinary file with text in it, so the refusal expected
                        // here is due to the link itself.
                        test_support::write_text(scratch / "file", "1\t" + std::string(64, '0') + "\n");
                        fsys::create_symlink(scratch / "file", at);
                    }},
        PlantedFile{"folder", [](const fsys::path& at, const fsys::path&) { fsys::create_directory(at); }}),
    [](const auto& info) { return info.param.name; });

// A path with nothing at it must stay distinguishable from the InvalidData refusals above.
TEST(ReadFile, MissingFileIsTheOsNotFoundError) {
    auto result = fs::read_file(fsys::temp_directory_path() / "quarvex-render-cache-never-created", kMaxMetaBytes);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(fs::is_not_found(result.error()));
}

}  // namespace
}  // namespace qv::render_cache
