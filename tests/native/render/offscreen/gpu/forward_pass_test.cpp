// The offscreen forward HDR pass on a real device: a 4 x 2 target whose left
// half a recorder fills with one HDR colour over the clear colour, drawn
// uncached and through the render cache, restored on a repeat, drawn again
// over a stored blob it cannot take, and refused for sizes and formats.
#include "render/offscreen/gpu/forward_pass.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/gpu_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace qv::render::offscreen::forward {
namespace {

using gpu::testing::GpuTest;

// Red, green and blue differ from the fill, so the two halves cannot be confused; alpha is 1 in
// both. 0.1, 0.2 and 0.3 have no exact binary form, which is why pixels are compared with a
// tolerance.
constexpr ClearColor kClear{0.1, 0.2, 0.3, 1.0};
constexpr std::array<float, 4> kFill{2.0f, 0.5f, 0.25f, 1.0f};  // exact in half floats too

// Two triangles over x in [-1, 0] of clip space: the left half of the target.
constexpr const char* kLeftHalfWgsl = R"(
@vertex fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    var corners = array<vec2<f32>, 6>(vec2(-1.0, -1.0), vec2(0.0, -1.0), vec2(0.0, 1.0),
                                      vec2(-1.0, -1.0), vec2(0.0, 1.0), vec2(-1.0, 1.0));
    return vec4<f32>(corners[i], 0.5, 1.0);
}
@fragment fn fs() -> @location(0) vec4<f32> { return vec4<f32>(2.0, 0.5, 0.25, 1.0); }
)";

// Draws the left half and counts how often it is asked to. The cache tests rely on that count: a
// restored picture leaves it unchanged, a drawn one raises it by one.
class LeftHalfRecorder : public ForwardRecorder {
public:
    explicit LeftHalfRecorder(gpu::RenderPipeline pipeline) : pipeline_(std::move(pipeline)) {}
    // Matches the single draw call in record(); the two have to change together.
    std::uint64_t len() const override { return 1; }
    void record(gpu::RenderPass& pass) const override {
        ++recorded;
        pass.set_pipeline(pipeline_);
        // Six vertices make the two triangles. The shader takes the corners from the vertex index,
        // so no vertex buffer is bound.
        pass.draw(6);
    }
    // Mutable because record() is const, and public so that a test can read it through its const
    // recorder.
    mutable int recorded = 0;

private:
    gpu::RenderPipeline pipeline_;
};

class ForwardPassTest : public GpuTest {
protected:
    ForwardTargets targets(std::uint32_t w, std::uint32_t h, WGPUTextureFormat format) {
        auto made = ForwardTargets::create(device(), w, h, format);
        EXPECT_TRUE(made.ok()) << made.error().message();
        return std::move(*made);
    }
    LeftHalfRecorder recorder(WGPUTextureFormat format) {
        // WebGPU accepts a pipeline only in a pass with the same attachment formats, so the colour
        // format must be that of the target and Depth32Float that of the pass's depth attachment.
        return LeftHalfRecorder(make_render_pipeline(make_shader(kLeftHalfWgsl), format, WGPUTextureFormat_Depth32Float));
    }
    // The byte strings are arbitrary key material. They are the same on every call, so two
    // declarations over one root name the same entry until a test changes a field.
    static ForwardCacheDeclaration declaration(const std::filesystem::path& root) {
        ForwardCacheDeclaration d;
        d.root = root;
        // 1 MiB, far more than the images of 128 and 192 bytes stored here, so the size limit
        // plays no part in the results.
        d.max_bytes = 1 << 20;
        d.pipeline_descriptor_bytes = {'l', 'e', 'f', 't'};
        d.uniform_bytes = {1, 2, 3};
        d.external_input_bytes = {9, 9};
        d.capability_fingerprint_bytes = {'c'};
        d.engine_fingerprint_bytes = {'e'};
        return d;
    }
    // Left half the fill, right half the clear colour.
    static void expect_left_half_filled(const std::vector<float>& pixels, std::uint32_t w, std::uint32_t h) {
        // Checked first because the loops index by width and height. A failure returns from this
        // helper only; the calling test goes on.
        ASSERT_EQ(pixels.size(), std::size_t{w} * h * 4);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c) {
                    // Width 4 fills columns 0 and 1, width 6 columns 0 to 2. The widths used are
                    // even, so the edge at clip x = 0 falls between two pixels and no pixel centre
                    // lies on it.
                    const float want = x < w / 2 ? kFill[c] : static_cast<float>(kClear[c]);
                    EXPECT_NEAR(pixels[(std::size_t{y} * w + x) * 4 + c], want, 1e-3f)
                        << "pixel " << x << "," << y << " channel " << c;
                }
    }
};

TEST_P(ForwardPassTest, UncachedDrawsOverTheClearColourAndReportsNothing) {
    const ForwardTargets t = targets(4, 2, WGPUTextureFormat_RGBA32Float);
    const LeftHalfRecorder r = recorder(WGPUTextureFormat_RGBA32Float);
    // The two empty options are the timer and the cache declaration. Without a declaration there
    // is no store to hit or miss, so the report stays empty although the pass was drawn.
    auto out = render_forward_hdr_recorded(device(), queue(), t, kClear, r, std::nullopt, std::nullopt);
    ASSERT_TRUE(out.ok()) << out.error().message();
    expect_left_half_filled(out->pixels, 4, 2);
    EXPECT_EQ(r.recorded, 1);
    EXPECT_TRUE(out->report.hits.empty());
    EXPECT_TRUE(out->report.misses.empty());
    EXPECT_EQ(out->report.bytes_read, 0u);
    EXPECT_EQ(out->report.bytes_written, 0u);
}

TEST_P(ForwardPassTest, ATimedDrawIsOneScopeOfTheCallersTimer) {
    const ForwardTargets t = targets(4, 2, WGPUTextureFormat_RGBA32Float);
    const LeftHalfRecorder r = recorder(WGPUTextureFormat_RGBA32Float);
    repro::timing::OneShotTiming timer = repro::timing::OneShotTiming::for_device(device(), queue());
    auto out = render_forward_hdr_recorded(device(), queue(), t, kClear, r, ForwardTiming{&timer, "offscreen.forward"},
                                           std::nullopt);
    ASSERT_TRUE(out.ok()) << out.error().message();
    expect_left_half_filled(out->pixels, 4, 2);
    // The label must be there whether or not the timer has a manager; measured results are asked
    // for only when it has one.
    EXPECT_EQ(timer.labels(), std::vector<std::string>{"offscreen.forward"});
    if (timer.manager()) {
        auto results = timer.manager()->get_results_blocking();
        ASSERT_TRUE(results.ok()) << results.error().message();
        // One scope gives one result. The size is asserted because the next line indexes it.
        ASSERT_EQ(results->size(), 1u);
        EXPECT_EQ((*results)[0].draw_calls, 1u);
    }
}

TEST_P(ForwardPassTest, ARepeatWithUnchangedKeyMaterialRestoresInsteadOfDrawing) {
    const qv::testing::TempDir dir("forward-cache");
    const ForwardTargets t = targets(4, 2, WGPUTextureFormat_RGBA32Float);
    const LeftHalfRecorder r = recorder(WGPUTextureFormat_RGBA32Float);
    const ForwardCacheDeclaration d = declaration(dir.path() / "store");

    // The store is empty, so both passes are misses and the picture is drawn and stored.
    auto first = render_forward_hdr_recorded(device(), queue(), t, kClear, r, std::nullopt, d);
    ASSERT_TRUE(first.ok()) << first.error().message();
    EXPECT_EQ(first->report.hits, std::vector<std::string>{});
    EXPECT_EQ(first->report.misses, (std::vector<std::string>{"offscreen.forward", "offscreen.readback"}));
    // 4 x 2 pixels of four 32-bit floats: 8 * 16 = 128 bytes. That is one image, although two
    // passes are listed as misses.
    EXPECT_EQ(first->report.bytes_written, 4u * 2u * 16u);
    EXPECT_EQ(first->report.bytes_read, 0u);
    expect_left_half_filled(first->pixels, 4, 2);

    auto second = render_forward_hdr_recorded(device(), queue(), t, kClear, r, std::nullopt, d);
    ASSERT_TRUE(second.ok()) << second.error().message();
    // Only the draw is replaced by the stored image. The pixels are still read back from the
    // target, so the read-back is listed as a miss again.
    EXPECT_EQ(second->report.hits, std::vector<std::string>{"offscreen.forward"});
    EXPECT_EQ(second->report.misses, std::vector<std::string>{"offscreen.readback"});
    EXPECT_EQ(second->report.bytes_read, 4u * 2u * 16u);
    EXPECT_EQ(r.recorded, 1);  // the repeat drew nothing
    // Compared exactly, without a tolerance: storing and restoring must not change a single value.
    EXPECT_EQ(second->pixels, first->pixels);

    // One more uniform byte makes another key, so the same store has no entry for it and the
    // recorder runs a second time.
    ForwardCacheDeclaration changed = d;
    changed.uniform_bytes.push_back(4);
    auto third = render_forward_hdr_recorded(device(), queue(), t, kClear, r, std::nullopt, changed);
    ASSERT_TRUE(third.ok()) << third.error().message();
    EXPECT_EQ(third->report.hits, std::vector<std::string>{});
    EXPECT_EQ(r.recorded, 2);
}

TEST_P(ForwardPassTest, AHalfFloatTargetRestoresFromItsFloatBlob) {
    const qv::testing::TempDir dir("forward-cache-half");
    const ForwardTargets t = targets(4, 2, WGPUTextureFormat_RGBA16Float);
    const LeftHalfRecorder r = recorder(WGPUTextureFormat_RGBA16Float);
    const ForwardCacheDeclaration d = declaration(dir.path() / "store");
    auto drawn = render_forward_hdr_recorded(device(), queue(), t, kClear, r, std::nullopt, d);
    ASSERT_TRUE(drawn.ok()) << drawn.error().message();
    // The target holds 8 bytes per pixel, but the blob keeps 32-bit floats, hence 16 bytes per
    // pixel and 128 in all, as for the full-float target.
    EXPECT_EQ(drawn->report.bytes_written, 4u * 2u * 16u);
    // Clear the target, so that only a restore can bring the picture back.
    const ForwardTargets fresh = targets(4, 2, WGPUTextureFormat_RGBA16Float);
    // The new target has the size and format of the old one and the declaration is unchanged, so
    // the entry is found; the restore has to turn its floats back into half floats.
    auto restored = render_forward_hdr_recorded(device(), queue(), fresh, kClear, r, std::nullopt, d);
    ASSERT_TRUE(restored.ok()) << restored.error().message();
    EXPECT_EQ(restored->report.hits, std::vector<std::string>{"offscreen.forward"});
    EXPECT_EQ(r.recorded, 1);
    expect_left_half_filled(restored->pixels, 4, 2);
    // Every half float has an exact 32-bit form, so the way through the blob and back loses
    // nothing and the pixels can be compared exactly.
    EXPECT_EQ(restored->pixels, drawn->pixels);
}

// The folders under root/H/ (entries, not the quarantine) whose metadata
// names the pass.
std::vector<std::filesystem::path> entries_of(const std::filesystem::path& root, const std::string& pass_label) {
    std::vector<std::filesystem::path> found;
    for (const auto& shard : std::filesystem::directory_iterator(root)) {
        // Plain files beside the shard folders are passed over. Quarantined entries are left out
        // because the resize test counts them separately.
        if (!shard.is_directory() || shard.path().filename() == "quarantine") continue;
        for (const auto& entry : std::filesystem::directory_iterator(shard.path())) {
            const std::string meta = qv::testing::read_text(entry.path() / "meta.json");
            // A plain text search that depends on the metadata being written without a space after
            // the colon. The closing quote keeps a longer label with the same beginning from
            // matching.
            if (meta.find("\"pass_label\":\"" + pass_label + "\"") != std::string::npos) found.push_back(entry.path());
        }
    }
    return found;
}

// A stored image of another size under the same key material (the target
// resized) is a miss: set aside with one warning, drawn again and stored,
// the picture that of an uncached render; the next render restores it.
TEST_P(ForwardPassTest, AStoredBlobOfAnotherSizeIsSetAsideAndDrawnAgain) {
    const qv::testing::TempDir dir("forward-cache-resized");
    const std::filesystem::path root = dir.path() / "store";
    const ForwardCacheDeclaration d = declaration(root);
    const LeftHalfRecorder r = recorder(WGPUTextureFormat_RGBA32Float);
    // 8 pixels stored; the same key material then meets a 12-pixel target.
    ASSERT_TRUE(render_forward_hdr_recorded(device(), queue(), targets(4, 2, WGPUTextureFormat_RGBA32Float), kClear,
                                            r, std::nullopt, d)
                    .ok());
    const std::vector<std::filesystem::path> stored = entries_of(root, "offscreen.forward");
    // Exactly one entry must carry the label, since its path is used below to check the warning,
    // the folder and the blob.
    ASSERT_EQ(stored.size(), 1u);
    const std::filesystem::path entry = stored[0];

    // The reference picture for the new size, made without the cache so that it neither reads nor
    // changes the store. It accounts for the second recorded draw.
    auto uncached = render_forward_hdr_recorded(device(), queue(), targets(6, 2, WGPUTextureFormat_RGBA32Float),
                                                kClear, r, std::nullopt, std::nullopt);
    ASSERT_TRUE(uncached.ok()) << uncached.error().message();
    expect_left_half_filled(uncached->pixels, 6, 2);
    ASSERT_EQ(r.recorded, 2);

    // Starts only now, so it holds the warnings of the two cached renders that follow. It lives to
    // the end of the test, which lets the last check show that the restore added none.
    qv::testing::LogCapture logs(foundation::util::log::Level::Warn);
    auto redrawn = render_forward_hdr_recorded(device(), queue(), targets(6, 2, WGPUTextureFormat_RGBA32Float), kClear,
                                               r, std::nullopt, d);
    ASSERT_TRUE(redrawn.ok()) << redrawn.error().message();
    EXPECT_EQ(r.recorded, 3);
    EXPECT_EQ(redrawn->pixels, uncached->pixels);
    EXPECT_EQ(redrawn->report.hits, std::vector<std::string>{});
    EXPECT_EQ(redrawn->report.misses, (std::vector<std::string>{"offscreen.forward", "offscreen.readback"}));
    // The rejected blob does not count as read, even though its length was looked at.
    EXPECT_EQ(redrawn->report.bytes_read, 0u);
    // 6 x 2 pixels at 16 bytes: 192 bytes, the whole new image.
    EXPECT_EQ(redrawn->report.bytes_written, 6u * 2u * 16u);
    const std::vector<qv::testing::LogRecord> warnings = logs.records();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].target, "quarvex::core::render_cache");
    // 128 is the stored 4 x 2 image and 192 the 6 x 2 one the target needs. The path is the
    // entry's place in the store, not the one it is moved to.
    EXPECT_EQ(warnings[0].message, "Ignoring damaged render cache entry '" + entry.string() +
                                       "' (its output cannot be restored: offscreen forward cached byte length "
                                       "mismatch: got 128, expected 192): set aside, to be computed again");
    // Set aside whole, and the entry written anew with the new image.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root / "quarantine"),
                            std::filesystem::directory_iterator()),
              1);
    // The target's size is not part of the key material, so the new image lands in the same folder
    // as the old one.
    EXPECT_EQ(entries_of(root, "offscreen.forward"), stored);
    // The blob is the bare pixel data: its file size equals the image's byte count, with nothing
    // added.
    EXPECT_EQ(std::filesystem::file_size(entry / "blob"), 6u * 2u * 16u);

    // Shows that the rewritten entry can be used, not merely that it is there.
    auto restored = render_forward_hdr_recorded(device(), queue(), targets(6, 2, WGPUTextureFormat_RGBA32Float), kClear,
                                                r, std::nullopt, d);
    ASSERT_TRUE(restored.ok()) << restored.error().message();
    EXPECT_EQ(restored->report.hits, std::vector<std::string>{"offscreen.forward"});
    EXPECT_EQ(r.recorded, 3);  // restored, not drawn
    EXPECT_EQ(restored->pixels, uncached->pixels);
    EXPECT_EQ(logs.records().size(), 1u);
}

TEST_P(ForwardPassTest, RefusesAnEmptyTargetAndNonHdrFormats) {
    // One zero side is enough to be refused, whatever the other one is.
    auto empty = ForwardTargets::create(device(), 0, 2, WGPUTextureFormat_RGBA32Float);
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().kind(), ErrorKind::Render);
    EXPECT_EQ(empty.error().message(), "offscreen forward pass requires non-zero width/height");

    // Creating the target succeeds with this format; it is the render call that refuses it, and it
    // does so before the recorder is asked for anything.
    const ForwardTargets t = targets(2, 2, WGPUTextureFormat_RGBA8Unorm);
    const LeftHalfRecorder r = recorder(WGPUTextureFormat_RGBA8Unorm);
    auto refused = render_forward_hdr_recorded(device(), queue(), t, kClear, r, std::nullopt, std::nullopt);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "offscreen forward HDR readback: unsupported color format Rgba8Unorm");
    EXPECT_EQ(r.recorded, 0);
}

// Vulkan only: the GL backend here takes no Rgba32Float render attachment.
INSTANTIATE_TEST_SUITE_P(Backends, ForwardPassTest, ::testing::Values(gpu::Backend::Vulkan),
                         [](const auto& info) { return std::string(display_name(info.param)); });

// Pins the exact bytes of the fallback key material. A change of layout changes the keys, and
// entries stored under the old ones are no longer found.
TEST(ForwardFallbackKey, NamesTheFormatAndDrawCountAndTheClearColour) {
    const std::string domain = "quarvex.offscreen.forward/incomplete-v1";
    std::vector<std::uint8_t> want(domain.begin(), domain.end());
    // The zero byte ends the domain string, so it cannot run into the format name behind it.
    want.push_back(0);
    for (char c : std::string("Rgba32Float")) want.push_back(static_cast<std::uint8_t>(c));
    // The draw count as a 64-bit little-endian integer: 3 is one byte of 3 and seven zeros.
    for (std::uint8_t b : {3, 0, 0, 0, 0, 0, 0, 0}) want.push_back(b);
    EXPECT_EQ(fallback_pipeline_descriptor(WGPUTextureFormat_RGBA32Float, 3), want);

    const auto uniforms = fallback_uniform_bytes({0.0, 0.0, 0.0, 1.0});
    // Five f64 values of 8 bytes: red, green, blue and alpha at 0 to 31, the depth clear at 32 to
    // 39.
    ASSERT_EQ(uniforms.size(), 40u);
    // 1.0 as f64 little-endian, for alpha and for the depth clear.
    const std::vector<std::uint8_t> one{0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    EXPECT_EQ(std::vector<std::uint8_t>(uniforms.begin() + 24, uniforms.begin() + 32), one);
    EXPECT_EQ(std::vector<std::uint8_t>(uniforms.begin() + 32, uniforms.end()), one);
    EXPECT_EQ(std::vector<std::uint8_t>(uniforms.begin(), uniforms.begin() + 24), std::vector<std::uint8_t>(24, 0));
    EXPECT_NE(fallback_uniform_bytes({0.0, 0.0, 0.5, 1.0}), uniforms);
}

}  // namespace
}  // namespace qv::render::offscreen::forward
