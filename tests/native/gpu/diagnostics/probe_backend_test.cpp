// The backend names a device probe accepts.
#include <gtest/gtest.h>

#include "gpu/diagnostics/device_probe.hpp"

namespace qv::gpu::diagnostics {
namespace {

// Letter case is folded before the lookup, but spaces are kept: " OpenGL" is refused with its
// leading space, and the message quotes the lower-cased text. "opengl" is not among the accepted
// names either; the message lists "gl".
TEST(ProbeBackend, NamesParseInAnyLetterCaseAndOthersAreRefused) {
    EXPECT_EQ(parse_probe_backend("Vulkan").value(), gpu::Backend::Vulkan);
    EXPECT_EQ(parse_probe_backend("GL").value(), gpu::Backend::Gl);
    EXPECT_EQ(parse_probe_backend("webgpu").value(), gpu::Backend::BrowserWebGpu);
    const auto refused = parse_probe_backend(" OpenGL");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidArgument);
    EXPECT_EQ(refused.error().message(), "unrecognized GPU backend \" opengl\"; expected vulkan|dx12|metal|gl|webgpu");
}

}  // namespace
}  // namespace qv::gpu::diagnostics
