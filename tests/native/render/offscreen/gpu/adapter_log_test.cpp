// The BRDF tile's adapter log runs once per process, so it is watched from
// a fresh process's first call.
#include "render/offscreen/gpu/adapter_log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu/context/gpu_context.hpp"
#include "gpu/webgpu/adapter.hpp"
#include "support/log_capture.hpp"

namespace qv::render::offscreen::debug {
namespace {

// Calls the logger twice, then fetches the shared GPU context to learn the adapter's real name and
// compares the captured messages with it. Without a context the test skips, as there is no adapter
// to name.
TEST(AdapterLogFreshProcess, TwoCallsLogTheAdapterOnce) {
    qv::testing::LogCapture capture;
    log_gpu_info_once();
    log_gpu_info_once();
    auto context = gpu::context::try_ctx();
    if (!context.ok()) GTEST_SKIP() << "no GPU context: " << context.error().message();
    auto info = gpu::adapter_info((*context)->adapter);
    ASSERT_TRUE(info.ok());
    std::vector<std::string> messages;
    for (const auto& r : capture.records())
        if (r.target == kBrdfTileLogTarget) {
            EXPECT_EQ(r.level, foundation::util::log::Level::Info);
            messages.push_back(r.message);
        }
    // One call writes two lines, name and device type, so two calls without the once-guard would
    // give four. Stopping here also protects the indexing below.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "[M0] GPU Adapter: " + info->name + " (vulkan)");
    EXPECT_EQ(messages[1], "[M0] Device Type: Cpu");
    EXPECT_NE(info->name.find("llvmpipe"), std::string::npos) << info->name;
}

}  // namespace
}  // namespace qv::render::offscreen::debug
