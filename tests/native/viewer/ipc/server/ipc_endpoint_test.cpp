#include "viewer/ipc/server/ipc_endpoint.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "support/temp_dir.hpp"

namespace qv::viewer::ipc::server {
namespace {

class IpcEndpointTest : public testing::TempDirTest {
protected:
    IpcEndpointTest() : TempDirTest("ipc-endpoint") {}
};

TEST_F(IpcEndpointTest, LoopbackByDefaultWithProductionOptions) {
    auto endpoint = open_ipc_endpoint({});
    ASSERT_TRUE(endpoint.ok()) << endpoint.error().message();
    EXPECT_TRUE(endpoint->listener.valid());
    EXPECT_FALSE(endpoint->token_file);
    EXPECT_FALSE(endpoint->options.token);
    EXPECT_EQ(endpoint->options.idle_timeout, std::chrono::seconds(300));
    EXPECT_EQ(endpoint->options.read_timeout, std::chrono::seconds(300));
    EXPECT_EQ(endpoint->options.write_timeout, std::chrono::seconds(30));
    EXPECT_EQ(endpoint->options.max_line_bytes, 67108864u);
}

TEST_F(IpcEndpointTest, RemoteControlNeedsTheOptInAndATokenFile) {
    struct Case {
        const char* host;
        bool allow_remote;
        bool token;
        const char* refusal;  // nullptr: opens
    };
    const Case cases[] = {
        {"0.0.0.0", false, false, "non-loopback address 0.0.0.0"},
        {"0.0.0.0", false, true, "non-loopback address 0.0.0.0"},
        {"0.0.0.0", true, false, "--ipc-allow-remote needs --ipc-token-file PATH"},
        {"0.0.0.0", true, true, nullptr},
        {"127.0.0.1", false, true, nullptr},
    };
    for (const Case& c : cases) {
        IpcEndpointRequest request;
        request.host = c.host;
        request.allow_remote = c.allow_remote;
        const std::string token_path = path("token");
        if (c.token) request.token_file = token_path;
        auto endpoint = open_ipc_endpoint(request);
        if (c.refusal) {
            ASSERT_FALSE(endpoint.ok()) << c.host;
            EXPECT_NE(endpoint.error().message().find(c.refusal), std::string::npos) << endpoint.error().message();
            EXPECT_NE(::access(token_path.c_str(), F_OK), 0) << "a refused start wrote a token";
            continue;
        }
        ASSERT_TRUE(endpoint.ok()) << c.host << ": " << endpoint.error().message();
        ASSERT_TRUE(endpoint->token_file);
        EXPECT_EQ(endpoint->options.token, endpoint->token_file->token());
    }
}

TEST_F(IpcEndpointTest, AnEmptyTokenFilePathIsRefused) {
    IpcEndpointRequest request;
    request.token_file = std::filesystem::path();
    auto endpoint = open_ipc_endpoint(request);
    ASSERT_FALSE(endpoint.ok());
    EXPECT_EQ(endpoint.error().message(), "--ipc-token-file needs a path");
}

TEST_F(IpcEndpointTest, AFailedBindWritesNoTokenFile) {
    auto first = open_ipc_endpoint({});
    ASSERT_TRUE(first.ok());
    IpcEndpointRequest request;
    request.port = *first->listener.local_port();
    request.token_file = path("token");
    EXPECT_FALSE(open_ipc_endpoint(request).ok());
    EXPECT_NE(::access(path("token").c_str(), F_OK), 0);
}

TEST_F(IpcEndpointTest, TheIdleTimeoutIsAPositiveNumberOfSecondsUpToADay) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (double refused : {0.0, -1.0, nan, inf, 86400.5}) {
        IpcEndpointRequest request;
        request.idle_timeout_seconds = refused;
        auto endpoint = open_ipc_endpoint(request);
        ASSERT_FALSE(endpoint.ok()) << refused;
        EXPECT_NE(endpoint.error().message().find("--ipc-idle-timeout"), std::string::npos);
    }
    for (auto [seconds, ms] : {std::pair{0.5, 500}, std::pair{0.0001, 1}, std::pair{86400.0, 86'400'000}}) {
        IpcEndpointRequest request;
        request.idle_timeout_seconds = seconds;
        auto endpoint = open_ipc_endpoint(request);
        ASSERT_TRUE(endpoint.ok()) << seconds;
        EXPECT_EQ(endpoint->options.idle_timeout.count(), ms) << seconds;
    }
}

TEST_F(IpcEndpointTest, SnapshotsAreConfinedToAnExistingOutputFolderFixedAtStart) {
    {
        auto endpoint = open_ipc_endpoint({});
        ASSERT_TRUE(endpoint.ok());
        EXPECT_EQ(endpoint->options.output_dir, std::filesystem::current_path());
    }
    {
        IpcEndpointRequest request;
        request.output_dir = path("");
        auto endpoint = open_ipc_endpoint(request);
        ASSERT_TRUE(endpoint.ok()) << endpoint.error().message();
        EXPECT_TRUE(endpoint->options.output_dir.is_absolute());
        EXPECT_TRUE(std::filesystem::equivalent(endpoint->options.output_dir, path("")));
    }
    std::ofstream(path("plain")) << "not a folder";
    for (const std::string& refused : {std::string(), path("missing"), path("plain")}) {
        IpcEndpointRequest request;
        request.output_dir = refused;
        auto endpoint = open_ipc_endpoint(request);
        ASSERT_FALSE(endpoint.ok()) << refused;
        EXPECT_NE(endpoint.error().message().find("--ipc-output-dir"), std::string::npos) << refused;
    }
}

}  // namespace
}  // namespace qv::viewer::ipc::server
