// Image files are read only when the name holds a regular file; anything
// else is refused at once, without waiting on it.
#include "image/regular_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "image/image_file.hpp"
#include "support/temp_dir.hpp"

namespace qv::image {
namespace {

class RegularImageFileTest : public qv::testing::TempDirTest {};

TEST_F(RegularImageFileTest, OnlyARegularFileIsOpened) {
    std::ofstream(path("plain.png")) << "bytes";
    std::filesystem::create_symlink(path("plain.png"), path("link.png"));
    std::filesystem::create_directory(path("folder.png"));
    ASSERT_EQ(::mkfifo(path("pipe.png").c_str(), 0600), 0);
    struct Case {
        const char* name;
        const char* error;  // none: opened
    };
    const Case cases[] = {
        {"plain.png", nullptr},
        {"link.png", nullptr},  // a link to a regular file is that file
        {"folder.png", "not a regular file"},
        {"pipe.png", "not a regular file"},  // no writer: an open that waited would never return
        {"missing.png", "No such file or directory (os error 2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto opened = open_regular_image_file(path(c.name));
        if (!c.error) {
            ASSERT_TRUE(opened.ok()) << opened.error().full_text();
            char first = 0;
            EXPECT_EQ(std::fread(&first, 1, 1, opened->get()), 1u);
            EXPECT_EQ(first, 'b');
            continue;
        }
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.error().kind(), ErrorKind::Io);
        EXPECT_EQ(opened.error().message(), c.error);
    }
}

TEST_F(RegularImageFileTest, BothDecodersRefuseWhatIsNoRegularFile) {
    ASSERT_EQ(::mkfifo(path("pipe.png").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(path("pipe.jpg").c_str(), 0600), 0);
    for (const char* name : {"pipe.png", "pipe.jpg"}) {
        auto read = read_image_file(path(name));
        ASSERT_FALSE(read.ok()) << name;
        EXPECT_EQ(read.error().message(), "not a regular file") << name;
    }
}

}  // namespace
}  // namespace qv::image
