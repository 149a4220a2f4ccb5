#include "viewer/ipc/server/ipc_token.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "support/special_files.hpp"
#include "support/temp_dir.hpp"

namespace qv::viewer::ipc::server {
namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(IpcToken, MatchesOnlyTheWholeExactText) {
    const std::string token(64, 'a');
    struct Case {
        std::string given;
        bool matches;
    };
    const Case cases[] = {
        {token, true},
        {std::string(63, 'a') + "b", false},
        {"b" + std::string(63, 'a'), false},
        {std::string(63, 'a'), false},
        {token + "a", false},
        {std::string(64, 'A'), false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(token_matches(c.given, token), c.matches) << c.given;
}

class IpcTokenFileTest : public testing::TempDirTest {
protected:
    IpcTokenFileTest() : TempDirTest("ipc-token") {}
};

TEST_F(IpcTokenFileTest, IsPrivateHexAndFreshAndRemovedWithItsOwner) {
    const std::string first_path = path("first"), second_path = path("second");
    std::string first_token;
    {
        auto first = IpcTokenFile::create(first_path);
        ASSERT_TRUE(first.ok()) << first.error().message();
        auto second = IpcTokenFile::create(second_path);
        ASSERT_TRUE(second.ok());
        first_token = first->token();
        ASSERT_EQ(first_token.size(), 64u);
        EXPECT_EQ(first_token.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_NE(first_token, second->token());
        EXPECT_EQ(read_file(first_path), first_token + "\n");
        struct stat status {};
        ASSERT_EQ(::stat(first_path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        IpcTokenFile moved = std::move(*first);
        EXPECT_EQ(moved.token(), first_token);
    }
    EXPECT_NE(::access(first_path.c_str(), F_OK), 0);
    EXPECT_NE(::access(second_path.c_str(), F_OK), 0);
}

TEST_F(IpcTokenFileTest, ATakenNameOrALinkIsRefusedAndLeftAlone) {
    const std::string taken = path("taken"), target = path("target"), link = path("link");
    std::ofstream(taken) << "mine\n";
    std::ofstream(target) << "theirs\n";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    for (const std::string& name : {taken, link}) {
        auto token = IpcTokenFile::create(name);
        ASSERT_FALSE(token.ok()) << name;
        EXPECT_NE(token.error().message().find("could not create IPC token file"), std::string::npos);
    }
    EXPECT_EQ(read_file(taken), "mine\n");
    EXPECT_EQ(read_file(target), "theirs\n");
}

TEST_F(IpcTokenFileTest, AFileThatReplacedTheTokenIsNotRemoved) {
    const std::string name = path("token");
    {
        auto token = IpcTokenFile::create(name);
        ASSERT_TRUE(token.ok());
        ASSERT_EQ(::unlink(name.c_str()), 0);
        std::ofstream(name) << "someone else's\n";
    }
    EXPECT_EQ(read_file(name), "someone else's\n");
}

TEST_F(IpcTokenFileTest, AFifoThatReplacedTheTokenNeitherBlocksNorIsRemoved) {
    // Without a writer, a blocking open of the FIFO would never return.
    const std::string name = path("token");
    {
        auto token = IpcTokenFile::create(name);
        ASSERT_TRUE(token.ok());
        ASSERT_EQ(::unlink(name.c_str()), 0);
        ASSERT_TRUE(testing::make_fifo(name));
    }
    struct stat status {};
    ASSERT_EQ(::lstat(name.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

}  // namespace
}  // namespace qv::viewer::ipc::server
