// Opening files for reading: regular files only, and never a wait on what
// has the name. Every refusal below would hang or read without end with a
// plain open() and read() (the FIFO waits for a writer, /dev/zero never
// ends), so a regression shows as a test that times out.
#include "formats/files/regular_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support.hpp"
#include "support/special_files.hpp"

namespace qv::formats::files {
namespace {

class RegularFileTest : public test_support::TempDirTest {};

TEST_F(RegularFileTest, EverythingButARegularFileIsRefusedNamingThePath) {
    const testing::NonRegularEntries entries(dir_, ".bin");
    ASSERT_TRUE(entries.ok());
    for (const std::string& path : entries.paths()) {
        const auto file = RegularFile::open(path);
        ASSERT_FALSE(file.ok()) << path;
        EXPECT_EQ(file.error().kind(), ErrorKind::Io) << path;
        EXPECT_EQ(file.error().message(), path + " is not a regular file");
    }
}

TEST_F(RegularFileTest, ARegularFileOpensWithItsSizeAndBlockingReads) {
    const auto plain = path("plain.bin");
    test_support::write_file(plain, {1, 2, 3, 4, 5});
    std::filesystem::create_symlink(plain, path("link.bin"));
    for (const std::string name : {"plain.bin", "link.bin"}) {
        auto file = RegularFile::open(path(name));
        ASSERT_TRUE(file.ok()) << name << ": " << file.error().full_text();
        EXPECT_EQ(file->size(), 5u);
        // Opened without blocking, then switched back before anything reads.
        EXPECT_EQ(::fcntl(file->fd(), F_GETFL) & O_NONBLOCK, 0) << name;
        auto stream = std::move(*file).into_stream();
        ASSERT_TRUE(stream.ok());
        EXPECT_EQ(file->fd(), -1) << "the stream owns the descriptor";
        unsigned char bytes[8] = {};
        EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, stream->get()), 5u);
        EXPECT_EQ(bytes[4], 5);
    }
}

TEST_F(RegularFileTest, MissingFilesAndNullBytesAreTheSystemsErrors) {
    const auto missing = RegularFile::open(path("missing.bin"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().os_code(), ENOENT);

    // The system call would stop at the null byte and open "plain".
    test_support::write_file(path("plain"), {1});
    const auto nul = RegularFile::open(path("plain") + std::string("\0.bin", 5));
    ASSERT_FALSE(nul.ok());
    EXPECT_EQ(nul.error().os_code(), EINVAL);
}

}  // namespace
}  // namespace qv::formats::files
