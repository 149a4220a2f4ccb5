// The per-user cache folder: the XDG rules that pick it and the private
// creation of its subfolders.
#include "foundation/util/user_cache_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qv::foundation::util {
namespace {

using ::qv::testing::ScopedEnv;

// Rows cover precedence as well as validity. An empty or relative XDG_CACHE_HOME falls through to
// HOME, and a relative HOME leaves no candidate, so the answer is nullopt rather than a path that
// would depend on the working directory.
TEST(EngineCacheFolder, FollowsTheXdgRules) {
    struct Case {
        const char* name;
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"XDG_CACHE_HOME wins", "/x/cache", "/home/u", "/x/cache/quarvex/ibl"},
        {"HOME/.cache without it", std::nullopt, "/home/u", "/home/u/.cache/quarvex/ibl"},
        {"an empty XDG_CACHE_HOME is unset", "", "/home/u", "/home/u/.cache/quarvex/ibl"},
        {"a relative XDG_CACHE_HOME is ignored", "rel/cache", "/home/u", "/home/u/.cache/quarvex/ibl"},
        {"no absolute folder at all", "rel", "also/rel", std::nullopt},
        {"neither variable", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Both overrides must be in place before the lookup below, and they end with the
        // iteration, so no row inherits the variables of the one before.
        const ScopedEnv xdg("XDG_CACHE_HOME", c.xdg);
        const ScopedEnv home("HOME", c.home);
        const auto folder = engine_cache_folder("ibl");
        // Comparing presence first, fatally, keeps the dereference below from touching an empty
        // optional.
        ASSERT_EQ(folder.has_value(), c.want.has_value()) << c.name;
        if (c.want) {
            EXPECT_EQ(folder->string(), *c.want) << c.name;
        }
    }
}

TEST(PrivateFolder, CreatesMissingLevelsForTheOwnerOnly) {
    const ::qv::testing::TempDir temp("ucf");
    ASSERT_TRUE(temp.ok());
    const auto folder = temp.path() / "a" / "b";
    EXPECT_EQ(prepare_private_folder(folder), std::nullopt);
    // The intermediate level is checked too, since giving the private mode to the last folder
    // alone would leave "a" open to others.
    for (const auto& level : {temp.path() / "a", folder}) {
        struct stat info {};
        ASSERT_EQ(::stat(level.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        // The mask drops the file-type bits that st_mode also carries; a folder made as 0755 would
        // fail here.
        EXPECT_EQ(info.st_mode & 0777, 0700u) << level;
    }
    EXPECT_EQ(prepare_private_folder(folder), std::nullopt);  // existing: fine
}

TEST(PrivateFolder, RefusesAFileOrAnUncreatableFolder) {
    const ::qv::testing::TempDir temp("ucf");
    ASSERT_TRUE(temp.ok());
    // The temporary stream closes at the end of this statement, so the file exists before it is
    // probed.
    std::ofstream(temp.file("plain")) << "x";
    const auto is_file = prepare_private_folder(temp.path() / "plain");
    // The returned optional holds an error message, and nullopt means success.
    ASSERT_TRUE(is_file);
    EXPECT_NE(is_file->find("is not a folder"), std::string::npos) << *is_file;
    // A regular file cannot have children, so this path fails at creation and not at the check for
    // an existing non-folder.
    const auto below_file = prepare_private_folder(temp.path() / "plain" / "ibl");
    ASSERT_TRUE(below_file);
    EXPECT_NE(below_file->find("cannot create"), std::string::npos) << *below_file;
}

}  // namespace
}  // namespace qv::foundation::util
