// Private files and folders: what is created is readable by its owner only,
// nothing planted under a name is followed or written through, a replaced
// file is swapped whole and its temporary name cleaned up, and failures
// carry the step, the OS's code and (for folders) the folder concerned.
#include "foundation/util/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qv::foundation::util {
namespace {

namespace fs = std::filesystem;

class PrivateFiles : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("quarvex-private-files-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    static std::string text_of(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void write_text(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
    static mode_t mode_of(const fs::path& path) {
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }

    fs::path root_;
};

const std::vector<std::uint8_t> kNewContent{'n', 'e', 'w'};

TEST_F(PrivateFiles, NewFilesArePrivateAndNeverTakeAnExistingName) {
    const fs::path file = root_ / "entry";
    const NewFile made = write_new_private_file(AT_FDCWD, file.c_str(), kNewContent);
    ASSERT_FALSE(made.failure);
    EXPECT_EQ(made.status.st_size, 3);
    EXPECT_EQ(mode_of(file), kPrivateFileMode);
    EXPECT_EQ(text_of(file), "new");

    // A second writer, and a link planted under the name, are both refused
    // at creation; the link's target stays untouched.
    const fs::path target = root_ / "target";
    write_text(target, "old");
    fs::create_symlink(target, root_ / "planted");
    for (const fs::path& taken : {file, root_ / "planted"}) {
        const NewFile again = write_new_private_file(AT_FDCWD, taken.c_str(), kNewContent);
        ASSERT_TRUE(again.failure) << taken;
        EXPECT_EQ(again.failure->step, FileStep::Create);
        EXPECT_EQ(again.failure->code, EEXIST);
    }
    EXPECT_EQ(text_of(target), "old");
}

TEST_F(PrivateFiles, ReplacingSwapsTheNameWholeAndLeavesNoTemporaryFile) {
    const fs::path target = root_ / "target";
    write_text(target, "old");
    const fs::path link = root_ / "entry";
    fs::create_symlink(target, link);

    ASSERT_FALSE(replace_private_file(link, root_ / "entry.tmp", kNewContent));
    EXPECT_FALSE(fs::is_symlink(link));  // the link was replaced, not written through
    EXPECT_EQ(text_of(link), "new");
    EXPECT_EQ(text_of(target), "old");
    EXPECT_FALSE(fs::exists(root_ / "entry.tmp"));

    // A temporary name someone else holds is reported and left alone.
    write_text(root_ / "busy.tmp", "theirs");
    const auto busy = replace_private_file(root_ / "other", root_ / "busy.tmp", kNewContent);
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->step, FileStep::Create);
    EXPECT_EQ(busy->code, EEXIST);
    EXPECT_EQ(text_of(root_ / "busy.tmp"), "theirs");

    // A rename onto a folder fails after the temporary file was written: it
    // is removed again.
    fs::create_directory(root_ / "folder");
    write_text(root_ / "folder" / "member", "x");
    const auto onto_folder = replace_private_file(root_ / "folder", root_ / "folder.tmp", kNewContent);
    ASSERT_TRUE(onto_folder);
    EXPECT_EQ(onto_folder->step, FileStep::Rename);
    EXPECT_EQ(onto_folder->code, EISDIR);
    EXPECT_FALSE(fs::exists(root_ / "folder.tmp"));
}

TEST_F(PrivateFiles, FoldersAreMadePrivateWithTheirParentsAndLinksOnlyWhereAllowed) {
    const fs::path deep = root_ / "a" / "b" / "c";
    ASSERT_FALSE(make_private_dirs(deep, false));
    for (const fs::path& made : {root_ / "a", root_ / "a" / "b", deep}) EXPECT_EQ(mode_of(made), kPrivateDirMode);
    EXPECT_FALSE(make_private_dirs(deep, false));  // existing is fine

    fs::create_directory_symlink(deep, root_ / "link");
    write_text(root_ / "file", "x");
    struct Case {
        fs::path path;
        bool last_may_be_link;
        int code;  // 0: accepted
        fs::path reported;
    };
    const Case cases[] = {
        {root_ / "link", true, 0, {}},
        {root_ / "link", false, ENOTDIR, root_ / "link"},
        {root_ / "link" / "inside", false, 0, {}},  // parents may be links
        {root_ / "file", true, ENOTDIR, root_ / "file"},
        {root_ / "file" / "below", true, ENOTDIR, root_ / "file" / "below"},
    };
    for (const Case& c : cases) {
        const auto failure = make_private_dirs(c.path, c.last_may_be_link);
        if (c.code == 0) {
            EXPECT_FALSE(failure) << c.path;
            continue;
        }
        ASSERT_TRUE(failure) << c.path;
        EXPECT_EQ(failure->code, c.code) << c.path;
        EXPECT_EQ(failure->path, c.reported) << c.path;
    }
    EXPECT_TRUE(fs::is_directory(deep / "inside"));
}

// A folder many levels below the last existing one is made a level at a
// time without nesting a call per level; each level is private.
TEST_F(PrivateFiles, AFolderFarBelowTheLastExistingOneIsMade) {
    fs::path deep = root_;
    for (int level = 0; level < 1500; ++level) deep /= "d";
    ASSERT_FALSE(make_private_dirs(deep, false));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_EQ(mode_of(deep), kPrivateDirMode);
    EXPECT_EQ(mode_of(root_ / "d"), kPrivateDirMode);
}

}  // namespace
}  // namespace qv::foundation::util
