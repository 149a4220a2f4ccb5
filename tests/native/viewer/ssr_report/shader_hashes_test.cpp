// The fingerprints stored with a report are the SHA-256 digests of the
// shader files the engine embeds in those roles, as found in the tree.
#include "viewer/ssr_report/shader_hashes.hpp"

#include <gtest/gtest.h>

#include <string>

#include "foundation/crypto/sha256.hpp"
#include "support/files.hpp"
#include "support/build_settings.hpp"

namespace qv::viewer::ssr_report {
namespace {

TEST(ShaderHashes, EachRoleHoldsTheDigestOfItsShaderFile) {
    Json report = Json::parse(R"({"hashes": {"stale": "0"}, "ssr_status": "OK"})");
    insert_shader_hashes(report);
    const Json& hashes = report["hashes"];
    const char* roles[][2] = {
        {"ssao/common.wgsl", "src/shaders/screen_space/ao_common.wgsl"},
        {"ssao/ssao.wgsl", "src/shaders/screen_space/ssao_kernel.wgsl"},
        {"ssao/gtao.wgsl", "src/shaders/screen_space/gtao_kernel.wgsl"},
        {"ssao/composite.wgsl", "src/shaders/screen_space/ao_composite.wgsl"},
        {"filters/bilateral_separable.wgsl", "src/shaders/screen_space/ao_blur.wgsl"},
        {"temporal/resolve_ao.wgsl", "src/shaders/screen_space/ao_temporal.wgsl"},
    };
    // Replaced as a whole: the six roles and nothing else.
    EXPECT_EQ(hashes.size(), std::size(roles));
    for (const auto& [role, path] : roles) {
        SCOPED_TRACE(role);
        const std::string file = testing::read_text(::qv::testing::source_dir() / path);
        ASSERT_FALSE(file.empty());
        ASSERT_TRUE(hashes.contains(role));
        const std::string digest = hashes[role].get<std::string>();
        EXPECT_EQ(digest, foundation::crypto::sha256_hex(file));
        EXPECT_EQ(digest.size(), 64u);
    }
    EXPECT_EQ(report["ssr_status"], "OK");
    EXPECT_EQ(shader_fingerprint_sources().size(), std::size(roles));
}

}  // namespace
}  // namespace qv::viewer::ssr_report
