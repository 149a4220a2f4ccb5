// The separable moment blur: the filter it applies (checked against a host
// rendition), its bilateral weights for EVSM, its refusals and its cache.
#include "render/shadows/gpu/blur_pass.hpp"

#include <cmath>
#include <functional>

#include "support.hpp"

namespace qv::render::shadows::testing {
namespace {

// Wide enough that the inner texels have all three neighbours on either side, small enough that
// many texels still sit near a border.
constexpr std::uint32_t kBlurSize = 16;
// More than one layer, so that a filter reading from the wrong layer shows up.
constexpr std::uint32_t kBlurLayers = 2;

// One direction of the 7-tap Gaussian, renormalised where taps leave the
// layer, with optional bilateral factors; the result is stored as halves.
std::vector<float> host_blur_pass(const std::vector<float>& in, std::uint32_t size, std::uint32_t layers, bool horizontal,
                                  const std::function<float(const float*, const float*)>& factor) {
    // Centre weight, then the weights at distance 1, 2 and 3, each used on both sides. They add up
    // to 0.227027 + 2 * 0.3702702 = 0.9675674, not 1, so the division by the total matters even
    // where no tap is missing.
    const float weights[4] = {0.227027f, 0.1945946f, 0.1216216f, 0.054054f};
    std::vector<float> out(in.size());
    for (std::uint32_t l = 0; l < layers; ++l)
        for (std::uint32_t y = 0; y < size; ++y)
            for (std::uint32_t x = 0; x < size; ++x) {
                // Layers follow each other, then rows, then texels of four floats. With size 16,
                // layer 1, row 2, column 3 starts at ((16 + 2) * 16 + 3) * 4 = 1164.
                const float* centre = &in[((l * size + y) * size + x) * 4];
                // The total starts with the centre weight, which takes no factor, so it is never
                // zero and the division below is defined.
                double sum[4], total = weights[0];
                for (int c = 0; c < 4; ++c) sum[c] = weights[0] * centre[c];
                for (int k = 1; k <= 3; ++k)
                    for (int side : {1, -1}) {
                        // The casts make the arithmetic signed: column 0 minus 1 must become -1
                        // for the border test to reject it, not wrap to a huge unsigned value.
                        const int sx = static_cast<int>(x) + (horizontal ? side * k : 0);
                        const int sy = static_cast<int>(y) + (horizontal ? 0 : side * k);
                        // Taps outside are dropped from both the sum and the total, not clamped to
                        // the border. At column 0 with a factor of 1 the horizontal total is
                        // 0.227027 + 0.3702702 = 0.5973.
                        if (sx < 0 || sy < 0 || sx >= static_cast<int>(size) || sy >= static_cast<int>(size)) continue;
                        const float* s = &in[((l * size + sy) * size + sx) * 4];
                        // The factor also enters the total, so a rejected neighbour shifts its
                        // share to the remaining taps instead of darkening the result.
                        const double w = weights[k] * factor(s, centre);
                        for (int c = 0; c < 4; ++c) sum[c] += w * s[c];
                        total += w;
                    }
                // Sums are kept in double and rounded once here, so the second pass starts from
                // half-float values just as a pass reading a stored texture would.
                for (int c = 0; c < 4; ++c) out[((l * size + y) * size + x) * 4 + c] = round_to_half(static_cast<float>(sum[c] / total));
            }
    return out;
}

// Rounds the input first, because the RGBA16Float atlas cannot hold the full floats. Horizontal
// runs before vertical; with the rounding between them and with bilateral factors the two are not
// interchangeable.
std::vector<float> host_blur(const std::vector<float>& atlas, const std::function<float(const float*, const float*)>& factor) {
    std::vector<float> rounded(atlas.size());
    for (std::size_t i = 0; i < atlas.size(); ++i) rounded[i] = round_to_half(atlas[i]);
    return host_blur_pass(host_blur_pass(rounded, kBlurSize, kBlurLayers, true, factor), kBlurSize, kBlurLayers, false, factor);
}

// Turns the host filter into a plain Gaussian, for comparison with a technique other than EVSM.
float no_factor(const float*, const float*) { return 1.0f; }

class BlurTest : public ShadowGpuTest {
protected:
    void SetUp() override {
        ShadowGpuTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function. Without
        // this check the pass would be created although the base set-up did not complete.
        if (IsSkipped() || HasFatalFailure()) return;
        auto pass = ShadowBlurPass::create(device());
        ASSERT_TRUE(pass.ok()) << pass.error().display();
        pass_.emplace(std::move(*pass));
    }
    void TearDown() override {
        // Releases the pass and its GPU objects before the base class takes down what they were
        // created from.
        pass_.reset();
        ShadowGpuTest::TearDown();
    }
    // The defaults describe an atlas the blur accepts, so a refusal test can spoil one property at
    // a time. The copy usages are there for uploading values and reading them back.
    gpu::resources::TrackedTexture atlas(std::uint32_t size = kBlurSize, std::uint32_t layers = kBlurLayers,
                                    WGPUTextureFormat format = WGPUTextureFormat_RGBA16Float,
                                    WGPUTextureUsage usage = WGPUTextureUsage_StorageBinding | WGPUTextureUsage_TextureBinding |
                                                             WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst) {
        return make_array(size, layers, format, usage);
    }
    Result<void> blur(const gpu::resources::TrackedTexture& texture, std::uint32_t cascades, std::uint32_t size,
                            ShadowTechnique technique = ShadowTechnique::VSM, float exponent = 5.5f) {
        // Assigned by reference while the commands are recorded and returned afterwards, so a
        // refusal reaches the test as a value and not as a failure inside the callback.
        Result<void> outcome;
        run_commands([&](const gpu::CommandEncoder& encoder) {
            outcome = pass_->execute(device(), queue(), encoder, texture, cascades, size, technique, exponent);
        });
        return outcome;
    }
    // Reads kBlurLayers layers in order, which gives the same indexing as the host arrays. It
    // therefore suits only atlases with that many layers.
    std::vector<float> read_all(const gpu::resources::TrackedTexture& texture) {
        std::vector<float> all;
        for (std::uint32_t l = 0; l < kBlurLayers; ++l) {
            auto layer = read_rgba16f_layer(texture, l);
            all.insert(all.end(), layer.begin(), layer.end());
        }
        return all;
    }
    void expect_close(const std::vector<float>& got, const std::vector<float>& want) {
        ASSERT_EQ(got.size(), want.size());
        // The relative part allows for half-float rounding, the absolute part keeps expected
        // values at or near zero from demanding an exact match.
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_NEAR(got[i], want[i], std::fabs(want[i]) * 2e-3 + 1e-5) << "value " << i;
    }
    std::optional<ShadowBlurPass> pass_;
};

TEST_P(BlurTest, ConstantLayersStayConstant) {
    gpu::resources::TrackedTexture texture = atlas();
    std::vector<float> values(kBlurSize * kBlurSize * kBlurLayers * 4);
    // A layer holds 16 * 16 * 4 = 1024 floats, so the integer division picks the layer: 0.25 for
    // the first, 0.75 for the second. Any mixing between layers would move both.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = (i / (kBlurSize * kBlurSize * 4)) == 0 ? 0.25f : 0.75f;
    write_rgba16f(texture, values);
    ASSERT_TRUE(blur(texture, kBlurLayers, kBlurSize).ok());
    // Up to the rounding of the half-float stores (which may round towards
    // zero): without renormalisation the border texels would lose up to a
    // third of their value.
    const std::vector<float> got = read_all(texture);
    ASSERT_EQ(got.size(), values.size());
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], values[i], values[i] * 1.5e-3) << "value " << i;
}

TEST_P(BlurTest, SeparableGaussianMatchesHost) {
    gpu::resources::TrackedTexture texture = atlas();
    std::vector<float> values(kBlurSize * kBlurSize * kBlurLayers * 4);
    // A repeatable scatter of values from 0 to 1: indices 1, 2 and 3 give 0.41, 0.82 and 0.22.
    // Neighbouring texels and channels differ, so swapped axes or channels would not go unnoticed.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>((i * 7919) % 101) / 100.0f;
    write_rgba16f(texture, values);
    ASSERT_TRUE(blur(texture, kBlurLayers, kBlurSize).ok());
    expect_close(read_all(texture), host_blur(values, no_factor));
}

TEST_P(BlurTest, EvsmWeightsStopAtDepthEdges) {
    // Left half at depth 0.3, right half at 0.8, warped as EVSM stores them.
    const float c = 5.5f;
    gpu::resources::TrackedTexture texture = atlas();
    std::vector<float> values(kBlurSize * kBlurSize * kBlurLayers * 4);
    for (std::uint32_t l = 0; l < kBlurLayers; ++l)
        for (std::uint32_t y = 0; y < kBlurSize; ++y)
            for (std::uint32_t x = 0; x < kBlurSize; ++x) {
                // The right half also rises by 0.001 per row. Its vertical taps thus get factors
                // slightly below 1, such as exp(-0.045) = 0.956 three rows away, and not just all
                // or nothing.
                const float d = x < kBlurSize / 2 ? 0.3f : 0.8f + 0.001f * static_cast<float>(y);
                const float p = std::exp(c * (d - 1.0f)), n = std::exp(-c * d);
                float* t = &values[((l * kBlurSize + y) * kBlurSize + x) * 4];
                // Each warped depth is followed by its square, and the negative warp keeps its
                // sign.
                t[0] = p, t[1] = p * p, t[2] = -n, t[3] = n * n;
            }
    write_rgba16f(texture, values);
    ASSERT_TRUE(blur(texture, kBlurLayers, kBlurSize, ShadowTechnique::EVSM, 8.0f).ok());  // 8 is used as 5.5
    // Inverts the positive warp: for depth 0.3 the logarithm is -3.85, and 1 - 3.85 / 5.5 is 0.3
    // again. The lower bound exp(-c) is the warp of depth 0 and keeps the logarithm away from
    // zero.
    const auto depth = [c](const float* v) { return 1.0 + std::log(std::max<double>(v[0], std::exp(-c))) / c; };
    const auto bilateral = [&](const float* s, const float* centre) {
        // Depth differences are measured in units of 0.01. Across the edge they are at least 0.5,
        // or 50 units, and exp(-1250) is zero as a float, so nothing crosses.
        const double delta = (depth(s) - depth(centre)) / 0.01;
        return static_cast<float>(std::exp(-0.5 * delta * delta));
    };
    const std::vector<float> got = read_all(texture);
    expect_close(got, host_blur(values, bilateral));
    // Next to the edge the left side keeps its own moments.
    EXPECT_NEAR(got[((kBlurSize / 2 - 1) * 4) + 0], round_to_half(std::exp(c * (0.3f - 1.0f))), 1e-3);
}

TEST_P(BlurTest, RefusedAtlasesRecordNothing) {
    // Folds both outcomes into one string, so an unexpected acceptance shows up as a readable
    // mismatch.
    const auto message = [&](const gpu::resources::TrackedTexture& texture, std::uint32_t cascades, std::uint32_t size,
                             ShadowTechnique technique, float exponent) {
        auto r = blur(texture, cascades, size, technique, exponent);
        return r.ok() ? std::string("accepted") : r.error().message();
    };
    gpu::resources::TrackedTexture three = atlas(kBlurSize, 3);
    EXPECT_EQ(message(three, 3, 8, ShadowTechnique::VSM, 5.5f),
              "moment blur atlas mismatch: texture=16x16x3, requested=8x8x3");
    // The exponent 0 is invalid for EVSM as well, so the expected text shows that the cascade
    // limit is checked before the exponent.
    gpu::resources::TrackedTexture five = atlas(kBlurSize, 5);
    EXPECT_EQ(message(five, 5, kBlurSize, ShadowTechnique::EVSM, 0.0f), "moment blur supports at most four cascades");
    // Zero also differs from the three layers of the atlas; the message shows that the nonzero
    // check comes before the comparison with the texture.
    EXPECT_EQ(message(three, 0, kBlurSize, ShadowTechnique::VSM, 5.5f),
              "moment blur dimensions and cascade count must be nonzero");
    for (float exponent : {0.0f, -1.0f, INFINITY, NAN})
        EXPECT_EQ(message(three, 3, kBlurSize, ShadowTechnique::EVSM, exponent),
                  "EVSM moment blur exponent must be finite and greater than zero")
            << exponent;
    gpu::resources::TrackedTexture wide = atlas(kBlurSize, 3, WGPUTextureFormat_RGBA32Float);
    EXPECT_EQ(message(wide, 3, kBlurSize, ShadowTechnique::VSM, 5.5f), "moment blur requires an Rgba16Float atlas");
    gpu::resources::TrackedTexture unstorable = atlas(kBlurSize, 3, WGPUTextureFormat_RGBA16Float, WGPUTextureUsage_TextureBinding);
    EXPECT_EQ(message(unstorable, 3, kBlurSize, ShadowTechnique::VSM, 5.5f),
              "moment blur atlas requires TEXTURE_BINDING and STORAGE_BINDING usage");
    // Has to stand before the loop below, whose accepted calls do create the intermediate.
    EXPECT_EQ(pass_->intermediate(), nullptr);  // nothing was prepared

    // The exponents EVSM refuses reach the shader as 0 for the other techniques.
    for (float exponent : {0.0f, -1.0f, INFINITY, NAN})
        EXPECT_EQ(message(three, 3, kBlurSize, ShadowTechnique::VSM, exponent), "accepted") << exponent;
}

TEST_P(BlurTest, SteadyFramesCreateNoObjects) {
    gpu::resources::TrackedTexture first = atlas();
    ASSERT_TRUE(blur(first, kBlurLayers, kBlurSize).ok());
    const gpu::resources::TrackedTexture* intermediate = pass_->intermediate();
    ASSERT_NE(intermediate, nullptr);
    // The id is compared, not the pointer, because a replacement texture could live at the same
    // address inside the pass.
    const std::uint64_t intermediate_id = intermediate->booking().id();
    const WGPUBindGroup group = pass_->horizontal_group();
    ASSERT_TRUE(blur(first, kBlurLayers, kBlurSize).ok());
    EXPECT_EQ(pass_->intermediate()->booking().id(), intermediate_id);
    EXPECT_EQ(pass_->horizontal_group(), group);

    // Another atlas of the same shape keeps the intermediate, not the groups.
    gpu::resources::TrackedTexture second = atlas();
    // A bind group refers to the views of one particular atlas, so it cannot serve another one,
    // whereas the intermediate depends only on the shape.
    ASSERT_TRUE(blur(second, kBlurLayers, kBlurSize).ok());
    EXPECT_EQ(pass_->intermediate()->booking().id(), intermediate_id);
    EXPECT_NE(pass_->horizontal_group(), group);

    // Size and layer count both shrink. The intermediate is made anew to match and not kept
    // because the larger one would have room.
    gpu::resources::TrackedTexture smaller = atlas(8, 1);
    ASSERT_TRUE(blur(smaller, 1, 8).ok());
    EXPECT_NE(pass_->intermediate()->booking().id(), intermediate_id);
    EXPECT_EQ(pass_->intermediate()->size().width, 8u);
}

QV_GPU_TEST_ON_BACKENDS(BlurTest);

}  // namespace
}  // namespace qv::render::shadows::testing
