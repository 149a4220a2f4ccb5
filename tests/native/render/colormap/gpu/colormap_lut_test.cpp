// The colour-map look-up texture on lavapipe and llvmpipe: its format for
// each sRGB choice, and what a shader reads from it.
#include "render/colormap/gpu/colormap_lut.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "render/colormap/srgb.hpp"
#include "render/colormap/gpu/colormap1d.hpp"
#include "gpu/webgpu/sync.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::render::colormap {
namespace {

using gpu::testing::GpuTest;

// Loads entry `index` of the look-up texture and samples its centre.
constexpr std::string_view kLutProbe = R"(
@group(0) @binding(0) var lut: texture_2d<f32>;
@group(0) @binding(1) var lut_sampler: sampler;
@group(0) @binding(2) var<storage, read_write> result: array<vec4<f32>, 2>;
@group(0) @binding(3) var<uniform> index: vec4<u32>;

@compute @workgroup_size(1)
fn main() {
    result[0] = textureLoad(lut, vec2<i32>(i32(index.x), 0), 0);
    result[1] = textureSampleLevel(lut, lut_sampler, vec2<f32>((f32(index.x) + 0.5) / 256.0, 0.5), 0.0);
}
)";

// Builds look-up textures and reads single entries back through a compute shader, so the tests see
// the values a shader gets after format decoding, not the bytes that were uploaded.
class ColormapLutTest : public GpuTest {
protected:
    static std::vector<std::uint8_t> ramp() {
        std::vector<std::uint8_t> palette(1024);
        // Each channel follows its own rule, so swapped channels or a shifted index show up: entry
        // 200 is (200, 55, 128, 100). Alpha stays at 127 or below, which reveals a conversion that
        // wrongly touches it.
        for (std::size_t i = 0; i < 256; ++i) {
            palette[4 * i] = static_cast<std::uint8_t>(i);
            palette[4 * i + 1] = static_cast<std::uint8_t>(255 - i);
            palette[4 * i + 2] = 128;
            palette[4 * i + 3] = static_cast<std::uint8_t>(i / 2);
        }
        return palette;
    }

    // Entry `index` as loaded and as sampled, four floats each.
    std::array<float, 8> read_entry(const ColormapLUT& lut, std::uint32_t index) {
        // The uniform in the shader is a vec4<u32>, so 16 bytes are sent although only x is used.
        const std::uint32_t query[4] = {index, 0, 0, 0};
        gpu::Buffer uniform = make_buffer(sizeof query, WGPUBufferUsage_Uniform, query);
        gpu::Buffer output = make_buffer(32, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
        // WebGPU lets a MapRead buffer be combined with CopyDst only, so the shader cannot write
        // to it. The result goes to the storage buffer first and is copied over.
        gpu::Buffer readback = make_buffer(32, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
        gpu::ShaderModule shader = make_shader(kLutProbe);
        WGPUComputePipelineDescriptor pipeline_desc = WGPU_COMPUTE_PIPELINE_DESCRIPTOR_INIT;
        pipeline_desc.compute.module = shader.get();
        pipeline_desc.compute.entryPoint = {"main", WGPU_STRLEN};
        gpu::ComputePipeline pipeline(a().wgpuDeviceCreateComputePipeline(device().get(), &pipeline_desc));
        // The pipeline descriptor names no layout, so WebGPU derives one from the shader. The
        // entries below must therefore match the bindings 0 to 3 that kLutProbe uses; a binding
        // the shader stops using would drop out of the layout and make the bind group invalid.
        gpu::BindGroupLayout layout(a().wgpuComputePipelineGetBindGroupLayout(pipeline.get(), 0));
        WGPUBindGroupEntry entries[4] = {WGPU_BIND_GROUP_ENTRY_INIT, WGPU_BIND_GROUP_ENTRY_INIT,
                                         WGPU_BIND_GROUP_ENTRY_INIT, WGPU_BIND_GROUP_ENTRY_INIT};
        entries[0].binding = 0;
        entries[0].textureView = lut.view.get();
        entries[1].binding = 1;
        entries[1].sampler = lut.sampler.get();
        entries[2].binding = 2;
        entries[2].buffer = output.get();
        // Two vec4<f32> of 16 bytes each: the loaded entry, then the sampled one.
        entries[2].size = 32;
        entries[3].binding = 3;
        entries[3].buffer = uniform.get();
        entries[3].size = sizeof query;
        WGPUBindGroupDescriptor group_desc = WGPU_BIND_GROUP_DESCRIPTOR_INIT;
        group_desc.layout = layout.get();
        group_desc.entryCount = 4;
        group_desc.entries = entries;
        gpu::BindGroup group(a().wgpuDeviceCreateBindGroup(device().get(), &group_desc));
        run_commands([&](const gpu::CommandEncoder& encoder) {
            gpu::ComputePassEncoder pass(a().wgpuCommandEncoderBeginComputePass(encoder.get(), nullptr));
            a().wgpuComputePassEncoderSetPipeline(pass.get(), pipeline.get());
            a().wgpuComputePassEncoderSetBindGroup(pass.get(), 0, group.get(), 0, nullptr);
            a().wgpuComputePassEncoderDispatchWorkgroups(pass.get(), 1, 1, 1);
            // The pass must end before the encoder can record the copy, and the copy must follow
            // the dispatch to pick up its result.
            a().wgpuComputePassEncoderEnd(pass.get());
            a().wgpuCommandEncoderCopyBufferToBuffer(encoder.get(), output.get(), 0, readback.get(), 0, 32);
        });
        std::array<float, 8> values{};
        auto bytes = gpu::map_read(device(), readback, 0, 32);
        // ASSERT_TRUE would need a function returning void. After a failed read the zeros set
        // above are returned, and the test goes on with the failure recorded.
        EXPECT_TRUE(bytes.ok());
        if (bytes.ok()) std::memcpy(values.data(), bytes->data(), sizeof values);
        return values;
    }

    ColormapLUT make(const std::vector<std::uint8_t>& palette, bool srgb) {
        auto lut = ColormapLUT::new_single_palette(device(), queue(), palette, srgb);
        EXPECT_TRUE(lut.ok()) << lut.error().display();
        return std::move(*lut);
    }
};

// The standard sRGB curve: a straight piece for bytes 0 to 10 and a power curve from 11 on (11/255
// = 0.0431 is the first above 0.04045). Byte 200 decodes to about 0.578 and byte 128 to about
// 0.216. Alpha must not go through it.
float srgb_decode(std::uint8_t byte) {
    const float x = byte / 255.0f;
    return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
}

TEST_P(ColormapLutTest, APaletteOfAnyOtherLengthIsRefused) {
    // 255 entries of four bytes, one entry short of a full palette.
    const std::vector<std::uint8_t> short_palette(1020);
    auto lut = ColormapLUT::new_single_palette(device(), queue(), short_palette, false);
    ASSERT_FALSE(lut.ok());
    EXPECT_EQ(lut.error().message(), "Invalid colormap data length: expected 1024 bytes, got 1020");
}

TEST_P(ColormapLutTest, WithoutSrgbTheBytesAreReadAsTheyAre) {
    const ColormapLUT lut = make(ramp(), false);
    EXPECT_EQ(lut.format, WGPUTextureFormat_RGBA8Unorm);
    EXPECT_EQ(lut.texture.format(), WGPUTextureFormat_RGBA8Unorm);
    EXPECT_EQ(lut.texture.size().width, 256u);
    EXPECT_EQ(lut.texture.size().height, 1u);
    const auto entry = read_entry(lut, 200);
    EXPECT_FLOAT_EQ(entry[0], 200 / 255.0f);
    EXPECT_FLOAT_EQ(entry[1], 55 / 255.0f);
    EXPECT_FLOAT_EQ(entry[2], 128 / 255.0f);
    EXPECT_FLOAT_EQ(entry[3], 100 / 255.0f);
    // The probe samples at (200 + 0.5) / 256, the middle of the texel, where linear filtering
    // gives the neighbours no weight. Sampling at 200 / 256 would blend in entry 199.
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(entry[4 + c], entry[c], 1e-3f) << c;  // sampled at the centre
}

TEST_P(ColormapLutTest, WithSrgbTheGpuDecodesUnlessForcedToTheCpu) {
    const ColormapLUT decoded = make(ramp(), true);
    EXPECT_EQ(decoded.format, WGPUTextureFormat_RGBA8UnormSrgb);
    const auto entry = read_entry(decoded, 200);
    // The decode happens in the texture unit, whose precision may differ from std::pow, hence a
    // tolerance instead of the equality used for plain bytes.
    EXPECT_NEAR(entry[0], srgb_decode(200), 2e-3f);
    EXPECT_NEAR(entry[2], srgb_decode(128), 2e-3f);
    EXPECT_FLOAT_EQ(entry[3], 100 / 255.0f);  // alpha is linear

    ::setenv(kForceLutUnormVariable, "", 1);
    // The variable belongs to the whole process, so it is set for this one call and removed
    // straight after; left in place it would change the format in later tests. The texture keeps
    // the format it was created with.
    const ColormapLUT forced = make(ramp(), true);
    ::unsetenv(kForceLutUnormVariable);
    EXPECT_EQ(forced.format, WGPUTextureFormat_RGBA8Unorm);
    const auto linear = to_linear_u8_rgba(ramp());
    const auto forced_entry = read_entry(forced, 200);
    // Entry 200 starts at byte 800. The CPU has already rounded the linear values to bytes and the
    // Unorm format passes bytes through, so the comparison can be exact here.
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(forced_entry[c], linear[800 + c] / 255.0f) << c;
}

TEST_P(ColormapLutTest, AColourRampSharesItsTextureAndCountsTheHolders) {
    auto baked = bake_color_stops({{1.0f, "#FF0000"}, {0.0f, "#0000FF"}}, 0.0f, 1.0f);
    ASSERT_TRUE(baked.ok());
    auto ramp1d = Colormap1D::create(device(), queue(), std::move(*baked), 0.0f, 1.0f, false);
    ASSERT_TRUE(ramp1d.ok()) << ramp1d.error().display();
    // The two stops are counted and the domain is printed with three decimals. One reference is
    // the ramp's own hold on its texture.
    EXPECT_EQ(ramp1d->repr(), "Colormap1D(stops=2, domain=(0.000, 1.000), lut_refs=1)");
    EXPECT_EQ(ramp1d->stops()[0].color, "#0000FF");
    {
        // A copy shares the texture instead of uploading a second one, so the count rises to 2 and
        // both return the same pointer. The end of the block destroys the copy and the count falls
        // back to 1.
        const Colormap1D holder = *ramp1d;
        EXPECT_EQ(ramp1d->lut_refs(), 2);
        EXPECT_EQ(holder.lut(), ramp1d->lut());
    }
    EXPECT_EQ(ramp1d->lut_refs(), 1);
    const auto low = read_entry(*ramp1d->lut(), 0);
    // The stops were passed red first, but red sits at 1: entry 0 is the blue stop. Its channels
    // are 0 or full, which sRGB decoding leaves unchanged.
    EXPECT_EQ((std::array<float, 4>{low[0], low[1], low[2], low[3]}), (std::array<float, 4>{0, 0, 1, 1}));
}

TEST_P(ColormapLutTest, NamedPalettesHoldTheirEndColoursAndAreDecodedOnSampling) {
    struct Case {
        ColormapType kind;
        std::uint32_t texel;
        std::array<std::uint8_t, 3> rgb;
    };
    // The first and last texel of each ramp also show that the texture runs from low to high and
    // is not mirrored.
    const Case cases[] = {{ColormapType::Viridis, 0, {68, 1, 84}},
                          {ColormapType::Viridis, 255, {253, 231, 36}},
                          {ColormapType::Magma, 0, {0, 0, 3}},
                          {ColormapType::Magma, 255, {251, 252, 191}}};
    for (const Case& c : cases) {
        auto lut = ColormapLUT::new_named(device(), queue(), c.kind);
        ASSERT_TRUE(lut.ok()) << lut.error().display();
        EXPECT_EQ(lut_format_name(lut->format), "Rgba8UnormSrgb");
        EXPECT_EQ(lut->texture.spec().label, "colormap-lut");
        const auto entry = read_entry(*lut, c.texel);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(entry[k], srgb_decode(c.rgb[k]), 2e-3f) << int(c.kind) << " " << c.texel << " " << k;
        // Byte 255 reads as exactly 1.
        EXPECT_FLOAT_EQ(entry[3], 1.0f);
    }
}

TEST_P(ColormapLutTest, ForcedUnormNamedPaletteHoldsLinearisedBytes) {
    // Present but empty still counts as set.
    ::setenv(kForceLutUnormVariable, "", 1);
    auto lut = ColormapLUT::new_named(device(), queue(), ColormapType::Viridis);
    ::unsetenv(kForceLutUnormVariable);
    ASSERT_TRUE(lut.ok()) << lut.error().display();
    EXPECT_EQ(lut_format_name(lut->format), "Rgba8Unorm");
    // viridis texel 0 is (68, 1, 84): linear bytes (15, 0, 23).
    const auto entry = read_entry(*lut, 0);
    // Byte 68 decodes to 0.0578, and 0.0578 * 255 = 14.7 rounds to 15. Byte 1 decodes to 0.08 of a
    // level and is lost to 0, the price of keeping linear values in eight bits.
    EXPECT_FLOAT_EQ(entry[0], 15 / 255.0f);
    EXPECT_FLOAT_EQ(entry[1], 0.0f);
    EXPECT_FLOAT_EQ(entry[2], 23 / 255.0f);
    EXPECT_FLOAT_EQ(entry[3], 1.0f);

    // A palette of byte 128 everywhere reads back as 55 in R, G and B.
    const std::vector<std::uint8_t> grey(1024, 128);
    ::setenv(kForceLutUnormVariable, "", 1);
    auto forced = ColormapLUT::new_single_palette(device(), queue(), grey, true);
    ::unsetenv(kForceLutUnormVariable);
    ASSERT_TRUE(forced.ok());
    // All entries are alike, so the index does not matter.
    const auto grey_entry = read_entry(*forced, 77);
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(grey_entry[k], 55 / 255.0f) << k;
    // Alpha was 128 as well and stays so: linearising applies to the three colour channels only.
    EXPECT_FLOAT_EQ(grey_entry[3], 128 / 255.0f);
}

TEST_P(ColormapLutTest, ARasterTableIsSrgbAndReadCellByCell) {
    // 256 x 1 cells, a red ramp.
    std::vector<std::uint8_t> raster(256 * 4);
    // Green and blue keep the zeros the vector was created with.
    for (std::size_t i = 0; i < 256; ++i) {
        raster[4 * i] = static_cast<std::uint8_t>(i);
        raster[4 * i + 3] = 255;
    }
    // The probe reads row 0 and divides by 256, so the table has to be one row of 256 cells for
    // the loaded and the sampled value to mean the same cell.
    auto lut = ColormapLUT::new_raster_rgba(device(), queue(), 256, 1, raster);
    ASSERT_TRUE(lut.ok()) << lut.error().display();
    EXPECT_EQ(lut->format, WGPUTextureFormat_RGBA8UnormSrgb);
    EXPECT_EQ(lut->texture.spec().label, "terrain.thematic_rgba");
    const auto entry = read_entry(*lut, 180);
    EXPECT_NEAR(entry[0], srgb_decode(180), 2e-3f);
    // Element 4 is the red of the sampled half; element 0 was the loaded one.
    EXPECT_NEAR(entry[4], srgb_decode(180), 2e-3f);

    struct Bad {
        std::uint32_t width, height;
        std::size_t bytes;
        const char* message;
    };
    // The first case is one byte short of 2 * 2 * 4 = 16. The second has the right length, 4 *
    // 2^20 bytes for 2^20 cells, so only its width can be the reason for the refusal.
    const Bad bad[] = {{2, 2, 15, "raster overlay data length: expected 16 bytes, got 15"},
                       {1u << 20, 1, 4u << 20, "exceeds the device's 2D texture limit"}};
    for (const Bad& b : bad) {
        const std::vector<std::uint8_t> bytes(b.bytes);
        auto refused = ColormapLUT::new_raster_rgba(device(), queue(), b.width, b.height, bytes);
        ASSERT_FALSE(refused.ok());
        // The limit message is matched by a fragment, because the text around it is not fixed
        // here.
        EXPECT_NE(refused.error().message().find(b.message), std::string::npos) << refused.error().message();
    }
}

TEST_P(ColormapLutTest, TheContentDigestNamesFormatSizeAndTexels) {
    // Same bytes, other shape; same bytes, other format: each samples
    // differently, so each has its own digest. Equal content digests alike.
    const std::vector<std::uint8_t> cells = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 1, 2, 3, 4};
    // Sixteen bytes are four cells, which fit 2 x 2 as well as 4 x 1, so the shape can change
    // while the bytes stay equal.
    auto square = ColormapLUT::new_raster_rgba(device(), queue(), 2, 2, cells);
    auto square_again = ColormapLUT::new_raster_rgba(device(), queue(), 2, 2, cells);
    auto row = ColormapLUT::new_raster_rgba(device(), queue(), 4, 1, cells);
    std::vector<std::uint8_t> other = cells;
    // Byte 5 is the green of the second cell, and one level more must be enough to change the
    // digest.
    other[5] = 51;
    auto changed = ColormapLUT::new_raster_rgba(device(), queue(), 2, 2, other);
    ASSERT_TRUE(square.ok() && square_again.ok() && row.ok() && changed.ok());
    EXPECT_EQ(square->content_digest.size(), 64u);
    // 64 lower-case hex digits spell 32 bytes.
    EXPECT_EQ(square->content_digest.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(square->content_digest, square_again->content_digest);
    EXPECT_NE(square->content_digest, row->content_digest);
    EXPECT_NE(square->content_digest, changed->content_digest);

    const ColormapLUT linear = make(ramp(), false);
    const ColormapLUT decoded = make(ramp(), true);
    // The third texture is built separately, so equal digests come from equal content and not from
    // a shared object.
    EXPECT_EQ(linear.content_digest, make(ramp(), false).content_digest);
    EXPECT_NE(linear.content_digest, decoded.content_digest);
}

// A TEST_P body runs only for a fixture that has been instantiated with parameters, so this line
// has to stay for the tests above to run.
QV_GPU_TEST_ON_BACKENDS(ColormapLutTest);

}  // namespace
}  // namespace qv::render::colormap
