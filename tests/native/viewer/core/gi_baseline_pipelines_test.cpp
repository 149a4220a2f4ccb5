// The GI baseline copy and split on small images, texel by texel: what each
// shader stores, that invocations of a rounded-up dispatch beyond the lit
// image write nothing, and the usages of the five GI targets (the debug
// image is the one that cannot be copied from).
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "foundation/util/half_float.hpp"
#include "gpu/readback/texture_readback.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "render/screen_space/gbuffer.hpp"
#include "support/gpu_fixture.hpp"
#include "viewer/core/gi_baseline_pipelines.hpp"
#include "viewer/core/viewport_targets.hpp"

namespace qv::viewer {
namespace {

using gpu::testing::GpuTest;
using Texel = std::array<float, 4>;

// The output images are larger than the 9 x 9 lit image so that writes of
// the invocations at 9 to 15 (two 8 x 8 groups a side) would show.
constexpr std::uint32_t kLit = 9;
constexpr std::uint32_t kOut = 16;
// Negative, so no expected color can equal it, and different in each channel. The four values are
// exact in half precision, so an untouched texel can be compared with EXPECT_EQ after the round
// trip.
constexpr Texel kSentinel = {-1.0f, -2.0f, -3.0f, -4.0f};

// Builds both pipelines anew for each test and holds the image helpers. The tests fill inputs of
// the lit size, record one pass into larger sentinel outputs and read those back whole.
class GiBaselinePipelinesTest : public GpuTest {
protected:
    void SetUp() override {
        // The base goes first, because device() is used on the next line.
        GpuTest::SetUp();
        auto made = create_gi_baseline_pipelines(device());
        ASSERT_TRUE(made.ok()) << made.error().message();
        // The creation can succeed with a pipeline absent, so each is checked here before a test
        // records with it.
        ASSERT_TRUE(made->baseline && made->split) << "a GI baseline pipeline was refused";
        pipelines_.emplace(std::move(*made));
    }

    gpu::resources::TrackedTexture image(std::uint32_t size, WGPUTextureFormat format, WGPUTextureUsage usage) {
        auto t = gpu::resources::tracked_create_texture(device(),
                                                   gpu::texture_2d("test image", size, size, format, usage));
        EXPECT_TRUE(t.ok()) << t.error().message();
        return std::move(*t);
    }
    // Every texel the same, in a half-float image.
    gpu::resources::TrackedTexture half_image(std::uint32_t size, const Texel& value, WGPUTextureUsage usage) {
        // The upload below needs CopyDst, so it is added here and callers name only the usage
        // their test is about.
        gpu::resources::TrackedTexture t = image(size, WGPUTextureFormat_RGBA16Float, usage | WGPUTextureUsage_CopyDst);
        std::vector<std::uint16_t> data;
        for (std::uint32_t i = 0; i < size * size; ++i)
            for (float v : value) data.push_back(foundation::util::float_to_half(v));
        // Four halves make 8 bytes a texel, 72 bytes a row for the lit image. A queue write takes
        // such tight rows; only copies between buffers and textures need rows aligned to 256.
        gpu::write_texture(queue(), gpu::TextureRegion{t.texture()}, gpu::bytes_of(std::span<const std::uint16_t>(data)),
                           gpu::TexelLayout{0, size * 8u, size}, gpu::Extent3D{size, size, 1});
        return t;
    }
    // The format is a parameter because the material image takes the G-buffer's own format, while
    // the lit image is plain Rgba8Unorm. Both hold 4 bytes a texel.
    gpu::resources::TrackedTexture rgba8_image(std::uint32_t size, WGPUTextureFormat format,
                                          const std::array<std::uint8_t, 4>& value) {
        gpu::resources::TrackedTexture t =
            image(size, format, WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
        std::vector<std::uint8_t> data;
        for (std::uint32_t i = 0; i < size * size; ++i) data.insert(data.end(), value.begin(), value.end());
        gpu::write_texture(queue(), gpu::TextureRegion{t.texture()}, data, gpu::TexelLayout{0, size * 4u, size},
                           gpu::Extent3D{size, size, 1});
        return t;
    }
    // A 16 x 16 half-float output holding the sentinel everywhere.
    gpu::resources::TrackedTexture output() {
        // StorageBinding lets the shader write the image and CopySrc lets texels() read it back.
        return half_image(kOut, kSentinel, WGPUTextureUsage_StorageBinding | WGPUTextureUsage_CopySrc);
    }
    std::vector<Texel> texels(const gpu::resources::TrackedTexture& t) {
        auto bytes = gpu::readback::read_texture_tight(device(), queue(), t, kOut, kOut, WGPUTextureFormat_RGBA16Float);
        // ASSERT cannot be used in a function that returns a value. A failed read is recorded here
        // and gives an empty list, which the size check of expect_written_inside_only then stops
        // on.
        EXPECT_TRUE(bytes.ok()) << bytes.error().message();
        std::vector<Texel> out;
        if (!bytes) return out;
        const std::vector<float> floats = foundation::util::halves_to_floats(*bytes);
        for (std::size_t i = 0; i + 3 < floats.size(); i += 4)
            out.push_back({floats[i], floats[i + 1], floats[i + 2], floats[i + 3]});
        return out;
    }
    // Inside the lit image every texel is `inside`; outside it the sentinel
    // is untouched.
    void expect_written_inside_only(const std::vector<Texel>& got, const Texel& inside, const std::string& what) {
        // Fatal, because the loops index got up to 255.
        ASSERT_EQ(got.size(), std::size_t{kOut} * kOut) << what;
        for (std::uint32_t y = 0; y < kOut; ++y)
            for (std::uint32_t x = 0; x < kOut; ++x) {
                const Texel& t = got[y * kOut + x];
                const bool in_lit = x < kLit && y < kLit;
                for (int c = 0; c < 4; ++c) {
                    // Inside, the tolerance covers the rounding to half precision, whose steps are
                    // about 0.0005 between 0.5 and 1. Outside, nothing may have been stored, so
                    // the comparison is exact.
                    if (in_lit)
                        EXPECT_NEAR(t[c], inside[c], 1e-3) << what << " at (" << x << ", " << y << ") channel " << c;
                    else
                        EXPECT_EQ(t[c], kSentinel[c]) << what << " written at (" << x << ", " << y << ")";
                }
            }
    }

    // Empty until SetUp fills it, since the device is not at hand when the fixture is constructed.
    std::optional<GiBaselinePipelines> pipelines_;
};

TEST_P(GiBaselinePipelinesTest, CopyKeepsEveryChannelAndWritesNothingBeyondTheLitImage) {
    // A lit texel with an alpha of its own: the copy keeps it.
    const Texel lit_value = {0.5f, 0.4f, 0.2f, 0.7f};
    auto lit = half_image(kLit, lit_value, WGPUTextureUsage_TextureBinding);
    auto hdr = output();
    run_commands([&](const gpu::CommandEncoder& encoder) {
        // The lit size goes in, not the output's: 9 texels need two groups of 8 a side, so 16
        // invocations a side run and those from 9 on must be stopped by the shader.
        auto recorded = record_gi_baseline_copy(device(), encoder, *pipelines_, lit.create_view(), hdr.create_view(),
                                                kLit, kLit);
        // In a lambda, ASSERT leaves only the lambda. The test goes on, and the sentinel still in
        // the output fails the comparison as well.
        ASSERT_TRUE(recorded.ok()) << recorded.error().message();
    });
    expect_written_inside_only(texels(hdr), lit_value, "baseline");
}

TEST_P(GiBaselinePipelinesTest, SplitSendsThirtyPercentOfMetallicLightToTheSpecularShare) {
    // Used only for its material format, so the test follows the G-buffer if that format changes.
    const auto config = render::screen_space::effects_gbuffer_config(kLit, kLit);
    struct Case {
        const char* name;
        std::array<std::uint8_t, 4> lit;  // the lit output's own format, Rgba8Unorm
        std::uint8_t metallic;            // material alpha
        Texel diffuse, specular;
    };
    // The specular share is lit x metallic x 0.3 and the diffuse share is the rest, so the two add
    // up to the lit color: 1.0 splits into 0.3 and 0.7. Without metal all of it stays diffuse, 153
    // / 255 = 0.6 and 51 / 255 = 0.2. Both outputs get alpha 1 whatever the lit alpha, which is 64
    // in two of the cases.
    const Case cases[] = {
        {"fully metallic white", {255, 255, 255, 64}, 255, {0.7f, 0.7f, 0.7f, 1.0f}, {0.3f, 0.3f, 0.3f, 1.0f}},
        {"not metallic", {153, 51, 255, 64}, 0, {0.6f, 0.2f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}},
        // 102 / 255 = 0.4: the specular share is lit x 0.12.
        {"partly metallic", {255, 0, 102, 255}, 102, {0.88f, 0.0f, 0.352f, 1.0f}, {0.12f, 0.0f, 0.048f, 1.0f}},
    };
    for (const Case& c : cases) {
        auto lit = rgba8_image(kLit, WGPUTextureFormat_RGBA8Unorm, c.lit);
        // The normal is bound but not read: a value that would show if it were.
        auto normal = half_image(kLit, {9.0f, 9.0f, 9.0f, 9.0f}, WGPUTextureUsage_TextureBinding);
        // The other three channels hold values of their own, so a metallic factor read from the
        // wrong one gives a wrong split.
        auto material = rgba8_image(kLit, config.material_format, {200, 100, 50, c.metallic});
        auto diffuse = output();
        auto specular = output();
        run_commands([&](const gpu::CommandEncoder& encoder) {
            auto recorded = record_gi_baseline_split(device(), encoder, *pipelines_, lit.create_view(),
                                                     normal.create_view(), material.create_view(),
                                                     diffuse.create_view(), specular.create_view(), kLit, kLit);
            ASSERT_TRUE(recorded.ok()) << recorded.error().message();
        });
        expect_written_inside_only(texels(diffuse), c.diffuse, std::string(c.name) + ": diffuse");
        expect_written_inside_only(texels(specular), c.specular, std::string(c.name) + ": specular");
    }
}

TEST_P(GiBaselinePipelinesTest, TheFiveGiTargetsAreHalfFloatAndOnlyTheDebugImageCannotBeCopied) {
    // 12 x 10 is not square, so swapped width and height would fail the size checks below.
    auto targets = prepare_viewport_targets(device(), 8192, 12, 10, false);
    ASSERT_TRUE(targets.ok()) << targets.error().message();
    struct Case {
        const char* label;
        bool copyable;
    };
    const Case cases[] = {{"viewer.gi.baseline.hdr", true},
                          {"viewer.gi.baseline.diffuse.hdr", true},
                          {"viewer.gi.baseline.spec.hdr", true},
                          {"viewer.gi.output.hdr", true},
                          {"viewer.gi.debug", false}};
    for (const Case& c : cases) {
        const Target* t = targets->find(c.label);
        ASSERT_NE(t, nullptr) << c.label;
        EXPECT_EQ(t->width(), 12u) << c.label;
        EXPECT_EQ(t->height(), 10u) << c.label;
        const gpu::TextureSpec& spec = t->texture.spec();
        EXPECT_EQ(spec.format, WGPUTextureFormat_RGBA16Float) << c.label;
        // Usages are bit flags: each is tested by itself, and further flags on a target do not
        // fail the test.
        EXPECT_NE(spec.usage & WGPUTextureUsage_TextureBinding, 0u) << c.label;
        EXPECT_NE(spec.usage & WGPUTextureUsage_StorageBinding, 0u) << c.label;
        EXPECT_EQ((spec.usage & WGPUTextureUsage_CopySrc) != 0, c.copyable) << c.label;

        // The device itself refuses a copy out of the debug image.
        auto staging = gpu::resources::tracked_create_buffer(device(), gpu::readback_buffer("test staging", 256 * 10));
        ASSERT_TRUE(staging.ok());
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(device(), "test copy");
        gpu::copy_texture_to_buffer(encoder, gpu::TextureRegion{t->texture.texture()},
                                    gpu::BufferImage{staging->buffer(), gpu::TexelLayout{0, 256, 10}},
                                    gpu::Extent3D{12, 10, 1});
        // A copy that breaks the usage rules makes the encoder invalid, which comes out when the
        // commands are finished, not when the copy is recorded.
        auto finished = gpu::finish_commands(device(), encoder);
        EXPECT_EQ(finished.ok(), c.copyable) << c.label;
        // Only a finished command buffer can be submitted; the debug image's case ends without
        // one.
        if (finished) gpu::submit(queue(), {&*finished});
    }
}

// A TEST_P case runs only for the parameters its suite is instantiated with, so this line is what
// makes the tests above run.
QV_GPU_TEST_ON_BACKENDS(GiBaselinePipelinesTest);

}  // namespace
}  // namespace qv::viewer
