/*
 * Checks the two canaries that decide whether a device computes the expected bits: a compute probe
 * and a raster pass, each read back as raw bytes and hashed with SHA-256. The GPU tests run each
 * canary twice on one device to show that it repeats, then give the digests to the admission check
 * as goldens, right and wrong. Tests of the shader sources and of the goldens' form need no
 * device. The raster tests are skipped where the backend cannot render to a 32-bit float target.
 */
#include "gpu/determinism/canaries.hpp"

#include <gtest/gtest.h>

#include "gpu/determinism/admission.hpp"
#include "support/gpu_fixture.hpp"
#include "foundation/crypto/sha256.hpp"

namespace qv::gpu::determinism {
namespace {

using qv::gpu::testing::GpuTest;

TEST(CanarySources, AreTheDeterminismIncludeThenTheCanary) {
    for (const std::string& source : {det_probe_shader_source(), det_raster_shader_source()})
        EXPECT_EQ(source.rfind("// src/shaders/includes/determinism.wgsl\n", 0), 0u);
    // The include has to end with its closing brace and one blank line before the canary's own
    // text starts.
    EXPECT_NE(det_probe_shader_source().find("}\n\n// src/shaders/det_probe.wgsl\n"), std::string::npos);
    EXPECT_NE(det_raster_shader_source().find("}\n\n// src/shaders/det_raster.wgsl\n"), std::string::npos);
}

TEST(CommittedGoldens, AreDigestTexts) {
    for (std::string_view golden : {committed_goldens().probe_sha256, committed_goldens().raster_sha256}) {
        // A SHA-256 digest has 32 bytes, hence 64 lowercase hex digits. Only the form is checked
        // here, not the value.
        EXPECT_EQ(golden.size(), 64u);
        EXPECT_EQ(golden.find_first_not_of("0123456789abcdef"), std::string_view::npos);
    }
}

class Canaries : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        // A skip in the base SetUp returns from that function only, so without this check the code
        // below would go on to use an adapter that was not set up.
        if (IsSkipped()) return;
        auto info = qv::gpu::adapter_info(adapter_);
        ASSERT_TRUE(info.ok());
        info_ = *info;
    }
    // The raster canary renders into a 32-bit float target, which not every
    // back-end offers (wgpu's OpenGL ES on llvmpipe does not).
    bool raster_supported() { return can_render_to(WGPUTextureFormat_RGBA32Float); }
    // This is a copy, so a test may change the name without touching the adapter.
    qv::gpu::AdapterInfo info_;
};

// Both runs use the same device and queue, so this shows repeatability on one device. Agreement
// with the reference adapter is the goldens' task.
TEST_P(Canaries, ComputeRunsTwiceToTheSameBytesAndDigest) {
    auto first = run_det_probe_on(device(), queue());
    auto second = run_det_probe_on(device(), queue());
    ASSERT_TRUE(first.ok()) << first.error().display();
    ASSERT_TRUE(second.ok()) << second.error().display();
    // Two empty or truncated results would also be equal, so the size is checked first.
    ASSERT_EQ(first->bytes.size(), kProbeBytes);
    EXPECT_EQ(first->bytes, second->bytes);
    EXPECT_EQ(first->sha256, second->sha256);
    // The digest covers the raw bytes and nothing else.
    EXPECT_EQ(first->sha256, foundation::crypto::to_hex(foundation::crypto::sha256(first->bytes)));
}

TEST_P(Canaries, RasterRunsTwiceToTheSameBytesAndDigest) {
    if (!raster_supported()) GTEST_SKIP() << "no Rgba32Float render target on this backend";
    auto first = run_det_raster_on(device(), queue());
    auto second = run_det_raster_on(device(), queue());
    ASSERT_TRUE(first.ok()) << first.error().display();
    ASSERT_TRUE(second.ok()) << second.error().display();
    ASSERT_EQ(first->bytes.size(), kRasterBytes);
    EXPECT_EQ(first->bytes, second->bytes);
    EXPECT_EQ(first->sha256, second->sha256);
    EXPECT_EQ(first->sha256, foundation::crypto::to_hex(foundation::crypto::sha256(first->bytes)));
    // Every texel was drawn over: none kept the clear colour (0, 0, 0, 1).
    const auto* texels = reinterpret_cast<const float*>(first->bytes.data());
    // A texel is four 32-bit floats, 16 bytes: texel 3 starts at float 12, which is byte 48.
    for (std::size_t t = 0; t < kRasterBytes / 16; ++t) {
        const float* c = texels + 4 * t;
        // All four channels must equal the clear colour to count as undrawn; black with another
        // alpha passes.
        ASSERT_FALSE(c[0] == 0.0f && c[1] == 0.0f && c[2] == 0.0f && c[3] == 1.0f) << "texel " << t;
    }
}

TEST_P(Canaries, AdmissionAcceptsMatchingGoldensAndRefusesOthers) {
    if (!raster_supported()) GTEST_SKIP() << "no Rgba32Float render target on this backend";
    auto probe = run_det_probe_on(device(), queue());
    auto raster = run_det_raster_on(device(), queue());
    ASSERT_TRUE(probe.ok() && raster.ok());
    // A fixed name makes the whole error text predictable on any adapter.
    info_.name = "test adapter";
    // It has the length of a real digest, so it is refused for its content and not its size.
    const std::string wrong(64, '0');

    // The goldens come from this device's own runs, so admission has to succeed on each backend
    // that gets this far.
    EXPECT_TRUE(check_canaries(device(), queue(), info_, {probe->sha256, raster->sha256}).ok());

    const std::string where = "'test adapter' (" + std::string(qv::gpu::display_name(GetParam())) + " backend)";
    // Only one golden is wrong in each case, so the message shows which canary caused the refusal.
    auto probe_mismatch = check_canaries(device(), queue(), info_, {wrong, raster->sha256});
    ASSERT_FALSE(probe_mismatch.ok());
    EXPECT_EQ(probe_mismatch.error().kind(), ErrorKind::Device);
    EXPECT_EQ(probe_mismatch.error().message(),
              "QUARVEX_DETERMINISTIC arithmetic canary mismatch on " + where + ": probe_sha256 " + probe->sha256 +
                  " does not equal the committed golden " + wrong +
                  ". This backend/driver computes different bits than the pinned reference; refusing to run "
                  "nondeterministically.");

    auto raster_mismatch = check_canaries(device(), queue(), info_, {probe->sha256, wrong});
    ASSERT_FALSE(raster_mismatch.ok());
    EXPECT_EQ(raster_mismatch.error().message(),
              "QUARVEX_DETERMINISTIC raster canary mismatch on " + where + ": raster_sha256 " + raster->sha256 +
                  " does not equal the committed golden " + wrong +
                  ". This backend/driver rasterizes different bits than the pinned reference; refusing to run "
                  "nondeterministically.");

    // A golden of another length never matches.
    auto short_golden = check_canaries(device(), queue(), info_, {probe->sha256.substr(0, 63), raster->sha256});
    // The 63 characters are a correct prefix of the digest; a comparison over the common length
    // alone would accept them.
    ASSERT_FALSE(short_golden.ok());
    EXPECT_NE(short_golden.error().message().find("arithmetic canary mismatch"), std::string::npos);
}

// The goldens are the digests of the reference run on this project's CI
// adapter; a change to the canaries or the determinism include must come
// with new goldens, or deterministic mode refuses that adapter.
TEST_P(Canaries, TheCommittedGoldensAreTheCiAdaptersDigests) {
    // The committed digests belong to one adapter, and others may differ in their bits. Lavapipe,
    // Mesa's software Vulkan driver, reports itself under the name llvmpipe.
    if (GetParam() != qv::gpu::Backend::Vulkan || info_.name.find("llvmpipe") == std::string::npos)
        GTEST_SKIP() << "not the CI adapter: " << info_.name;
    auto checked = check_canaries(device(), queue(), info_, committed_goldens());
    EXPECT_TRUE(checked.ok()) << checked.error().message();
}

// GoogleTest runs parameterised tests only once they are instantiated; the parameter is the
// backend that GetParam returns.
QV_GPU_TEST_ON_BACKENDS(Canaries);

}  // namespace
}  // namespace qv::gpu::determinism
