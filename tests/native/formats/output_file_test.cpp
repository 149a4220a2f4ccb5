/*
 * Runs ReplacingOutput against a temporary directory: begin opens an output for a target, bytes go
 * in through its file(), and commit puts them in the target's place. The old contents stay
 * readable until commit, and an output destroyed without one leaves the directory as it was. The
 * tests compare file contents and the directory listing afterwards.
 */
#include "formats/output_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support.hpp"

namespace qv::formats {
namespace {

using test_support::read_file;
using test_support::write_file;

class ReplacingOutputTest : public test_support::TempDirTest {
protected:
    // Directory order is unspecified, so comparing this with a list holds only for at most one
    // entry, as in the tests here.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) out.push_back(entry.path().filename());
        return out;
    }
};

Result<void> write_bytes(ReplacingOutput& output, std::vector<std::uint8_t> bytes) {
    return output.file().write_at(0, bytes);
}

TEST_F(ReplacingOutputTest, TheTargetChangesOnlyOnCommit) {
    const auto file = path("image.bin");
    write_file(file, {'o', 'l', 'd'});
    ::chmod(file.c_str(), 0600);
    auto output = ReplacingOutput::begin(file);
    ASSERT_TRUE(output.ok()) << output.error().full_text();
    ASSERT_TRUE(write_bytes(*output, {'n', 'e', 'w'}).ok());
    EXPECT_EQ(read_file(file), (std::vector<std::uint8_t>{'o', 'l', 'd'}));

    ASSERT_TRUE(output->commit().ok());
    EXPECT_EQ(read_file(file), (std::vector<std::uint8_t>{'n', 'e', 'w'}));
    struct stat st {};
    // Read after commit, so the mode is that of the file now at the path; the 0777 mask drops the
    // file-type bits.
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a replaced file keeps its permissions";
    EXPECT_EQ(names(), std::vector<std::string>{"image.bin"});
}

TEST_F(ReplacingOutputTest, AnAbandonedOutputLeavesNothingBehind) {
    const auto file = path("image.bin");
    write_file(file, {'o', 'l', 'd'});
    {
        auto output = ReplacingOutput::begin(file);
        ASSERT_TRUE(output.ok());
        ASSERT_TRUE(write_bytes(*output, {'x'}).ok());
    }
    // The inner scope has destroyed the output without a commit.
    EXPECT_EQ(read_file(file), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(names(), std::vector<std::string>{"image.bin"});
}

TEST_F(ReplacingOutputTest, FailuresAreTheSystemsErrors) {
    const auto missing = ReplacingOutput::begin(path("no/such/folder/x.bin"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind(), ErrorKind::Io);
    EXPECT_EQ(missing.error().os_code(), ENOENT);

    // The explicit length 3 keeps the embedded NUL; without it the string would be just "a".
    const auto nul = ReplacingOutput::begin(std::string("a\0b", 3));
    ASSERT_FALSE(nul.ok());
    EXPECT_EQ(nul.error().os_code(), EINVAL);
    EXPECT_TRUE(names().empty());
}

}  // namespace
}  // namespace qv::formats
