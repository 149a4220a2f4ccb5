// The BRDF tile's offscreen render on a real device: the pass it records,
// with and without timestamp queries; that every GPU object leaves the
// ledger, on success and on failure; refusals before any GPU work; a
// budget refusal as a Render error that says so; and the sphere's mesh as
// the clamped resolution makes it.
#include "render/offscreen/gpu/brdf_tile_render.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/core/degradation.hpp"
#include "foundation/memory/ledger.hpp"
#include "foundation/memory/registry.hpp"
#include "repro/certificate/capture.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::render::offscreen::brdf_tile {
namespace {

using gpu::testing::GpuTest;

// Renders small tiles through the complete offscreen path and checks what surrounds the picture:
// recorded passes, degradations, certificate text and allocation ledger. The fixture's render()
// wraps each call in a certificate capture and a ledger capture and returns everything as one
// Outcome, which the tests then read without touching global state. Degradations are the
// exception: they sit in a process-wide list that SetUp() clears before each test. The small
// default sphere of 8 sectors and 4 stacks makes buffer sizes easy to work out by hand.
BrdfTileRequest small_tile(std::uint32_t width = 8, std::uint32_t height = 8) {
    BrdfTileRequest r;
    r.model = kGgx;
    r.width = width;
    r.height = height;
    r.sphere_sectors = 8;
    r.sphere_stacks = 4;
    return r;
}

std::vector<Degradation> tile_timing_degradations(const std::string& certificate) {
    std::vector<Degradation> found;
    for (const Degradation& d : degradations_snapshot())
        if (d.kind == "timing_unavailable" && d.name == "brdf.tile") found.push_back(d);
    // Ties the two reports together: the certificate must mention the unavailable timing exactly
    // when the process-wide list holds such an entry for this pass.
    EXPECT_EQ(found.empty(), certificate.find("\"timing_unavailable\"") == std::string::npos) << certificate;
    return found;
}

class BrdfTileRenderTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        // Done after the base set-up, so entries from earlier tests and from opening the device
        // are both dropped.
        clear_degradations();
    }

    // The render inside a capture of its own and a ledger capture.
    struct Outcome {
        Result<std::vector<std::uint8_t>> bytes;
        std::vector<repro::certificate::PassRecord> passes;
        std::string certificate;
        foundation::memory::LedgerReport ledger;
    };
    // The captures are nested, with the ledger's inside the certificate's. The ledger is closed
    // once the render has returned, so bytes it still calls live belong to objects that outlasted
    // the call.
    Outcome render(const BrdfTileRequest& request) {
        auto capture = repro::certificate::begin_render_capture_with_resources("brdf tile test");
        foundation::memory::AllocationLedger::global().begin_capture(std::nullopt);
        auto bytes = render_brdf_tile_offscreen(device(), queue(), request);
        foundation::memory::LedgerReport ledger = foundation::memory::AllocationLedger::global().finish_capture();
        // Copied out while the capture is still open, because finish() is called on an rvalue and
        // ends it.
        std::vector<repro::certificate::PassRecord> passes = repro::certificate::recorded_passes();
        std::string json = std::move(capture).finish().value_or("");
        return {std::move(bytes), std::move(passes), std::move(json), std::move(ledger)};
    }
};

TEST_P(BrdfTileRenderTest, ADeviceWithoutTimestampsRecordsAnUntimedPassAndNoDegradation) {
    const Outcome out = render(small_tile());
    ASSERT_TRUE(out.bytes.ok()) << out.bytes.error().message();
    ASSERT_EQ(out.bytes->size(), 8u * 8u * 4u);
    // One draw call with a time of exactly 0, since the device has no timestamps to measure with.
    EXPECT_EQ(out.passes, (std::vector<repro::certificate::PassRecord>{{"brdf.tile", 0.0, 1}}));
    EXPECT_TRUE(tile_timing_degradations(out.certificate).empty());
    EXPECT_NE(out.certificate.find("\"brdf_tile.shader\""), std::string::npos);
    // The corner is the cleared background, the centre the lit sphere.
    const std::uint8_t* corner = out.bytes->data();
    EXPECT_EQ(std::vector<int>(corner, corner + 4), (std::vector<int>{0, 0, 0, 255}));
    // Pixel (4, 4) of an 8-pixel-wide tile starts at byte (4 * 8 + 4) * 4 = 144.
    const std::uint8_t* centre = out.bytes->data() + (4 * 8 + 4) * 4;
    EXPECT_GT(centre[0], 40);
    EXPECT_EQ(centre[3], 255);
}

TEST_P(BrdfTileRenderTest, ADeviceWithTimestampsTimesThePassOrExplainsOnce) {
    open_device({WGPUFeatureName_TimestampQuery});
    // A skip or fatal failure inside open_device() returns only from that helper, so the test has
    // to leave by itself.
    if (IsSkipped() || HasFatalFailure()) return;
    const Outcome out = render(small_tile());
    ASSERT_TRUE(out.bytes.ok()) << out.bytes.error().message();
    ASSERT_EQ(out.passes.size(), 1u);
    EXPECT_EQ(out.passes[0].label, "brdf.tile");
    EXPECT_EQ(out.passes[0].draw_calls, 1u);
    const std::vector<Degradation> explained = tile_timing_degradations(out.certificate);
    // Both outcomes are legal on a real device, but a zero time must come with exactly one
    // explanation and a positive time with none.
    if (out.passes[0].gpu_ms > 0.0) {
        EXPECT_TRUE(explained.empty());
    } else {
        // The device resolved ticks that make no interval.
        ASSERT_EQ(explained.size(), 1u);
        EXPECT_EQ(explained[0].consequence,
                  "timestamp query resolved invalid; certificate passes[].gpu_ms reported as 0");
    }
    // Shows that the timestamp path really ran, so the zero live bytes checked next cover its
    // read-back buffer too.
    EXPECT_NE(out.ledger.peak_bytes_per_label.count("brdf_tile.timestamp_readback"), 0u);
    EXPECT_EQ(out.ledger.live_host_visible_bytes + out.ledger.live_device_local_bytes, 0u);
}

TEST_P(BrdfTileRenderTest, EveryObjectIsReleasedAndTheMeshIsTheClampedSphere) {
    BrdfTileRequest request = small_tile(16, 8);
    // Requests the dot-product statistics, so that their staging buffer is among the objects whose
    // release is checked.
    request.flags.debug_dot_products = true;
    const Outcome out = render(request);
    ASSERT_TRUE(out.bytes.ok()) << out.bytes.error().message();
    EXPECT_EQ(out.ledger.live_host_visible_bytes + out.ledger.live_device_local_bytes, 0u);
    const auto& peaks = out.ledger.peak_bytes_per_label;
    // 8 sectors, 4 stacks: 5 rings of 9 vertices, 6 * 8 * 3 indices.
    EXPECT_EQ(peaks.at("offscreen.brdf_tile.vertex_buffer"), 45u * 56u);
    // The two end stacks give 8 triangles each and the two middle ones 16 each, 48 in all, hence
    // 144 indices of four bytes.
    EXPECT_EQ(peaks.at("offscreen.brdf_tile.index_buffer"), 144u * 4u);
    EXPECT_EQ(peaks.at("offscreen.brdf_tile.params"), 256u);
    // Three 4x4 float matrices of 64 bytes each.
    EXPECT_EQ(peaks.at("offscreen.brdf_tile.uniforms"), 192u);
    // Twelve four-byte members, the three padding words included.
    EXPECT_EQ(peaks.at("offscreen.brdf_tile.shading"), 48u);
    EXPECT_EQ(peaks.at("offscreen.brdf_tile.debug_push"), 16u);
    EXPECT_EQ(peaks.at("offscreen.brdf_tile.debug_buffer"), 16u);
    EXPECT_EQ(peaks.at("offscreen.brdf_tile.render_target"), 16u * 8u * 4u);
    EXPECT_EQ(peaks.count("offscreen.brdf_tile.debug_staging"), 1u);
}

TEST_P(BrdfTileRenderTest, ARefusedRequestCreatesNothing) {
    const Outcome out = render(small_tile(0, 8));
    ASSERT_FALSE(out.bytes.ok());
    // validate_request reports an InvalidArgument; the render passes its message on unchanged but
    // under the Render kind.
    EXPECT_EQ(out.bytes.error().kind(), ErrorKind::Render);
    EXPECT_EQ(out.bytes.error().message(), "tile dimensions must be positive");
    EXPECT_TRUE(out.ledger.peak_bytes_per_label.empty());
    EXPECT_TRUE(out.passes.empty());
}

TEST_P(BrdfTileRenderTest, ABudgetRefusalSaysSoAndLeavesNothingBehind) {
    // Room for everything but the read-back's staging buffer.
    std::optional<Outcome> refused;
    {
        // Measured first, so the filler below fits whatever the process already holds.
        const auto used = foundation::memory::ResourceRegistry::global().get_metrics().host_visible_bytes;
        // Leaves 64 bytes of the host-visible limit, while reading back a 64x64 tile takes at
        // least 64 * 64 * 4 = 16384.
        auto hog = foundation::memory::tracked_host_allocation(foundation::memory::kHostVisibleLimitBytes - used - 64, "test.budget_hog");
        ASSERT_TRUE(hog.ok()) << hog.error().display();
        // Runs while the filler is alive. The result is kept outside the scope so it can be
        // examined after the filler has been released.
        refused.emplace(render(small_tile(64, 64)));
    }
    const Outcome& out = *refused;
    ASSERT_FALSE(out.bytes.ok());
    EXPECT_EQ(out.bytes.error().kind(), ErrorKind::Render);
    EXPECT_TRUE(out.bytes.error().message().starts_with("Memory budget exceeded: ")) << out.bytes.error().message();
    EXPECT_EQ(out.ledger.live_host_visible_bytes + out.ledger.live_device_local_bytes, 0u);
}

TEST_P(BrdfTileRenderTest, AContractViolationFailsAfterTheRender) {
    BrdfTileRequest request = small_tile();
    // One above the largest allowed mode, 32.
    request.output_mode = 33;
    const Outcome out = render(request);
    ASSERT_FALSE(out.bytes.ok());
    EXPECT_EQ(out.bytes.error().message(), "shading.output_mode observed range [33, 33] outside [0, 32]");
    // The pass was already recorded when the contract refused the result, so the failure comes
    // after the drawing, and the objects must still be released.
    EXPECT_EQ(out.passes.size(), 1u);
    EXPECT_EQ(out.ledger.live_host_visible_bytes + out.ledger.live_device_local_bytes, 0u);
}

QV_GPU_TEST_ON_BACKENDS(BrdfTileRenderTest);

}  // namespace
}  // namespace qv::render::offscreen::brdf_tile
