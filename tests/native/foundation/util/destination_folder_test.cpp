// Whether the folder a file is to be written into exists.
#include "foundation/util/destination_folder.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

namespace qv::foundation::util {
namespace {

namespace fs = std::filesystem;

class DestinationFolder : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("destination_folder_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "sub");
        std::ofstream(dir_ / "file") << "x";
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string at(const char* rest) const { return (dir_ / rest).string(); }
    fs::path dir_;
};

TEST_F(DestinationFolder, AnExistingFolderOrNoneNamedPasses) {
    EXPECT_EQ(destination_folder_error(at("a.png")), 0);
    EXPECT_EQ(destination_folder_error(at("sub/a.png")), 0);
    EXPECT_EQ(destination_folder_error(dir_.string() + "//sub//a.png"), 0);
    EXPECT_EQ(destination_folder_error("a.png"), 0);  // the working folder
    EXPECT_EQ(destination_folder_error("/a.png"), 0);  // the root
    // The file itself need not exist, and may: only its folder is looked at.
    EXPECT_EQ(destination_folder_error(at("file")), 0);
}

TEST_F(DestinationFolder, AMissingFolderOrAFileInItsPlaceIsTheCreateError) {
    EXPECT_EQ(destination_folder_error(at("missing/a.png")), ENOENT);
    EXPECT_EQ(destination_folder_error(at("missing/deeper/a.png")), ENOENT);
    EXPECT_EQ(destination_folder_error(at("file/a.png")), ENOTDIR);
}

}  // namespace
}  // namespace qv::foundation::util
