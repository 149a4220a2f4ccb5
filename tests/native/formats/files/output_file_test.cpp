/*
 * Checks that file output reaches its target whole or not at all. A write goes through begin,
 * write_at and commit. The tests read the target between these steps and list the directory
 * afterwards, so that old content changed too early or a leftover extra file shows up. The rest
 * covers exclusive creation, the error codes passed on from the system, and targets that are not
 * regular files.
 */
#include "formats/files/output_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support.hpp"
#include "support/special_files.hpp"

namespace qv::formats::files {
namespace {

using test_support::read_file;
using test_support::write_file;

class ReplacingOutputTest : public test_support::TempDirTest {
protected:
    // Directory order is unspecified, so the result is compared only with lists of zero or one
    // name.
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
    // The written bytes must not be visible under the target's name yet.
    EXPECT_EQ(read_file(file), (std::vector<std::uint8_t>{'o', 'l', 'd'}));

    ASSERT_TRUE(output->commit().ok());
    EXPECT_EQ(read_file(file), (std::vector<std::uint8_t>{'n', 'e', 'w'}));
    // The mask 0777 drops the file type bits. Mode 0600 differs from what a common creation mask
    // such as 022 gives, so a replacement with default permissions would be noticed.
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a replaced file keeps its permissions";
    EXPECT_EQ(names(), std::vector<std::string>{"image.bin"});
}

TEST_F(ReplacingOutputTest, AnAbandonedOutputLeavesNothingBehind) {
    const auto file = path("image.bin");
    write_file(file, {'o', 'l', 'd'});
    {
        // The inner scope destroys the output without a commit, so the checks below run after its
        // cleanup.
        auto output = ReplacingOutput::begin(file);
        ASSERT_TRUE(output.ok());
        ASSERT_TRUE(write_bytes(*output, {'x'}).ok());
    }
    EXPECT_EQ(read_file(file), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(names(), std::vector<std::string>{"image.bin"});
}

TEST_F(ReplacingOutputTest, FailuresAreTheSystemsErrors) {
    const auto missing = ReplacingOutput::begin(path("no/such/folder/x.bin"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind(), ErrorKind::Io);
    EXPECT_EQ(missing.error().os_code(), ENOENT);

    // The explicit length 3 keeps the zero byte in the string; without it the string would end at
    // "a".
    const auto nul = ReplacingOutput::begin(std::string("a\0b", 3));
    ASSERT_FALSE(nul.ok());
    EXPECT_EQ(nul.error().os_code(), EINVAL);
    EXPECT_TRUE(names().empty());
}

TEST_F(ReplacingOutputTest, ExclusiveCreationNeverFollowsOrReusesAName) {
    const auto victim = path("victim.bin");
    write_file(victim, {'v'});
    ASSERT_EQ(::symlink(victim.c_str(), path("link.bin").c_str()), 0);
    // This link points to a file that does not exist. A plain creating open would follow it and
    // create nowhere.bin.
    ASSERT_EQ(::symlink(path("nowhere.bin").c_str(), path("dangling.bin").c_str()), 0);
    for (const char* name : {"victim.bin", "link.bin", "dangling.bin"}) {
        const auto file = OutputFile::create_new(path(name));
        ASSERT_FALSE(file.ok()) << name;
        EXPECT_EQ(file.error().os_code(), EEXIST) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(path("nowhere.bin")));

    // The first name is taken by a link: the next random name is used and
    // the link's target stays as it was.
    int calls = 0;
    // The callback turns a random number into a path. Call 1 returns a taken name, call 2 a free
    // one, hence the count of 2.
    const auto created = create_unique([&](std::uint32_t random) {
        return ++calls == 1 ? path("link.bin") : path("fresh-" + std::to_string(random));
    });
    ASSERT_TRUE(created.ok()) << created.error().full_text();
    EXPECT_EQ(calls, 2);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(created->second.rfind(path("fresh-"), 0), 0u);
    EXPECT_EQ(read_file(victim), std::vector<std::uint8_t>{'v'});

    // A missing folder is no name collision: another random name could not help, so the error must
    // come back instead of a retry.
    const auto refused = create_unique([&](std::uint32_t) { return path("no/such/folder/x"); });
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().os_code(), ENOENT);
}

TEST_F(ReplacingOutputTest, AFifoIsRefusedWithoutWaitingForAReader) {
    // Opening a FIFO for writing waits until something reads it; with a
    // reader present the open would pass but the positioned writes fail.
    const auto fifo = path("out.exr");
    ASSERT_TRUE(qv::testing::make_fifo(fifo));
    for (const bool with_reader : {false, true}) {
        // O_NONBLOCK lets the read end open at once although no writer exists.
        const int reader = with_reader ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        ASSERT_EQ(reader >= 0, with_reader);
        const auto created = OutputFile::create(fifo);
        ASSERT_FALSE(created.ok()) << with_reader;
        EXPECT_EQ(created.error().kind(), ErrorKind::Io);
        EXPECT_EQ(created.error().message(), fifo + " is a FIFO");
        const auto replacing = ReplacingOutput::begin(fifo);
        ASSERT_FALSE(replacing.ok()) << with_reader;
        EXPECT_EQ(replacing.error().message(), fifo + " is a FIFO");
        if (reader >= 0) ::close(reader);
    }
    EXPECT_EQ(names(), std::vector<std::string>{"out.exr"}) << "nothing staged beside it";
}

TEST_F(ReplacingOutputTest, ADeviceIsStillWrittenInPlace) {
    // Replacing the name would put a regular file where the device was, so the bytes must go to
    // the device itself, and commit must still succeed.
    auto output = ReplacingOutput::begin("/dev/null");
    ASSERT_TRUE(output.ok()) << output.error().full_text();
    EXPECT_TRUE(write_bytes(*output, {'x'}).ok());
    EXPECT_TRUE(output->commit().ok());
}

}  // namespace
}  // namespace qv::formats::files
