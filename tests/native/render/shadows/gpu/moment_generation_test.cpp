// The moment generation pass: the moments it stores for each technique and
// the checks it makes before recording anything.
#include "render/shadows/gpu/moment_generation.hpp"

#include <cmath>

#include "support.hpp"

namespace qv::render::shadows::testing {
namespace {

// A power of two, as the pass demands. With two layers this makes 128 texels, few enough to check
// one by one.
constexpr std::uint32_t kMomentMapSize = 8;
constexpr std::uint32_t kMomentLayers = 2;

class MomentGenerationTest : public ShadowGpuTest {
protected:
    // google test still calls TearDown after a skip or failure here, so pass_ may stay empty and
    // has to cope with that.
    void SetUp() override {
        ShadowGpuTest::SetUp();
        // ASSERT failures in the base only leave the base's SetUp, so the outcome must be tested
        // before the device is used.
        if (IsSkipped() || HasFatalFailure()) return;
        auto pass = MomentGenerationPass::create(device());
        ASSERT_TRUE(pass.ok()) << pass.error().display();
        pass_.emplace(std::move(*pass));
    }
    // The pass is destroyed before the base class tears down, while the device it was created from
    // is still the fixture's to use.
    void TearDown() override {
        pass_.reset();
        ShadowGpuTest::TearDown();
    }
    // TextureBinding lets the pass sample the depths. Size and layers are parameters so that a
    // test can build arrays that do not fit together.
    gpu::resources::TrackedTexture depth_array(std::uint32_t size = kMomentMapSize, std::uint32_t layers = kMomentLayers) {
        return make_array(size, layers, WGPUTextureFormat_Depth32Float,
                          WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding);
    }
    // StorageBinding is for the compute output and CopySrc for reading the layers back.
    gpu::resources::TrackedTexture moment_array(std::uint32_t size = kMomentMapSize, std::uint32_t layers = kMomentLayers) {
        return make_array(size, layers, WGPUTextureFormat_RGBA16Float,
                          WGPUTextureUsage_StorageBinding | WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopySrc);
    }
    // Hands the pass's verdict back instead of asserting it, because one test expects success and
    // the other compares the error messages. The reference capture carries it out of the recording
    // callback.
    Result<void> execute(ShadowTechnique technique, std::uint32_t cascades, std::uint32_t size,
                               float positive = 5.5f, float negative = 5.5f) {
        Result<void> outcome;
        run_commands([&](const gpu::CommandEncoder& encoder) {
            outcome = pass_->execute_checked(queue(), encoder, technique, cascades, size, positive, negative);
        });
        return outcome;
    }
    // Empty until SetUp has a device to create it from.
    std::optional<MomentGenerationPass> pass_;
};

struct GenerationCase {
    ShadowTechnique technique;
    float positive_exp, negative_exp;    // as requested
    // The expected moments are computed from these. Finite requests are clamped to 0..5.5, so 40
    // becomes 5.5 and -1 becomes 0; NaN and infinity both become 0, not the upper limit.
    float used_positive, used_negative;  // after clamping
};

// Binds one pair of textures, then runs the five cases over it in turn, reading both layers back
// after each run and comparing the four channels of each texel with moments computed in double
// precision.
TEST_P(MomentGenerationTest, MomentsOfEachTexel) {
    const GenerationCase cases[] = {
        {ShadowTechnique::VSM, 5.5f, 5.5f, 5.5f, 5.5f},
        {ShadowTechnique::EVSM, 3.0f, 2.0f, 3.0f, 2.0f},
        {ShadowTechnique::EVSM, 40.0f, -1.0f, 5.5f, 0.0f},
        {ShadowTechnique::EVSM, NAN, INFINITY, 0.0f, 0.0f},
        {ShadowTechnique::MSM, 5.5f, 5.5f, 5.5f, 5.5f},
    };
    gpu::resources::TrackedTexture depth = depth_array();
    gpu::resources::TrackedTexture moments = moment_array();
    std::vector<float> depths(kMomentMapSize * kMomentMapSize * kMomentLayers);
    // A ramp of i / 128, exact in float and different in each texel. Layer 1 starts at 0.5, so
    // swapped layers, rows or columns change the result.
    for (std::size_t i = 0; i < depths.size(); ++i) depths[i] = static_cast<float>(i) / static_cast<float>(depths.size());
    fill_depth(depth, depths);
    ASSERT_TRUE(pass_->prepare_textures_checked(device(), depth, moments).ok());

    for (const GenerationCase& c : cases) {
        SCOPED_TRACE(std::string(technique_name(c.technique)) + " exponents " + std::to_string(c.positive_exp) + ", " +
                     std::to_string(c.negative_exp));
        auto executed = execute(c.technique, kMomentLayers, kMomentMapSize, c.positive_exp, c.negative_exp);
        ASSERT_TRUE(executed.ok()) << executed.error().display();
        for (std::uint32_t layer = 0; layer < kMomentLayers; ++layer) {
            const std::vector<float> texels = read_rgba16f_layer(moments, layer);
            ASSERT_EQ(texels.size(), kMomentMapSize * kMomentMapSize * 4);
            for (std::uint32_t t = 0; t < kMomentMapSize * kMomentMapSize; ++t) {
                // Depths are laid out layer by layer: texel 3 of layer 1 is entry 67, depth 67 /
                // 128.
                const double d = depths[layer * kMomentMapSize * kMomentMapSize + t];
                // The VSM result, with the two unused channels expected to be zero; EVSM and MSM
                // replace what differs.
                double expected[4] = {d, d * d, 0.0, 0.0};
                if (c.technique == ShadowTechnique::EVSM) {
                    // For depth 0.5 with exponents 3 and 2, p is about 0.223 and n about 0.368, so
                    // the texel should hold 0.223, 0.050, -0.368 and 0.135. An exponent of 0 makes
                    // its warp constant: 1 and 1, or -1 and 1.
                    const double p = std::exp(c.used_positive * (d - 1.0));
                    const double n = std::exp(-c.used_negative * d);
                    expected[0] = p;
                    expected[1] = p * p;
                    expected[2] = -n;
                    expected[3] = n * n;
                } else if (c.technique == ShadowTechnique::MSM) {
                    expected[2] = d * d * d;
                    expected[3] = d * d * d * d;
                }
                // Rounding to a half float costs up to about 0.0005 of the value, so the relative
                // tolerance of 0.001 leaves room for the shader's exp. The absolute 1e-6 covers
                // the zero channels.
                for (int ch = 0; ch < 4; ++ch) {
                    // Half-float storage keeps 11 significant bits.
                    ASSERT_NEAR(texels[t * 4 + ch], expected[ch], std::fabs(expected[ch]) * 1e-3 + 1e-6)
                        << "layer " << layer << " texel " << t << " channel " << ch;
                }
            }
        }
    }
}

TEST_P(MomentGenerationTest, RefusalsRecordNothing) {
    // Has to run before prepare_textures_checked, while the fixture's new pass has nothing bound.
    auto unbound = execute(ShadowTechnique::EVSM, kMomentLayers, kMomentMapSize);
    ASSERT_FALSE(unbound.ok());
    EXPECT_EQ(unbound.error().message(), "moment textures must be bound before execution");

    gpu::resources::TrackedTexture depth = depth_array();
    gpu::resources::TrackedTexture moments = moment_array();
    ASSERT_TRUE(pass_->prepare_textures_checked(device(), depth, moments).ok());
    // The textures are bound and the size fits from here on, so the technique alone causes this
    // refusal.
    auto pcf = execute(ShadowTechnique::PCF, kMomentLayers, kMomentMapSize);
    ASSERT_FALSE(pcf.ok());
    EXPECT_EQ(pcf.error().kind(), ErrorKind::Render);
    EXPECT_EQ(pcf.error().message(), "PCF does not produce moment shadows");
    auto size = execute(ShadowTechnique::VSM, kMomentLayers, 1000);
    ASSERT_FALSE(size.ok());
    EXPECT_EQ(size.error().message(), "shadow resolution must be a positive power of two, got 1000");
    // 16 passes the power-of-two check that stopped 1000 and so reaches the comparison with the
    // bound 8 x 8 textures.
    auto requested = execute(ShadowTechnique::VSM, kMomentLayers, 16);
    ASSERT_FALSE(requested.ok());
    EXPECT_EQ(requested.error().message(),
              "moment generation texture mismatch: depth=8x8x2, moments=8x8x2, requested=16x16x2");

    // A refused preparation keeps the earlier binding.
    gpu::resources::TrackedTexture four_layers = moment_array(kMomentMapSize, 4);
    auto mismatch = pass_->prepare_textures_checked(device(), depth, four_layers);
    ASSERT_FALSE(mismatch.ok());
    EXPECT_EQ(mismatch.error().message(), "moment generation texture mismatch: depth=8x8x2, moments=8x8x4");
    // Succeeds without another preparation, which shows that the 8 x 8 x 2 pair is still the bound
    // one.
    EXPECT_TRUE(execute(ShadowTechnique::MSM, kMomentLayers, kMomentMapSize).ok());
}

// Works on plain descriptions and needs no device, hence TEST rather than TEST_P. Each variant
// below changes one field of an accepted pair, so the message tells which check answered.
TEST(MomentTextureChecks, DescriptionsAreCheckedInOrder) {
    TextureDescription depth{WGPUTextureDimension_2D, WGPUTextureFormat_Depth32Float, 2048, 2048, 3, 1,
                             WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment};
    TextureDescription moments{WGPUTextureDimension_2D, WGPUTextureFormat_RGBA16Float, 2048, 2048, 3, 1,
                               WGPUTextureUsage_TextureBinding | WGPUTextureUsage_StorageBinding};
    EXPECT_TRUE(validate_bound_textures(depth, moments).ok());
    // Returns text in either case, so an unexpected acceptance shows up as "accepted" against the
    // wanted message.
    const auto refused = [&](TextureDescription d, TextureDescription m) {
        auto r = validate_bound_textures(d, m);
        return r.ok() ? std::string("accepted") : r.error().message();
    };
    TextureDescription oblong = depth;
    oblong.height = 1024;
    EXPECT_EQ(refused(oblong, moments), "moment generation texture mismatch: depth=2048x1024x3, moments=2048x2048x3");
    TextureDescription multisampled = moments;
    multisampled.sample_count = 4;
    EXPECT_EQ(refused(depth, multisampled), "moment generation textures must be single-sampled");
    TextureDescription volume = moments;
    volume.dimension = WGPUTextureDimension_3D;
    EXPECT_EQ(refused(depth, volume), "moment generation textures must use the D2 texture dimension");
    TextureDescription depth24 = depth;
    depth24.format = WGPUTextureFormat_Depth24Plus;
    EXPECT_EQ(refused(depth24, moments), "moment generation depth texture must be sampleable Depth32Float");
    TextureDescription unstorable = moments;
    // Drops only the storage flag; the format stays the accepted one.
    unstorable.usage = WGPUTextureUsage_TextureBinding;
    EXPECT_EQ(refused(depth, unstorable), "moment generation output must be sampleable and storage-bindable Rgba16Float");
    TextureDescription five = depth;
    // Five layers also disagree with the three of the moments, so expecting the cascade count
    // message fixes that this check comes before the extent comparison.
    five.layers = 5;
    EXPECT_EQ(refused(five, moments), "shadow cascade count must be within 1..=4, got 5");
}

QV_GPU_TEST_ON_BACKENDS(MomentGenerationTest);

}  // namespace
}  // namespace qv::render::shadows::testing
