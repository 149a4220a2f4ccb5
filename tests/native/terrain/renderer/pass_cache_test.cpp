// The terrain pass cache on the process GPU context: texels restored by the
// format they were stored in, depth restored through a depth-writing pass,
// the four pass blobs captured and restored, and the cache options with
// their store (private folders, damaged entries never restored).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "gpu/context/environment.hpp"
#include "gpu/context/gpu_context.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "repro/render_cache/key.hpp"
#include "gpu/render_graph/gpu/execution.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "../material_vt/store_fixture.hpp"
#include "terrain/cache/blobs.hpp"
#include "terrain/cache/le_bytes.hpp"
#include "terrain/renderer/cache/cache_inputs.hpp"
#include "terrain/renderer/frame/cached_graph.hpp"
#include "terrain/renderer/cache/cache_options.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "terrain/renderer/cache/pass_blobs.hpp"
#include "terrain/renderer/frame/frame_passes.hpp"
#include "terrain/renderer/frame/terrain_graph.hpp"
#include "terrain/renderer/cache/texture_restore.hpp"
#include "foundation/util/half_float.hpp"
#include "foundation/util/unicode_text.hpp"

namespace qv::terrain::renderer {
namespace {

using terrain::cache::BlobKind;
using terrain::cache::Bytes;

// A missing context becomes a null pointer here, so callers can treat it as a reason to skip and
// not as a failed test.
const gpu::context::GpuContext* gpu_or_null() {
    auto ctx = gpu::context::try_ctx();
    return ctx ? *ctx : nullptr;
}

// This has to be a macro: GTEST_SKIP returns from the function it is expanded in, so inside a
// helper it would leave only the helper and the test would run on with a null pointer. It expands
// to two statements and declares the variable in the test's own scope, so it belongs at the top
// level of a test body.
#define CONTEXT_OR_SKIP(name)                      \
    const gpu::context::GpuContext* name = gpu_or_null(); \
    if (!name) GTEST_SKIP() << "no GPU context here"

// One flag set serves the shadow, beauty and output textures. CopySrc is needed to read them back,
// CopyDst to write texels into them, and RenderAttachment for the pass that writes depth.
constexpr WGPUTextureUsage kOutputUsage = static_cast<WGPUTextureUsage>(
    WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding |
    WGPUTextureUsage_RenderAttachment);

// The heights are only an input to the graph. No test reads them back or renders to them, so the
// copy source and attachment flags are left out.
constexpr WGPUTextureUsage kHeightUsage =
    static_cast<WGPUTextureUsage>(WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding);

// The beauty and output sizes differ from each other and neither is square, so swapped axes or
// mixed-up resources change the result. Rows are 28 and 20 bytes in a four-byte format, far from
// the 256-byte row alignment WebGPU wants for texture-to-buffer copies, so a tight readback has
// padding to remove. With shadows off, shadow_layers still says 2: the texture exists, and only
// the flag tells the cache to ignore it.
TerrainPassShapes small_shapes(WGPUTextureFormat format, bool shadows) {
    TerrainPassShapes s;
    s.uniform_bytes = 16;
    s.shadow_size = 8;
    s.shadow_layers = 2;
    s.shadows_enabled = shadows;
    s.beauty_width = 7;
    s.beauty_height = 3;
    s.output_width = 5;
    s.output_height = 4;
    s.color_format = format;
    return s;
}

// A declared terrain graph with real objects bound to every resource.
struct BoundGraph {
    TerrainGraph graph;
    std::unique_ptr<gpu::render_graph::RendererGraphExecution> execution;
};

// Declares the graph from the shapes, then creates and binds one object per resource with matching
// sizes and formats, so restores and readbacks that use the same shapes fit. Checks are EXPECT, as
// gtest's ASSERT macros return void and cannot be used in a function that returns a value. Each
// call makes fresh GPU objects, which lets a test fill one graph and restore into another without
// sharing contents.
BoundGraph bind_graph(const gpu::context::GpuContext& ctx, const TerrainPassShapes& s) {
    TerrainGraphInputs in;
    in.output_width = s.output_width;
    in.output_height = s.output_height;
    in.render_width = s.beauty_width;
    in.render_height = s.beauty_height;
    in.heights_width = in.heights_height = 4;
    in.shadow_map_size = s.shadow_size;
    in.cascade_count = s.shadow_layers;
    in.color_format = s.color_format;
    in.uniform_bytes = s.uniform_bytes;
    in.cache_declared = true;
    auto graph = build_terrain_render_graph(in);
    EXPECT_TRUE(graph.ok()) << graph.error().full_text();
    BoundGraph out{*graph, std::make_unique<gpu::render_graph::RendererGraphExecution>(graph->plan, ctx.device(), ctx.queue())};
    // The usage defaults to the output flags; only the height texture overrides it. The result is
    // moved into a shared pointer because that is the form bind_texture is given.
    auto texture = [&](const char* label, std::uint32_t w, std::uint32_t h, std::uint32_t layers, WGPUTextureFormat f,
                       WGPUTextureUsage usage = kOutputUsage) {
        auto t = gpu::resources::tracked_create_texture(ctx.device(), gpu::texture_2d_array(label, w, h, layers, f, usage));
        EXPECT_TRUE(t.ok()) << label << ": " << t.error().full_text();
        return std::make_shared<gpu::resources::TrackedTexture>(std::move(*t));
    };
    auto& e = *out.execution;
    // The 4x4 size repeats heights_width and heights_height above and has to change with them. No
    // contents are uploaded, since the tests do not look at the heights.
    EXPECT_TRUE(e.bind_texture(graph->height_input, texture("test.heights", 4, 4, 1, WGPUTextureFormat_R32Float,
                                                                            kHeightUsage)).ok());
    auto uniforms = gpu::resources::tracked_create_buffer(
        ctx.device(), gpu::BufferSpec{.label = "test.uniforms", .size = s.uniform_bytes,
                                      .usage = static_cast<WGPUBufferUsage>(WGPUBufferUsage_Uniform |
                                                                            WGPUBufferUsage_CopyDst |
                                                                            WGPUBufferUsage_CopySrc)});
    EXPECT_TRUE(uniforms.ok());
    EXPECT_TRUE(e.bind_buffer(graph->prepared_uniforms, std::make_shared<gpu::resources::TrackedBuffer>(std::move(*uniforms))).ok());
    // The shadow map stays Depth32Float whatever colour format the shapes ask for, so only the
    // beauty and output textures vary with the test parameter.
    EXPECT_TRUE(e.bind_texture(graph->shadow_depth, texture("test.shadow", s.shadow_size, s.shadow_size, s.shadow_layers,
                                                            WGPUTextureFormat_Depth32Float)).ok());
    EXPECT_TRUE(e.bind_texture(graph->forward_beauty,
                               texture("test.beauty", s.beauty_width, s.beauty_height, 1, s.color_format)).ok());
    EXPECT_TRUE(e.bind_texture(graph->resolve_output,
                               texture("test.output", s.output_width, s.output_height, 1, s.color_format)).ok());
    return out;
}

// Whether the device copies depth into buffers at all (some downlevel
// back-ends cannot): a capture of the shadow pass needs it, a restore not.
bool can_read_back_depth(const gpu::context::GpuContext& ctx) {
    // Tries the real operation on a throwaway graph, reading a single texel of one layer, and
    // looks only at whether it succeeded. The texel's value does not matter.
    BoundGraph g = bind_graph(ctx, TerrainPassShapes{});
    return g.execution->read_texture_tight(g.graph.shadow_depth, 1, 1, 1, WGPUTextureAspect_DepthOnly).ok();
}

// Takes the pointer that CONTEXT_OR_SKIP declares and dereferences it, so it must come after that
// macro in the test.
#define DEPTH_READBACK_OR_SKIP(ctx) \
    if (!can_read_back_depth(*ctx)) GTEST_SKIP() << "this device cannot copy depth into a buffer"

// The cast wraps each value to a byte. The step of 31 alone would repeat every 256 bytes; adding i
// >> 3 shifts each such block, so byte 256 is seed + 32 and not seed again. With seed 1 the bytes
// start 1, 32, 63, and byte 8 is 1 + 248 + 1 = 250.
Bytes pattern(std::size_t n, std::uint8_t seed) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(seed + 31 * i + (i >> 3));
    return out;
}

// Half floats whose bit patterns are all finite, so a GPU copy keeps them.
Bytes half_pattern(std::size_t texels, float seed) {
    // Each texel gets four channels, with values from seed - 2 to seed + 2.5 in steps of 0.125; a
    // seed of 0.5 gives -1.5 to 3. The cycle of 37 shares no factor with the four channels, so one
    // channel changes from texel to texel.
    Bytes out;
    for (std::size_t i = 0; i < texels * 4; ++i) {
        const std::uint16_t h = foundation::util::float_to_half(seed + 0.125f * static_cast<float>(i % 37) - 2.0f);
        // The low byte goes first, as in the little-endian texel data that the readback is
        // compared with: 1.0 is 0x3C00 and becomes 00 3C.
        out.push_back(static_cast<std::uint8_t>(h & 0xFF));
        out.push_back(static_cast<std::uint8_t>(h >> 8));
    }
    return out;
}

// Depth values in [0, 1], varied enough that runs are short.
Bytes depth_pattern(std::size_t words) {
    // The values run 0, 0.37, 0.74, 0.10 and so on, and both ends, 0 and 1, occur. As 37 and 101
    // share no factor, 101 words in a row are all different. In an 8x8x2 image the second layer
    // starts at word 64 with 0.45 where the first starts with 0, so swapped layers would show.
    Bytes out;
    for (std::size_t i = 0; i < words; ++i)
        terrain::cache::append_le_f32(out, static_cast<float>((i * 37) % 101) / 100.0f);
    return out;
}

// Only the two colour formats of these tests are told apart; every format other than RGBA16Float
// counts as four bytes.
std::size_t texel_bytes(WGPUTextureFormat format) { return format == WGPUTextureFormat_RGBA16Float ? 8 : 4; }

// Half floats need their own generator because arbitrary bytes could form NaN patterns, which a
// GPU copy need not keep. The byte seed is scaled down for it, so 3 becomes 0.03 and 9 becomes
// 0.09, which still gives different images.
Bytes color_pattern(WGPUTextureFormat format, std::size_t texels, std::uint8_t seed) {
    return format == WGPUTextureFormat_RGBA16Float ? half_pattern(texels, seed * 0.01f) : pattern(texels * 4, seed);
}

// Restores 128 depth words over two layers and compares the bytes read back, so rounding, clipping
// at 0 or 1, or a layer written twice would all fail. The same call without a DepthRestorer must
// then be refused as Unsupported, and not fall back to a plain copy.
TEST(TerrainTextureRestoreTest, DepthGoesThroughTheDepthPassBitForBit) {
    CONTEXT_OR_SKIP(ctx);
    DEPTH_READBACK_OR_SKIP(ctx);
    const TerrainPassShapes s = small_shapes(WGPUTextureFormat_RGBA8Unorm, true);
    BoundGraph g = bind_graph(*ctx, s);
    auto depth = DepthRestorer::create(ctx->device());
    ASSERT_TRUE(depth.ok()) << depth.error().full_text();
    const Bytes words = depth_pattern(8 * 8 * 2);
    const auto restored = restore_texture(*g.execution, ctx->device(), ctx->queue(), "terrain.shadow", g.graph.shadow_depth,
                                          RestoredImage{words, 8, 8, 2, WGPUTextureFormat_Depth32Float}, &*depth);
    ASSERT_TRUE(restored.ok()) << restored.error().full_text();
    auto back = g.execution->read_texture_tight(g.graph.shadow_depth, 8, 8, 2, WGPUTextureAspect_DepthOnly);
    ASSERT_TRUE(back.ok()) << back.error().full_text();
    EXPECT_EQ(*back, words);

    // Only the last argument differs from the successful call above, so the refusal can come from
    // nothing but the missing restorer. Colour restores elsewhere pass null here and succeed.
    const auto without = restore_texture(*g.execution, ctx->device(), ctx->queue(), "terrain.shadow",
                                         g.graph.shadow_depth, RestoredImage{words, 8, 8, 2, WGPUTextureFormat_Depth32Float},
                                         nullptr);
    ASSERT_FALSE(without.ok());
    EXPECT_EQ(without.error().kind(), ErrorKind::Unsupported);
}

// One good half-float restore sets the texture's contents; then a table of bad requests must each
// fail with its own message, and a last readback shows that the contents survived them all.
TEST(TerrainTextureRestoreTest, TexelsAreSizedByTheirStoredFormat) {
    CONTEXT_OR_SKIP(ctx);
    const TerrainPassShapes s = small_shapes(WGPUTextureFormat_RGBA16Float, false);
    BoundGraph g = bind_graph(*ctx, s);
    const Bytes texels = half_pattern(7 * 3, 0.5f);  // 56-byte rows, no padding
    ASSERT_EQ(texels.size(), 7u * 3 * 8);
    const auto restored = restore_texture(*g.execution, ctx->device(), ctx->queue(), "terrain.forward",
                                          g.graph.forward_beauty,
                                          RestoredImage{texels, 7, 3, 1, WGPUTextureFormat_RGBA16Float}, nullptr);
    ASSERT_TRUE(restored.ok()) << restored.error().full_text();
    auto back = g.execution->read_texture_tight(g.graph.forward_beauty, 7, 3, 1, WGPUTextureAspect_All);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, texels);

    struct Case {
        const char* what;
        gpu::render_graph::ResourceHandle handle;
        RestoredImage image;
        // A std::string and not a literal, because the buffer case builds its text from the
        // handle's debug text at run time.
        std::string message;
    };
    // These 84 bytes serve two cases. They are the right size for 7x3 texels of RGBA8Unorm, so the
    // format case can fail only on the format, and half the 168 bytes that RGBA16Float needs, so
    // the size case fails on the length.
    const Bytes four_byte_texels = pattern(7 * 3 * 4, 1);
    // Each case breaks one thing. The buffer case uses a valid handle of the wrong kind. The
    // extent case swaps width and height, which keeps the total at 168 bytes, so a check of the
    // byte count alone would let it through.
    const Case cases[] = {
        {"unbound", gpu::render_graph::ResourceHandle{99}, RestoredImage{texels, 7, 3, 1, WGPUTextureFormat_RGBA16Float},
         "graph pass \"terrain.forward\" requested unbound texture ResourceHandle(99)"},
        {"buffer", g.graph.prepared_uniforms, RestoredImage{texels, 7, 3, 1, WGPUTextureFormat_RGBA16Float},
         "graph pass \"terrain.forward\" requested texture " + g.graph.prepared_uniforms.debug_text() +
             ", but a buffer is bound"},
        {"format", g.graph.forward_beauty, RestoredImage{four_byte_texels, 7, 3, 1, WGPUTextureFormat_RGBA8Unorm},
         "graph pass \"terrain.forward\" cannot restore texels stored as Rgba8Unorm into a Rgba16Float texture"},
        {"size", g.graph.forward_beauty, RestoredImage{four_byte_texels, 7, 3, 1, WGPUTextureFormat_RGBA16Float},
         "graph pass \"terrain.forward\" restores 84 bytes where Rgba16Float texels need 168"},
        {"extent", g.graph.forward_beauty, RestoredImage{texels, 3, 7, 1, WGPUTextureFormat_RGBA16Float},
         "graph pass \"terrain.forward\" cannot restore 3x7x1 texels into a 7x3x1 texture"},
    };
    for (const Case& c : cases) {
        const auto refused =
            restore_texture(*g.execution, ctx->device(), ctx->queue(), "terrain.forward", c.handle, c.image, nullptr);
        ASSERT_FALSE(refused.ok()) << c.what;
        EXPECT_EQ(refused.error().message(), c.message) << c.what;
    }
    auto unchanged = g.execution->read_texture_tight(g.graph.forward_beauty, 7, 3, 1, WGPUTextureAspect_All);
    EXPECT_EQ(*unchanged, texels) << "a refused restore writes nothing";
}

class TerrainPassBlobTest : public ::testing::TestWithParam<WGPUTextureFormat> {};

// Fills a source graph with known contents, captures each pass as a blob, restores the blobs into
// a second graph and compares the second graph's textures with the originals. It runs once per
// colour format, since the blob kind and the texel size both depend on it.
TEST_P(TerrainPassBlobTest, EveryPassRoundTripsThroughItsBlob) {
    CONTEXT_OR_SKIP(ctx);
    DEPTH_READBACK_OR_SKIP(ctx);
    const WGPUTextureFormat format = GetParam();
    const TerrainPassShapes s = small_shapes(format, true);
    auto depth = DepthRestorer::create(ctx->device());
    ASSERT_TRUE(depth.ok()) << depth.error().full_text();

    // The source frame: known contents in every output.
    BoundGraph source = bind_graph(*ctx, s);
    // These bytes are not uploaded to the source graph's buffer. capture_terrain_pass receives the
    // uniforms as an argument, unlike the textures, which it has to get from the execution.
    const Bytes uniforms = pattern(16, 7);
    const Bytes shadow = depth_pattern(8 * 8 * 2);
    const Bytes beauty = color_pattern(format, 7 * 3, 3);
    const Bytes output = color_pattern(format, 5 * 4, 9);
    // The pass name is free text at this level: "setup" is no pass of the graph, and
    // restore_texture goes by the handle it is given.
    ASSERT_TRUE(restore_texture(*source.execution, ctx->device(), ctx->queue(), "setup", source.graph.shadow_depth,
                                {shadow, 8, 8, 2, WGPUTextureFormat_Depth32Float}, &*depth).ok());
    ASSERT_TRUE(restore_texture(*source.execution, ctx->device(), ctx->queue(), "setup", source.graph.forward_beauty,
                                {beauty, 7, 3, 1, format}, nullptr).ok());
    ASSERT_TRUE(restore_texture(*source.execution, ctx->device(), ctx->queue(), "setup", source.graph.resolve_output,
                                {output, 5, 4, 1, format}, nullptr).ok());

    const BlobKind color_kind = format == WGPUTextureFormat_RGBA16Float ? BlobKind::Rgba16Float : BlobKind::Rgba8;
    struct Expect {
        const char* pass;
        terrain::cache::BlobDescriptor descriptor;
    };
    // The numbers are width, height and layers, except for the prepared blob, where the first is
    // the byte length of the uniforms. They must follow small_shapes.
    const Expect passes[] = {
        {"terrain.prepare", {BlobKind::Prepared, 16, 1, 1}},
        {"terrain.shadow", {BlobKind::ShadowDepth32, 8, 8, 2}},
        {"terrain.forward", {color_kind, 7, 3, 1}},
        {"terrain.resolve", {color_kind, 5, 4, 1}},
    };
    // A separate graph, so matching texels can only have come through the blobs. Restoring into
    // the source would pass even if a restore wrote nothing.
    BoundGraph target = bind_graph(*ctx, s);
    for (const Expect& p : passes) {
        auto blob = capture_terrain_pass(*source.execution, source.graph, p.pass, s, uniforms);
        ASSERT_TRUE(blob.ok()) << p.pass << ": " << blob.error().full_text();
        // The descriptor is checked before the restore, so a wrong kind or extent is reported as
        // such and not as a later texel difference.
        auto stored = terrain::cache::peek_blob(*blob);
        ASSERT_TRUE(stored.ok());
        EXPECT_EQ(*stored, p.descriptor) << p.pass;
        const auto restored =
            restore_terrain_pass(*target.execution, ctx->device(), ctx->queue(), target.graph, p.pass, *blob, s, *depth);
        ASSERT_TRUE(restored.ok()) << p.pass << ": " << restored.error().full_text();
    }
    EXPECT_EQ(*target.execution->read_texture_tight(target.graph.shadow_depth, 8, 8, 2, WGPUTextureAspect_DepthOnly),
              shadow);
    EXPECT_EQ(*target.execution->read_texture_tight(target.graph.forward_beauty, 7, 3, 1, WGPUTextureAspect_All), beauty);
    EXPECT_EQ(*target.execution->read_texture_tight(target.graph.resolve_output, 5, 4, 1, WGPUTextureAspect_All), output);
    EXPECT_EQ(beauty.size(), 7u * 3 * texel_bytes(format));

    // The name begins with "terrain.forward", so this also shows that pass names are matched whole
    // and not by prefix.
    const auto other = capture_terrain_pass(*source.execution, source.graph, "terrain.forward_aov", s, uniforms);
    ASSERT_FALSE(other.ok());
    EXPECT_EQ(other.error().message(), "unexpected native terrain graph pass \"terrain.forward_aov\"");
}

INSTANTIATE_TEST_SUITE_P(ColorFormats, TerrainPassBlobTest,
                         ::testing::Values(WGPUTextureFormat_RGBA8Unorm, WGPUTextureFormat_RGBA16Float));

// With shadows off the shadow pass still gets a blob, so the pass can be cached like the others,
// but it has zero layers and no payload. No depth is read back here, so the test does without the
// depth readback check.
TEST(TerrainPassBlobShadowTest, ShadowsOffStoreAnEmptyBlobAndRestoreNothing) {
    CONTEXT_OR_SKIP(ctx);
    const TerrainPassShapes s = small_shapes(WGPUTextureFormat_RGBA8Unorm, false);
    auto depth = DepthRestorer::create(ctx->device());
    ASSERT_TRUE(depth.ok());
    BoundGraph g = bind_graph(*ctx, s);
    auto blob = capture_terrain_pass(*g.execution, g.graph, "terrain.shadow", s, {});
    ASSERT_TRUE(blob.ok());
    // With no payload, 32 bytes is the size of the blob's header alone. The damaged-blob test
    // further down relies on this when it picks its offset.
    EXPECT_EQ(blob->size(), 32u);
    EXPECT_EQ(*terrain::cache::peek_blob(*blob), (terrain::cache::BlobDescriptor{BlobKind::ShadowDepth32, 8, 8, 0}));
    // Read after the capture, so that only the restore lies between this count and the one it is
    // compared with.
    const std::uint64_t submissions = g.execution->readback_submissions();
    EXPECT_TRUE(restore_terrain_pass(*g.execution, ctx->device(), ctx->queue(), g.graph, "terrain.shadow", *blob, s, *depth).ok());
    EXPECT_EQ(g.execution->readback_submissions(), submissions);

    // A blob made with shadows on does not restore into a frame without them.
    const Bytes layered = terrain::cache::encode_blob({BlobKind::ShadowDepth32, 8, 8, 2}, {});
    const auto refused =
        restore_terrain_pass(*g.execution, ctx->device(), ctx->queue(), g.graph, "terrain.shadow", layered, s, *depth);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(),
              "native terrain blob descriptor mismatch: got ShadowDepth32 8x8x2, expected ShadowDepth32 8x8x0");
}

// ---- options and store ------------------------------------------------------

class TerrainCacheOptionsTest : public qv::testing::TempDirTest {
protected:
    TerrainCacheOptionsTest() : TempDirTest("terrain-cache") {}

    // A request over a 2x2 heightmap and plain scene inputs, which the
    // fixture keeps alive for the request's views.
    TerrainCacheRequest small_request() {
        // Dereferences materials_, so a test must assert materials_.ok() before calling this. The
        // request points into the fixture's members and must not outlive it.
        TerrainCacheRequest request;
        request.root = dir_ / "cache";
        request.settings_record = settings_record_;
        request.shadow_record = shadow_record_;
        request.material_set = &*materials_;
        request.ibl = &light_;
        request.settings = &settings_;
        request.heightmap = {2, 2, heights_};
        return request;
    }

    // Kept as a Result, since a member initialiser has no way to fail the test; each test that
    // needs the materials asserts on it.
    Result<render::material::MaterialSet> materials_ = render::material::MaterialSet::custom({0.5f, 0.4f, 0.3f}, 0.0f, 0.8f);
    const render::lighting::IBL light_ = render::lighting::IBL::neutral_ridev();
    const terrain::params::DecodedTerrainSettings settings_;
    const std::vector<float> heights_ = {0.0f, 1.0f, 2.0f, 3.0f};
    // Two short, distinct records, so that a test can recognise the shadow record by its brackets
    // at the start of shadow_state.
    const Bytes settings_record_ = {'{', '}'}, shadow_record_ = {'[', ']'};
};

TEST_F(TerrainCacheOptionsTest, DeviceFingerprintNamesTheDevice) {
    CONTEXT_OR_SKIP(ctx);
    auto fingerprint = device_capability_fingerprint(*ctx);
    ASSERT_TRUE(fingerprint.ok()) << fingerprint.error().full_text();
    // The count is exact, so adding or dropping a limit fails here and has to be a deliberate
    // change to the fingerprint.
    EXPECT_EQ(fingerprint->limits.size(), 6u);
    EXPECT_TRUE(fingerprint->limits.count("max_texture_dimension_2d"));
    EXPECT_FALSE(fingerprint->backend.empty());
    // Comparing the name with its own lowered form shows that it has no upper-case ASCII letters
    // without tying the test to one back-end.
    EXPECT_EQ(foundation::util::ascii_lower(fingerprint->backend), fingerprint->backend);
    EXPECT_EQ(fingerprint->shader_translator_capabilities.size(), 1u);
}

TEST_F(TerrainCacheOptionsTest, TheProfileVariableNeedsDeterministicMode) {
    CONTEXT_OR_SKIP(ctx);
    ::setenv("QUARVEX_DIZUVIZUZ_COMPATIBILITY_PROFILE", "duraz-evididirevi-native-portable-v1", 1);
    auto profiled = TerrainCacheOptions::create(dir_, {}, {}, {});
    ::setenv("QUARVEX_DIZUVIZUZ_COMPATIBILITY_PROFILE", "some-other-profile", 1);
    auto other = TerrainCacheOptions::create(dir_, {}, {}, {});
    ::unsetenv("QUARVEX_DIZUVIZUZ_COMPATIBILITY_PROFILE");
    // Results are checked only after the variable is unset. A failed ASSERT returns from the test
    // at once, and a variable still set would then reach later tests in the same process.
    ASSERT_TRUE(other.ok()) << other.error().full_text();
    EXPECT_EQ(other->capability.front(), '{') << "the device's own fingerprint";
    // The mode belongs to the process and the test cannot choose it, so both outcomes are covered:
    // a profile used as the capability, or a refusal that names the setting it needs.
    if (gpu::context::deterministic_mode()) {
        ASSERT_TRUE(profiled.ok());
        // The expected text holds a NUL between its two parts, so the length is given explicitly:
        // 42 + 1 + 36 = 79. Without it the string would end at the NUL and the profile name would
        // go unchecked.
        EXPECT_EQ(std::string(profiled->capability.begin(), profiled->capability.end()),
                  std::string("quarvex.dizuvizuz.compatibility-profile/v1\0duraz-evididirevi-native-portable-v1", 79));
    } else {
        ASSERT_FALSE(profiled.ok());
        EXPECT_EQ(profiled.error().message(), "duraz-evididirevi-native-portable-v1 requires QUARVEX_DETERMINISTIC=1");
    }
}

// Neither the root nor its parent exists beforehand, so the store has to create the whole chain.
// The parent is checked as well as the root, since it is made in the same step and needs the same
// owner-only mode.
TEST_F(TerrainCacheOptionsTest, TheStoreFoldersAreTheOwnersOnly) {
    CONTEXT_OR_SKIP(ctx);
    const std::filesystem::path root = dir_ / "nested" / "cache";
    auto options = TerrainCacheOptions::create(root, {}, {}, {});
    ASSERT_TRUE(options.ok()) << options.error().full_text();
    auto store = options->open_store();
    ASSERT_TRUE(store.ok()) << store.error().full_text();
    // This is 512 MiB, the limit that applies when the options are created without naming one.
    EXPECT_EQ(store->max_bytes(), 536870912u);
    for (const std::filesystem::path& made : {dir_ / "nested", root, root / "quarantine"}) {
        struct stat st {};
        ASSERT_EQ(::stat(made.c_str(), &st), 0) << made;
        // The mask drops the file type bits, leaving only the permissions to compare with 0700.
        EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
    }
}

// Runs the declared graph through the scheduler with an executor that
// produces fixed blobs and records what it was asked to restore.
struct SchedulerRun {
    repro::render_cache::CacheReport report;
    // Holds only the passes that were restored, with the blob each was handed; a pass that was run
    // leaves no entry.
    std::map<std::string, Bytes> restored;
};

// The executor has two answers. For a restore it notes the blob and returns an empty optional, as
// there is nothing new to store; otherwise it returns a fresh blob for the scheduler to keep. Each
// call makes a new scheduler from the same options, so a second run can find earlier blobs only
// through the store on disk.
SchedulerRun run_graph(const TerrainCacheOptions& options, const TerrainGraph& graph) {
    SchedulerRun out;
    auto scheduler = options.scheduler();
    EXPECT_TRUE(scheduler.ok()) << scheduler.error().full_text();
    // The heights come from outside the plan, so their key must be supplied. It is made from the
    // heightmap bytes, which makes it the same in both runs.
    repro::render_cache::ResourceKeys keys = {{graph.height_input, repro::render_cache::leaf_key(options.heightmap)}};
    auto ran = scheduler->execute_graph_with(
        graph.plan, keys,
        [&](const std::string& pass, const repro::render_cache::PassAction& action) -> Result<std::optional<Bytes>> {
            if (const auto* restore = std::get_if<repro::render_cache::RestorePass>(&action)) {
                out.restored[pass] = *restore->blob;
                return std::optional<Bytes>{};
            }
            // Every pass gets a small Prepared blob, even the shadow pass, because nothing here
            // decodes it. The seed is the length of the pass name: "terrain.prepare" has 15
            // characters, so its payload is 0F 2E 4D 6C.
            return std::optional<Bytes>{terrain::cache::encode_blob({BlobKind::Prepared, 4, 1, 1}, pattern(4, pass.size()))};
        });
    EXPECT_TRUE(ran.ok()) << ran.error().full_text();
    // Moving the scheduler gives it up in exchange for the report, so this must come after the
    // graph has run.
    out.report = std::move(*scheduler).into_report();
    return out;
}

// Fills the store, changes one byte in one stored blob, and runs the same graph again. The damaged
// entry must count as a miss and be produced anew, while the other three are still served.
TEST_F(TerrainCacheOptionsTest, ADamagedBlobIsNeverRestored) {
    CONTEXT_OR_SKIP(ctx);
    auto options = TerrainCacheOptions::create(dir_ / "cache", pattern(40, 1), pattern(24, 2), pattern(12, 3));
    ASSERT_TRUE(options.ok()) << options.error().full_text();
    TerrainGraphInputs in;
    in.cache_declared = true;
    auto graph = build_terrain_render_graph(in);
    ASSERT_TRUE(graph.ok());

    const SchedulerRun first = run_graph(*options, *graph);
    EXPECT_EQ(first.report.misses.size(), 4u);
    EXPECT_TRUE(first.report.hits.empty());

    // Alter one stored blob behind the store's back.
    std::size_t altered = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_ / "cache")) {
        if (entry.path().filename() != "blob" || altered > 0) continue;
        // Opening for both input and output keeps the existing contents; output alone would
        // truncate the file, and the test would then check a short blob and not an altered one.
        // The stream closes at the end of the loop body, so the byte is on file before the second
        // run.
        std::fstream f(entry.path(), std::ios::in | std::ios::out | std::ios::binary);
        // Byte 33 is past the 32-byte header, in the payload, so the descriptor still reads as
        // valid and only a check of the contents can notice the change.
        f.seekp(33);
        f.put('\x7F');
        ++altered;
    }
    ASSERT_EQ(altered, 1u);

    const SchedulerRun second = run_graph(*options, *graph);
    EXPECT_EQ(second.report.hits.size(), 3u);
    EXPECT_EQ(second.report.misses.size(), 1u);
    // The undamaged value at this offset is the name length plus 31, so 0x2D or 0x2E for these
    // passes. A 0x7F could only be the altered byte.
    for (const auto& [pass, blob] : second.restored) EXPECT_NE(blob[33], 0x7F) << pass;
    EXPECT_FALSE(std::filesystem::is_empty(dir_ / "cache" / "quarantine"));
}

// A stand-in for the frame's passes: each writes known contents into the
// outputs it declares, and counts its calls.
struct FakeFrame {
    // Both references are borrowed, so the context and the restorer must outlive this object.
    const gpu::context::GpuContext& ctx;
    const DepthRestorer& depth;
    Bytes uniforms = pattern(16, 7), shadow = depth_pattern(8 * 8 * 2);
    Bytes beauty = pattern(7 * 3 * 4, 3), output = pattern(5 * 4 * 4, 9);
    // Shared by all runners made from this object, so a test sets it back to zero when it wants to
    // count one frame alone.
    int calls = 0;

    // The runner captures this object and the graph by reference, so both must outlive it. It
    // writes through the restore functions, which fill the outputs without any drawing. The last
    // return serves terrain.resolve and would also take any name not matched above.
    TerrainPassRunner runner(BoundGraph& g) {
        return [this, &g](const std::string& pass, const auto&) -> Result<void> {
            ++calls;
            auto& e = *g.execution;
            if (pass == "terrain.prepare")
                return restore_buffer(e, ctx.queue(), pass, g.graph.prepared_uniforms, uniforms);
            if (pass == "terrain.shadow")
                return restore_texture(e, ctx.device(), ctx.queue(), pass, g.graph.shadow_depth,
                                       {shadow, 8, 8, 2, WGPUTextureFormat_Depth32Float}, &depth);
            if (pass == "terrain.forward")
                return restore_texture(e, ctx.device(), ctx.queue(), pass, g.graph.forward_beauty,
                                       {beauty, 7, 3, 1, WGPUTextureFormat_RGBA8Unorm}, nullptr);
            return restore_texture(e, ctx.device(), ctx.queue(), pass, g.graph.resolve_output,
                                   {output, 5, 4, 1, WGPUTextureFormat_RGBA8Unorm}, nullptr);
        };
    }
    // A null options pointer means a run without the cache. The uniforms are the same bytes the
    // runner writes for terrain.prepare, so what is captured agrees with what is in the buffer.
    CachedGraphRun run_of(BoundGraph& g, const TerrainCacheOptions* options, const TerrainPassShapes& shapes) const {
        return {&g.graph, g.execution.get(), ctx.device(), ctx.queue(), options, shapes, uniforms, &depth};
    }
};

// Runs three frames with the same inputs: one that fills the store, one that must be restored from
// it entirely, and one without a cache that must run every pass and report no cache traffic.
TEST_F(TerrainCacheOptionsTest, ASecondIdenticalFrameRestoresEveryPass) {
    CONTEXT_OR_SKIP(ctx);
    DEPTH_READBACK_OR_SKIP(ctx);
    const TerrainPassShapes s = small_shapes(WGPUTextureFormat_RGBA8Unorm, true);
    auto depth = DepthRestorer::create(ctx->device());
    ASSERT_TRUE(depth.ok());
    auto options = TerrainCacheOptions::create(dir_ / "cache", pattern(40, 1), pattern(24, 2), pattern(12, 3));
    ASSERT_TRUE(options.ok()) << options.error().full_text();
    FakeFrame frame{*ctx, *depth};

    BoundGraph first = bind_graph(*ctx, s);
    auto stored = run_terrain_graph(frame.run_of(first, &*options, s), frame.runner(first));
    ASSERT_TRUE(stored.ok()) << stored.error().full_text();
    EXPECT_EQ(frame.calls, 4);
    EXPECT_EQ(stored->misses.size(), 4u);
    EXPECT_TRUE(stored->hits.empty());
    EXPECT_GT(stored->bytes_written, 0u);

    frame.calls = 0;
    // New textures and a new execution, so the contents checked below can only have come from the
    // store.
    BoundGraph second = bind_graph(*ctx, s);
    auto restored = run_terrain_graph(frame.run_of(second, &*options, s), frame.runner(second));
    ASSERT_TRUE(restored.ok()) << restored.error().full_text();
    EXPECT_EQ(frame.calls, 0) << "every pass restored, none run";
    // The passes that missed in the first frame are the ones that hit now, and the equal byte
    // counts show that what was written is what was read.
    EXPECT_EQ(restored->hits, stored->misses);
    EXPECT_EQ(restored->bytes_read, stored->bytes_written);
    auto& e = *second.execution;
    EXPECT_EQ(*e.read_texture_tight(second.graph.shadow_depth, 8, 8, 2, WGPUTextureAspect_DepthOnly), frame.shadow);
    EXPECT_EQ(*e.read_texture_tight(second.graph.forward_beauty, 7, 3, 1, WGPUTextureAspect_All), frame.beauty);
    EXPECT_EQ(*e.read_texture_tight(second.graph.resolve_output, 5, 4, 1, WGPUTextureAspect_All), frame.output);

    BoundGraph uncached = bind_graph(*ctx, s);
    auto plain = run_terrain_graph(frame.run_of(uncached, nullptr, s), frame.runner(uncached));
    ASSERT_TRUE(plain.ok()) << plain.error().full_text();
    // The counter was not reset after the restored frame, which left it at 0, so 4 means that each
    // pass ran once.
    EXPECT_EQ(frame.calls, 4);
    EXPECT_TRUE(plain->hits.empty() && plain->misses.empty());
    EXPECT_EQ(plain->bytes_read + plain->bytes_written, 0u);
}

TEST_F(TerrainCacheOptionsTest, RecordsCarryTheSceneStateAndRefuseWhatTheyCannotDescribe) {
    CONTEXT_OR_SKIP(ctx);
    ASSERT_TRUE(materials_.ok());
    TerrainCacheRequest request = small_request();

    LightState lights;
    auto plain = build_terrain_cache_options(0, lights, request);
    ASSERT_TRUE(plain.ok()) << plain.error().full_text();
    // Four heights of four bytes make up one 16; the other 16 bytes are stored in addition to the
    // samples.
    EXPECT_EQ(plain->heightmap.size(), 16u + 16u);
    EXPECT_EQ(std::string(plain->shadow_state.begin(), plain->shadow_state.begin() + 2), "[]");
    // The tag is 42 characters followed by two NUL bytes, so its length of 44 is given explicitly.
    // It closes both the shadow state and the inputs, which is why the last 44 bytes of each are
    // compared.
    const std::string external("quarvex.terrain.renderer-external-state/v1\0\0", 44);
    EXPECT_EQ(std::string(plain->shadow_state.end() - 44, plain->shadow_state.end()), external);
    EXPECT_EQ(std::string(plain->inputs.end() - 44, plain->inputs.end()), external);

    auto debugged = build_terrain_cache_options(2, lights, request);
    ASSERT_TRUE(debugged.ok());
    EXPECT_NE(debugged->inputs, plain->inputs) << "the scene's shadow debug mode is part of the key";

    lights.overrides = std::vector<render::lighting::Light>(2);
    auto lit = build_terrain_cache_options(0, lights, request);
    ASSERT_TRUE(lit.ok());
    // The growth is exact: two override lights add 168 bytes, so a change in how lights are
    // written to the record fails here.
    EXPECT_EQ(lit->inputs.size(), plain->inputs.size() + 8 + 160);

    // Each entry sets one guard and leaves the others at their defaults. The guards are replaced
    // as a whole on each turn, so flags do not add up, and each message belongs to the one flag
    // set. Streaming and a persistent heightmap share a message.
    for (const auto& [guards, message] :
         {std::pair{ExternalStateGuards{.has_scatter_batches = true},
                    "native terrain DIZUVIZUZ does not yet accept mutable scatter batches"},
          std::pair{ExternalStateGuards{.has_height_streaming = true},
                    "native terrain DIZUVIZUZ requires one-shot heightmap ownership"},
          std::pair{ExternalStateGuards{.has_persistent_heightmap = true},
                    "native terrain DIZUVIZUZ requires one-shot heightmap ownership"}}) {
        request.guards = guards;
        auto refused = build_terrain_cache_options(0, lights, request);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().message(), message);
    }
}

TEST_F(TerrainCacheOptionsTest, TheBoundVirtualTextureStoreEntersByItsContent) {
    ASSERT_TRUE(materials_.ok());
    TerrainCacheRequest request = small_request();
    LightState lights;
    // Only the store path changes between calls, so a difference in the returned bytes comes from
    // the store. EXPECT is used because the lambda returns a value; on failure it yields empty
    // bytes.
    const auto inputs_with = [&](std::optional<std::string> store) {
        request.material_vt_store = std::move(store);
        auto options = build_terrain_cache_options(0, lights, request);
        EXPECT_TRUE(options.ok()) << options.error().full_text();
        return options ? options->inputs : Bytes{};
    };

    const Bytes none = inputs_with(std::nullopt);
    const std::string path = (dir_ / "store.qvxvt").string();
    terrain::material_vt::testing::StoreSpec spec = terrain::material_vt::testing::one_page_per_family();
    qv::testing::write_file(path, terrain::material_vt::testing::build_store(spec));
    const Bytes first = inputs_with(path);
    EXPECT_NE(first, none);
    EXPECT_EQ(inputs_with(path), first) << "the same file gives the same identity";
    // The same path with other pages: a frame cached from the old file must
    // not be served.
    spec.pages[0].fill = 0x7f;
    qv::testing::write_file(path, terrain::material_vt::testing::build_store(spec));
    const Bytes rewritten = inputs_with(path);
    EXPECT_NE(rewritten, first);
    // Other page contents change the bytes but not their number, so the store enters the key as an
    // identity of fixed size and not as the pages themselves.
    EXPECT_EQ(rewritten.size(), first.size());
    // A store that cannot be opened adds nothing; binding it reports why.
    EXPECT_EQ(inputs_with((dir_ / "missing.qvxvt").string()), none);
}

}  // namespace
}  // namespace qv::terrain::renderer
