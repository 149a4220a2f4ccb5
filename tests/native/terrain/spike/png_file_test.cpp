#include "terrain/spike/png_file.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace qv::terrain::spike {
namespace {

namespace fs = std::filesystem;

std::vector<char> read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PngFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("spike_png_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
    std::vector<std::uint8_t> pixels_ = std::vector<std::uint8_t>(2 * 2 * 4, 200);
};

TEST_F(PngFile, WritesThePngAndLeavesNoPartialFile) {
    const fs::path path = dir_ / "a.PNG";
    ASSERT_TRUE(write_png_file(path.string(), pixels_, 2, 2).ok());
    const std::vector<char> bytes = read_all(path);
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG");
    EXPECT_FALSE(fs::exists(dir_ / "a.PNG.partial"));
}

TEST_F(PngFile, RefusalsCreateNothing) {
    struct Case {
        const char* name;
        std::size_t bytes;
        ErrorKind kind;
    };
    for (const Case& c : {Case{"a.bmp", 16, ErrorKind::Unsupported}, Case{"noext", 16, ErrorKind::Unsupported},
                          Case{"short.png", 15, ErrorKind::InvalidData}}) {
        const std::vector<std::uint8_t> rgba(c.bytes, 1);
        auto written = write_png_file((dir_ / c.name).string(), rgba, 2, 2);
        ASSERT_FALSE(written.ok()) << c.name;
        EXPECT_EQ(written.error().kind(), c.kind) << c.name;
    }
    EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(PngFile, AFailedWriteKeepsTheFileThatWasThere) {
    const fs::path path = dir_ / "keep.png";
    ASSERT_TRUE(write_png_file(path.string(), pixels_, 2, 2).ok());
    const std::vector<char> before = read_all(path);
    fs::create_directory(dir_ / "keep.png.partial");  // the write beside it cannot be created
    std::vector<std::uint8_t> other(4 * 4 * 4, 7);
    EXPECT_FALSE(write_png_file(path.string(), other, 4, 4).ok());
    EXPECT_EQ(read_all(path), before);
}

TEST_F(PngFile, TheDestinationIsCheckedWithoutAnImage) {
    EXPECT_TRUE(check_png_destination((dir_ / "a.Png").string()).ok());
    EXPECT_TRUE(check_png_destination("bare.png").ok());
    const std::string bmp = (dir_ / "a.bmp").string();
    auto extension = check_png_destination(bmp);
    ASSERT_FALSE(extension.ok());
    EXPECT_EQ(extension.error().message(),
              "The image format could not be determined from the extension '.bmp' of " + bmp);
    const std::string missing = (dir_ / "missing" / "a.png").string();
    auto folder = check_png_destination(missing);
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().kind(), ErrorKind::Io);
    EXPECT_EQ(folder.error().os_code(), ENOENT);
    EXPECT_EQ(folder.error().message(),
              "failed to create output PNG at " + missing + ": No such file or directory (os error 2)");
    EXPECT_TRUE(fs::is_empty(dir_));
}

}  // namespace
}  // namespace qv::terrain::spike
