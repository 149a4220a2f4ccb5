// The GI composition and debug packing against a host computation of the
// same formulas, pixel by pixel, on small synthetic images: one pixel a
// case, each case a rule of the composition (AO darkening, the indirect
// light's energy budget, reflections only where a ray hit on a smooth
// surface, bad numbers written black).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "foundation/util/half_float.hpp"
#include "gpu/readback/texture_readback.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "support/gpu_fixture.hpp"
#include "viewer/core/gi_pass.hpp"

namespace qv::viewer {
namespace {

using gpu::testing::GpuTest;
using Texel = std::array<float, 4>;
using Bytes4 = std::array<std::uint8_t, 4>;

// Half precision has NaN and infinity too, so both reach the shader as they are through the
// float-to-half conversion.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One pixel's inputs. Values are exact in half precision, so the host
// works on what the GPU reads.
struct Pixel {
    // Each image is a member that input() picks by pointer. Some channels carry more than color:
    // ao counts only in the first, normal has the roughness in alpha, material the metallic factor
    // in alpha, and ssr is above 0 in alpha where a ray hit.
    const char* name;
    Texel baseline, diffuse, specular, ao, ssgi, ssr, normal;
    Bytes4 material;
};

// The Rec. 709 luminance weights. They add up to 1, so a gray's luminance is its own value.
float lum(float r, float g, float b) { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }

// The composition as its rules state it, written independently of the shader.
Texel host_composite(const Pixel& p, const GiCompositeParams& q) {
    // The weight moves the factor from 1, no darkening, towards the AO value: AO 0.5 at weight 0.5
    // gives 0.75. With AO off the factor is 1.
    const float eff_ao =
        q.ao_enable ? 1.0f + (std::clamp(p.ao[0], 0.0f, 1.0f) - 1.0f) * std::clamp(q.ao_weight, 0.0f, 1.0f) : 1.0f;
    float d_ao[3], g[3];
    for (int c = 0; c < 3; ++c) {
        // AO darkens the diffuse light only; the specular light enters the sum undimmed.
        d_ao[c] = p.diffuse[c] * eff_ao;
        g[c] = q.ssgi_enable ? p.ssgi[c] * std::clamp(q.ssgi_weight, 0.0f, 1.0f) : 0.0f;
    }
    // A cap below 1 is raised to 1, so the budget is never set below the light that was there
    // before.
    const float cap = std::max(q.energy_cap, 1.0f);
    // Measured after the AO, while y_base below is measured before it: light that the AO removed
    // becomes room for indirect light.
    const float y_after = lum(d_ao[0] + p.specular[0], d_ao[1] + p.specular[1], d_ao[2] + p.specular[2]);
    const float y_base = lum(p.diffuse[0] + p.specular[0], p.diffuse[1] + p.specular[1], p.diffuse[2] + p.specular[2]);
    const float budget = std::max(cap * y_base - y_after, 0.0f);
    const float y_extra = lum(g[0], g[1], g[2]);
    // For the over-budget pixel y_base is 0.5, the budget 1.05 x 0.5 - 0.5 = 0.025 and the
    // indirect luminance 2, so the scale is 0.0125 and each channel ends at 0.5 + 2 x 0.0125 =
    // 0.525. At 1e-4 or less the light is added unscaled, which avoids dividing by almost nothing.
    const float scale = y_extra > 1e-4f ? std::clamp(budget / y_extra, 0.0f, 1.0f) : 1.0f;
    const float rough = std::clamp(p.normal[3], 0.0f, 1.0f);
    const float metal = std::clamp(p.material[3] / 255.0f, 0.0f, 1.0f);
    float f0 = 0.0f;
    for (int c = 0; c < 3; ++c) f0 += 0.04f + (p.material[c] / 255.0f - 0.04f) * metal;
    // Each channel goes from 0.04 to the material color as metal rises, and the mean of the three
    // serves for all of them. kGold at full metal gives (255 + 191 + 64) / 255 / 3 = 0.667.
    f0 = std::clamp(f0 / 3.0f, 0.02f, 0.98f);
    const float hit = p.ssr[3] > 0.0f ? 1.0f : 0.0f;
    // The mix towards the reflection. A miss, a disabled effect or roughness 1 makes it 0 and
    // leaves the specular base; smoothness counts squared, so roughness 0.25 leaves 0.75 x 0.75 =
    // 0.5625 of it.
    const float k = std::clamp(hit * (q.ssr_enable ? 1.0f : 0.0f) * std::clamp(q.ssr_weight, 0.0f, 1.0f) * f0 *
                                   std::max(1.0f - rough, 0.0f) * std::max(1.0f - rough, 0.0f),
                               0.0f, 1.0f);
    // The baseline gives only its alpha; its color does not enter the result.
    Texel out{0.0f, 0.0f, 0.0f, p.baseline[3]};
    bool bad = false;
    for (int c = 0; c < 3; ++c) {
        // For the smooth metal k is 0.667, so red becomes 0.5 + (4 - 0.5) x 0.667 = 2.83.
        const float s_final = p.specular[c] + (p.ssr[c] - p.specular[c]) * k;
        const float sum = d_ao[c] + g[c] * scale + s_final;
        // Written as a comparison so that a NaN, for which it is false, gives 0.
        out[c] = sum > 0.0f ? sum : 0.0f;
        // Judged on the sum before the clamp, so a huge negative value counts as bad too. One bad
        // channel turns all three black.
        if (std::isnan(sum) || sum > 1e9f || sum < -1e9f) bad = true;
    }
    if (bad) out[0] = out[1] = out[2] = 0.0f;
    return out;
}

// A NaN packs as 0.
float unit(float x, float top) { return std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, top) / top; }

Texel host_debug(const Pixel& p) {
    // Red is the AO, green the indirect luminance and blue the reflected luminance times its
    // alpha, the last two over a range of 4: an indirect luminance of 2 packs as 0.5. A missed
    // reflection with alpha 0 packs as 0 however bright its color is.
    return {unit(p.ao[0], 1.0f), unit(lum(p.ssgi[0], p.ssgi[1], p.ssgi[2]), 4.0f),
            unit(lum(p.ssr[0], p.ssr[1], p.ssr[2]) * p.ssr[3], 4.0f), 1.0f};
}

// Black with alpha 1, not four zeros.
const Texel kZero = {0.0f, 0.0f, 0.0f, 1.0f};
const Texel kSmooth = {0.5f, 0.5f, 1.0f, 0.0f};  // roughness 0
// Alpha 255 makes it fully metallic, so the reflectance comes from the color alone.
const Bytes4 kGold = {255, 191, 64, 255};

// Built on the first call and shared by the tests. FixedFactsOfTheComposition takes cases by index
// and the dispatch test needs more than eight pixels, so new cases belong at the end.
const std::vector<Pixel>& pixels() {
    static const std::vector<Pixel> all = {
        {"everything at once", {0, 0, 0, 0.75f}, {0.5f, 0.25f, 0.125f, 1}, {0.25f, 0.25f, 0.25f, 1}, {0.5f, 0, 0, 1},
         {0.25f, 0.5f, 0.125f, 1}, {1.0f, 0.5f, 0.25f, 1}, {0.5f, 0.5f, 1.0f, 0.25f}, {128, 64, 32, 255}},
        {"indirect light over the budget is scaled down", {0, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, kZero,
         {1, 0, 0, 1}, {2, 2, 2, 1}, {0, 0, 0, 0}, kSmooth, {0, 0, 0, 0}},
        {"tiny indirect light is added unscaled despite a zero budget", {0, 0, 0, 1}, kZero, kZero, {1, 0, 0, 1},
         {0.0000610352f, 0.0000610352f, 0.0000610352f, 1}, {0, 0, 0, 0}, kSmooth, {0, 0, 0, 0}},
        {"larger indirect light with a zero budget adds nothing", {0, 0, 0, 1}, kZero, kZero, {1, 0, 0, 1},
         {0.5f, 0.5f, 0.5f, 1}, {0, 0, 0, 0}, kSmooth, {0, 0, 0, 0}},
        {"a missed reflection keeps the specular base", {0, 0, 0, 1}, kZero, {0.5f, 0.25f, 0.125f, 1}, {1, 0, 0, 1},
         {0, 0, 0, 1}, {4, 4, 4, 0}, kSmooth, kGold},
        {"roughness 1 keeps the specular base", {0, 0, 0, 1}, kZero, {0.5f, 0.25f, 0.125f, 1}, {1, 0, 0, 1},
         {0, 0, 0, 1}, {4, 4, 4, 1}, {0.5f, 0.5f, 1.0f, 1.0f}, kGold},
        {"a smooth metal takes most of the reflection", {0, 0, 0, 1}, kZero, {0.5f, 0.25f, 0.125f, 1}, {1, 0, 0, 1},
         {0, 0, 0, 1}, {4, 2, 1, 1}, kSmooth, kGold},
        {"NaN is written black with the alpha kept", {0, 0, 0, 0.5f}, {0.5f, 0.5f, 0.5f, 1}, kZero, {1, 0, 0, 1},
         {kNaN, 0, 0, 1}, {0, 0, 0, 0}, kSmooth, {0, 0, 0, 0}},
        {"an infinite channel is written black", {0, 0, 0, 0.25f}, kZero, {kInf, 0, 0, 1}, {1, 0, 0, 1},
         {0, 0, 0, 1}, {0, 0, 0, 0}, kSmooth, {0, 0, 0, 0}},
        {"negative light is clamped at zero", {0, 0, 0, 1}, {-1.0f, 0.5f, -0.25f, 1}, kZero, {1, 0, 0, 1},
         {0, 0, 0, 1}, {0, 0, 0, 0}, kSmooth, {0, 0, 0, 0}},
    };
    return all;
}

class GiPassTest : public GpuTest {
protected:
    // The number of cases is the width of the images, which are one pixel high.
    static std::uint32_t count() { return static_cast<std::uint32_t>(pixels().size()); }

    // One texel a case at 8 bytes each; CopyDst is added for the upload.
    gpu::resources::TrackedTexture half_row(const std::vector<Texel>& row, WGPUTextureUsage usage) {
        const auto width = static_cast<std::uint32_t>(row.size());
        auto t = gpu::resources::tracked_create_texture(
            device(), gpu::texture_2d("test row", width, 1, WGPUTextureFormat_RGBA16Float,
                                      usage | WGPUTextureUsage_CopyDst));
        EXPECT_TRUE(t.ok());
        std::vector<std::uint16_t> data;
        for (const Texel& v : row)
            for (float c : v) data.push_back(foundation::util::float_to_half(c));
        gpu::write_texture(queue(), gpu::TextureRegion{t->texture()},
                           gpu::bytes_of(std::span<const std::uint16_t>(data)), gpu::TexelLayout{0, width * 8u, 1},
                           gpu::Extent3D{width, 1, 1});
        return std::move(*t);
    }
    // Takes a pointer to a Pixel member and lays that member of all cases side by side, so texel i
    // of each image belongs to case i.
    template <class Field>
    gpu::resources::TrackedTexture input(Field field) {
        std::vector<Texel> row;
        for (const Pixel& p : pixels()) row.push_back(p.*field);
        return half_row(row, WGPUTextureUsage_TextureBinding);
    }
    // Separate from input() because the material is stored as bytes. Rgba8Unorm reads a byte as
    // value / 255, the same division the host does.
    gpu::resources::TrackedTexture material() {
        auto t = gpu::resources::tracked_create_texture(
            device(), gpu::texture_2d("test material", count(), 1, WGPUTextureFormat_RGBA8Unorm,
                                      WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst));
        EXPECT_TRUE(t.ok());
        std::vector<std::uint8_t> data;
        for (const Pixel& p : pixels()) data.insert(data.end(), p.material.begin(), p.material.end());
        gpu::write_texture(queue(), gpu::TextureRegion{t->texture()}, data, gpu::TexelLayout{0, count() * 4u, 1},
                           gpu::Extent3D{count(), 1, 1});
        return std::move(*t);
    }
    // An output holding -1 everywhere, so unwritten texels show.
    gpu::resources::TrackedTexture output() {
        return half_row(std::vector<Texel>(count(), Texel{-1, -1, -1, -1}),
                        WGPUTextureUsage_StorageBinding | WGPUTextureUsage_CopySrc);
    }
    std::vector<Texel> texels(const gpu::resources::TrackedTexture& t) {
        auto bytes = gpu::readback::read_texture_tight(device(), queue(), t, count(), 1, WGPUTextureFormat_RGBA16Float);
        EXPECT_TRUE(bytes.ok());
        std::vector<Texel> out;
        if (!bytes) return out;
        const std::vector<float> f = foundation::util::halves_to_floats(*bytes);
        for (std::size_t i = 0; i + 3 < f.size(); i += 4) out.push_back({f[i], f[i + 1], f[i + 2], f[i + 3]});
        return out;
    }
    // Composition and debug images of every pixel under the parameters, the
    // pass dispatched over `dispatch_width` pixels.
    void run(GiPass& pass, const GiCompositeParams& params, std::vector<Texel>& composed,
             std::vector<Texel>& debug) {
        // Kept in locals to the end of the function, so the textures outlive the views, the
        // recorded passes and the readback.
        auto baseline = input(&Pixel::baseline), diffuse = input(&Pixel::diffuse),
             specular = input(&Pixel::specular), ao = input(&Pixel::ao), ssgi = input(&Pixel::ssgi),
             ssr = input(&Pixel::ssr), normal = input(&Pixel::normal);
        auto mat = material();
        auto out = output(), dbg = output();
        // Written through the queue before the commands are submitted, so the passes see these
        // parameters.
        pass.write_params(queue(), params);
        GiCompositeViews views{baseline.create_view(), diffuse.create_view(), specular.create_view(),
                               ao.create_view(),       ssgi.create_view(),    ssr.create_view(),
                               normal.create_view(),   mat.create_view(),     out.create_view()};
        // Both passes go into one encoder. The debug pass reads the AO, indirect and reflection
        // inputs, not the composed image, so it does not depend on the composition's result.
        run_commands([&](const gpu::CommandEncoder& encoder) {
            ASSERT_TRUE(pass.record_composite(device(), encoder, views, nullptr).ok());
            ASSERT_TRUE(
                pass.record_debug(device(), encoder, views.ao, views.ssgi, views.ssr, dbg.create_view()).ok());
        });
        composed = texels(out);
        debug = texels(dbg);
    }
    static void expect_near(const Texel& got, const Texel& want, const std::string& what) {
        // The tolerance grows with values above 1, as the steps of half precision do: at 2.83 it
        // is about 0.0057. A NaN from the shader fails, since its difference is not within any
        // bound.
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got[c], want[c], 2e-3f * std::max(1.0f, std::fabs(want[c]))) << what << " channel " << c;
    }
};

TEST_P(GiPassTest, CompositionAndDebugMatchTheHostPixelByPixel) {
    auto pass = GiPass::create(device(), count(), 1);
    ASSERT_TRUE(pass.ok()) << pass.error().message();
    ASSERT_TRUE(pass->has_pipelines());
    // Read before any write_params, so this is the value the pass starts with.
    EXPECT_EQ(pass->last_params().energy_cap, 1.05f);
    GiCompositeParams none;
    none.ao_enable = none.ssgi_enable = none.ssr_enable = 0;
    GiCompositeParams half_weights;
    half_weights.ao_weight = 0.5f;
    half_weights.ssgi_weight = 0.5f;
    half_weights.ssr_weight = 2.0f;  // clamped to 1
    // One pass serves all three parameter sets in turn, so a later write has to replace the
    // earlier one.
    for (const GiCompositeParams& params : {GiCompositeParams{}, none, half_weights}) {
        std::vector<Texel> composed, debug;
        run(*pass, params, composed, debug);
        ASSERT_EQ(composed.size(), pixels().size());
        for (std::size_t i = 0; i < pixels().size(); ++i) {
            const Pixel& p = pixels()[i];
            // The enable flag tells the run without effects apart from the other two in a failure
            // message.
            const std::string what = std::string(p.name) + " (enables " + std::to_string(params.ao_enable) + ")";
            expect_near(composed[i], host_composite(p, params), what);
            expect_near(debug[i], host_debug(p), std::string("debug: ") + p.name);
        }
    }
}

// Runs only the host formulas. The pixel comparison shows that shader and host agree; the numbers
// here keep both from agreeing on something wrong.
TEST_P(GiPassTest, FixedFactsOfTheComposition) {
    // The host computation must itself say what the rules say.
    const std::vector<Pixel>& p = pixels();
    GiCompositeParams none;
    none.ao_enable = none.ssgi_enable = none.ssr_enable = 0;
    // Without effects: D + S, the baseline alpha.
    const Texel plain = host_composite(p[0], none);
    // 0.5 diffuse + 0.25 specular, with the AO of 0.5 switched off.
    EXPECT_FLOAT_EQ(plain[0], 0.75f);
    EXPECT_FLOAT_EQ(plain[3], 0.75f);
    // Over budget: exactly 1.05 x the baseline luminance.
    const Texel budget = host_composite(p[1], GiCompositeParams{});
    EXPECT_NEAR(lum(budget[0], budget[1], budget[2]), 1.05f * 0.5f, 1e-6f);
    // Its luminance of about 0.00006 is under the 1e-4 threshold, so it is added whole although
    // the budget is 0.
    EXPECT_FLOAT_EQ(host_composite(p[2], GiCompositeParams{})[0], 0.0000610352f);
    // With no base light the budget is 0, and at luminance 0.5 the scale becomes 0 / 0.5 = 0.
    EXPECT_FLOAT_EQ(host_composite(p[3], GiCompositeParams{})[0], 0.0f);
    // Exact equality holds here because k is exactly 0, which leaves the specular base as it was;
    // the next case gets there through 1 - roughness = 0.
    EXPECT_EQ(host_composite(p[4], GiCompositeParams{})[0], 0.5f);
    EXPECT_EQ(host_composite(p[5], GiCompositeParams{})[0], 0.5f);
    EXPECT_GT(host_composite(p[6], GiCompositeParams{})[0], 2.0f);
    EXPECT_EQ(host_composite(p[7], GiCompositeParams{}), (Texel{0, 0, 0, 0.5f}));
    EXPECT_EQ(host_composite(p[8], GiCompositeParams{}), (Texel{0, 0, 0, 0.25f}));
}

TEST_P(GiPassTest, TheDispatchFollowsTheSizeWithoutARebuild) {
    auto pass = GiPass::create(device(), count(), 1);
    ASSERT_TRUE(pass.ok());
    // Only the size given to the pass changes; the images stay ten pixels wide. A width of 2
    // rounds up to one group of 8.
    pass->set_size(2, 1);
    std::vector<Texel> composed, debug;
    run(*pass, GiCompositeParams{}, composed, debug);
    ASSERT_EQ(composed.size(), pixels().size());
    // Two 8 x 8 groups would reach pixel 8; one group covers 0 to 7, and the
    // shader itself stops at the images' sizes: pixels 0 to 7 are written.
    for (std::size_t i = 0; i < pixels().size(); ++i) {
        const bool written = i < 8;
        // The cases have baseline alphas from 0.25 to 1, so an alpha of -1 can only be the
        // untouched fill.
        EXPECT_EQ(composed[i][3] != -1.0f, written) << i;
        // The debug pass writes alpha 1 for whatever pixel it reaches, which tells its texels from
        // the fill.
        EXPECT_EQ(debug[i][3] == 1.0f, written) << i;
    }
}

// Instantiates the suite; the fixed facts run along with it although they need no device.
QV_GPU_TEST_ON_BACKENDS(GiPassTest);

}  // namespace
}  // namespace qv::viewer
