// Executing a compiled plan: bindings checked against the declaration, the
// resources a pass needs, and tight texture readbacks on a real device.
#include "gpu/render_graph/gpu/execution.hpp"

#include <numeric>

#include "gpu/webgpu/buffers.hpp"
#include "support/gpu_fixture.hpp"
#include "gpu/render_graph/graph_helpers.hpp"
#include "foundation/memory/registry.hpp"

namespace qv::gpu::render_graph {
namespace {

using gpu::testing::GpuTest;
using testing::pass;
using testing::texture;

// ---- layout arithmetic -----------------------------------------------------

TEST(ReadbackLayout, RowsArePaddedTo256AndSizesCheckedForOverflow) {
    // Bytes per block, then the block's width and height in texels; an uncompressed format has
    // blocks of one texel.
    constexpr gpu::resources::TexelBlock rgba8{4, 1, 1};
    auto wide = readback_layout(rgba8, 100, 2, 1);
    ASSERT_TRUE(wide.ok());
    EXPECT_EQ(wide->row_bytes, 400u);
    EXPECT_EQ(wide->padded_row_bytes, 512u);
    EXPECT_EQ(wide->staging_bytes, 1024u);
    // A row of 64 * 4 = 256 bytes already meets the alignment and gets no extra padding. The
    // staging size also multiplies by the layers: 256 * 3 rows * 2 layers = 1536.
    auto exact = readback_layout(rgba8, 64, 3, 2);
    ASSERT_TRUE(exact.ok());
    EXPECT_EQ(exact->padded_row_bytes, 256u);
    EXPECT_EQ(exact->staging_bytes, 256u * 3 * 2);
    // 10 texels need a third, partly used block, so sizes round up. rows_per_image counts rows of
    // blocks, which makes it 3 and not 10.
    auto bc = readback_layout({16, 4, 4}, 10, 10, 1);  // 3 x 3 blocks of 16 bytes
    ASSERT_TRUE(bc.ok());
    EXPECT_EQ(bc->row_bytes, 48u);
    EXPECT_EQ(bc->rows_per_image, 3u);

    // 2^30 texels of 4 bytes make 2^32, one more than a 32-bit row size can hold.
    auto row = readback_layout(rgba8, 1073741824, 1, 1);
    ASSERT_FALSE(row.ok());
    EXPECT_EQ(row.error().message(), "graph texture row size overflow");
    // The row itself is fine at 2^22 bytes. Multiplied by almost 2^32 rows and as many layers it
    // passes 64 bits, which is caught as an error of its own instead of wrapping to a small
    // buffer.
    auto total = readback_layout(rgba8, 1 << 20, 0xFFFFFFFFu, 0xFFFFFFFFu);
    ASSERT_FALSE(total.ok());
    EXPECT_EQ(total.error().message(), "graph texture readback size overflow");
}

TEST(CopyableTexelBlock, UsesTheFormatsOwnTexelSizePerAspect) {
    struct Case {
        WGPUTextureFormat format;
        WGPUTextureAspect aspect;
        // Empty where the aspect cannot be copied: a combined depth-stencil format needs one
        // aspect named, the depth of the 24-bit formats has no fixed layout, and a colour format
        // has no depth aspect.
        std::optional<std::uint32_t> bytes;
    };
    const Case cases[] = {
        {WGPUTextureFormat_RGBA8Unorm, WGPUTextureAspect_All, 4},
        {WGPUTextureFormat_RGBA16Float, WGPUTextureAspect_All, 8},
        {WGPUTextureFormat_RGBA32Float, WGPUTextureAspect_Undefined, 16},
        {WGPUTextureFormat_R8Unorm, WGPUTextureAspect_All, 1},
        {WGPUTextureFormat_Depth32Float, WGPUTextureAspect_DepthOnly, 4},
        {WGPUTextureFormat_Depth16Unorm, WGPUTextureAspect_All, 2},
        {WGPUTextureFormat_Depth32FloatStencil8, WGPUTextureAspect_DepthOnly, 4},
        {WGPUTextureFormat_Depth32FloatStencil8, WGPUTextureAspect_StencilOnly, 1},
        {WGPUTextureFormat_Depth32FloatStencil8, WGPUTextureAspect_All, std::nullopt},
        {WGPUTextureFormat_Depth24Plus, WGPUTextureAspect_DepthOnly, std::nullopt},
        {WGPUTextureFormat_Depth24PlusStencil8, WGPUTextureAspect_StencilOnly, 1},
        {WGPUTextureFormat_RGBA8Unorm, WGPUTextureAspect_DepthOnly, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << c.format << " aspect " << c.aspect);
        const auto block = copyable_texel_block(c.format, c.aspect);
        // Stops the test when only one side has a value, so the expected one can be dereferenced
        // below.
        ASSERT_EQ(block.has_value(), c.bytes.has_value());
        if (block) {
            EXPECT_EQ(block->bytes, *c.bytes);
        }
    }
}

// ---- execution on a device -------------------------------------------------

class ExecutionTest : public GpuTest {
protected:
    // Five resources, the second the uniforms; one pass reading the uniforms
    // and writing the beauty target, one reading an undeclared handle.
    RendererGraphPlan plan() {
        RendererGraphBuilder b;
        // Declaration order decides the handle numbers: beauty becomes 0 and the uniforms 1. Error
        // texts in the tests spell these out, so a resource declared earlier would break them.
        beauty_ = texture(b, "terrain.forward.beauty");
        uniforms_ = texture(b, "terrain.prepared.uniforms", ResourceClass::UniformBuffer);
        // No pass uses these three, and no test binds them. They show that checking a pass asks
        // only for what that pass touches.
        texture(b, "terrain.depth", ResourceClass::DepthTarget);
        texture(b, "terrain.shadow.map", ResourceClass::DepthTarget);
        texture(b, "terrain.heights", ResourceClass::SampledTexture);
        EXPECT_TRUE(pass(b, "terrain.forward", {uniforms_}, {beauty_}).ok());
        // Neither the builder nor the compile step objects to a handle that was never declared. It
        // only comes to light when the resources of the pass are checked.
        EXPECT_TRUE(pass(b, "terrain.stray", {ResourceHandle{99}}, {}).ok());
        return std::move(b).compile().value();
    }

    // Also sets beauty_ and uniforms_, through plan(), so a test has to call this before it uses
    // either handle. Repeated calls declare the same resources in the same order and give equal
    // handles.
    RendererGraphExecution execution() { return RendererGraphExecution(plan(), device(), queue()); }

    // Shared ownership, because the execution holds on to what is bound while the test keeps its
    // own pointer. The use counts checked below depend on that.
    std::shared_ptr<gpu::resources::TrackedTexture> make_tracked_texture(std::uint32_t width, std::uint32_t height,
                                                                    WGPUTextureFormat format) {
        return std::make_shared<gpu::resources::TrackedTexture>(
            gpu::resources::tracked_create_texture(device(), gpu::texture_2d("graph test texture", width, height, format,
                                                                         WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst))
                .value());
    }

    std::shared_ptr<gpu::resources::TrackedBuffer> make_tracked_buffer() {
        return std::make_shared<gpu::resources::TrackedBuffer>(
            gpu::resources::tracked_create_buffer(device(), {.size = 256, .usage = WGPUBufferUsage_Uniform}).value());
    }

    // Fills the texture with bytes 0, 1, 2, ... (mod 251) and returns them.
    std::vector<std::uint8_t> fill(const gpu::resources::TrackedTexture& t, std::uint32_t texel_bytes) {
        const std::uint32_t row = t.size().width * texel_bytes;
        std::vector<std::uint8_t> bytes(std::size_t{row} * t.size().height);
        // 251 is prime and divides none of the row sizes used, so neighbouring rows start with
        // different values. With 400-byte rows the second one starts at 400 % 251 = 149, and a
        // wrong stride is noticed.
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
        gpu::write_texture(queue(), {.texture = t.texture()}, bytes, {0, row, t.size().height}, t.size());
        return bytes;
    }

    // Both handles are filled in by plan() and mean nothing before it has run.
    ResourceHandle beauty_;
    ResourceHandle uniforms_;
};

TEST_P(ExecutionTest, BindingsMustMatchTheDeclaration) {
    RendererGraphExecution run = execution();
    // A texture for a resource declared as a uniform buffer. The error gives both the declared
    // name and the handle, so the caller can find the declaration.
    auto mismatch = run.bind_texture(uniforms_, make_tracked_texture(4, 4, WGPUTextureFormat_RGBA8Unorm));
    ASSERT_FALSE(mismatch.ok());
    EXPECT_EQ(mismatch.error().message(),
              "graph resource \"terrain.prepared.uniforms\" type mismatch for ResourceHandle(1)");
    auto buffer_as_target = run.bind_buffer(beauty_, make_tracked_buffer());
    ASSERT_FALSE(buffer_as_target.ok());
    EXPECT_EQ(buffer_as_target.error().message(),
              "graph resource \"terrain.forward.beauty\" type mismatch for ResourceHandle(0)");
    auto undeclared = run.bind_buffer(ResourceHandle{99}, make_tracked_buffer());
    ASSERT_FALSE(undeclared.ok());
    EXPECT_EQ(undeclared.error().message(), "cannot bind undeclared graph resource ResourceHandle(99)");
    EXPECT_EQ(undeclared.error().kind(), ErrorKind::Render);
    EXPECT_TRUE(run.bindings().empty()) << "refusals leave the bindings alone";
    // After three refusals a matching bind still works, so a refusal does not spoil the execution.
    EXPECT_TRUE(run.bind_buffer(uniforms_, make_tracked_buffer()).ok());
}

TEST_P(ExecutionTest, RebindingReplacesAndReleasesTheEarlierObject) {
    RendererGraphExecution run = execution();
    auto first = make_tracked_texture(4, 4, WGPUTextureFormat_RGBA8Unorm);
    ASSERT_TRUE(run.bind_texture(beauty_, first).ok());
    // One reference is the test's and the other the execution's.
    EXPECT_EQ(first.use_count(), 2);
    ASSERT_TRUE(run.bind_texture(beauty_, make_tracked_texture(4, 4, WGPUTextureFormat_RGBA8Unorm)).ok());
    EXPECT_EQ(first.use_count(), 1) << "the execution let go of the replaced texture";
    // Binding a handle again replaces its entry instead of adding a second one.
    EXPECT_EQ(run.bindings().size(), 1u);
}

TEST_P(ExecutionTest, APassNeedsEverythingItTouchesBound) {
    RendererGraphExecution run = execution();
    auto unknown = run.validate_pass_resources("terrain.missing");
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().message(), "unknown graph pass \"terrain.missing\"");

    // Both resources of the pass are unbound, and the error names the one it reads. Only when that
    // is bound does the next check reach the one it writes.
    auto unbound = run.validate_pass_resources("terrain.forward");
    ASSERT_FALSE(unbound.ok());
    EXPECT_EQ(unbound.error().message(),
              "graph pass \"terrain.forward\" has no bound production resource for \"terrain.prepared.uniforms\"");
    ASSERT_TRUE(run.bind_buffer(uniforms_, make_tracked_buffer()).ok());
    auto write = run.validate_pass_resources("terrain.forward");
    ASSERT_FALSE(write.ok());
    EXPECT_NE(write.error().message().find("\"terrain.forward.beauty\""), std::string::npos);
    ASSERT_TRUE(run.bind_texture(beauty_, make_tracked_texture(4, 4, WGPUTextureFormat_RGBA8Unorm)).ok());
    EXPECT_TRUE(run.validate_pass_resources("terrain.forward").ok());

    // Handle 99 has no declaration to take a name from, so the text falls back to "<unknown>".
    // Binding it is no way out, since bind_buffer refuses undeclared handles.
    auto stray = run.validate_pass_resources("terrain.stray");
    ASSERT_FALSE(stray.ok());
    EXPECT_EQ(stray.error().message(), "graph pass \"terrain.stray\" has no bound production resource for \"<unknown>\"");
}

TEST_P(ExecutionTest, TightReadbacksStripRowPaddingForTheFormatsTexelSize) {
    struct Case {
        WGPUTextureFormat format;
        std::uint32_t texel_bytes;
        std::uint32_t width;
    };
    const Case cases[] = {
        {WGPUTextureFormat_RGBA8Unorm, 4, 100},   // 400-byte rows padded to 512
        {WGPUTextureFormat_RGBA8Unorm, 4, 64},    // rows of exactly 256
        {WGPUTextureFormat_RGBA16Float, 8, 40},   // 320-byte rows: an assumed 4 would read garbage
        {WGPUTextureFormat_R8Unorm, 1, 100},
    };
    // One execution serves all cases, so the readback count adds up over the loop.
    RendererGraphExecution run = execution();
    const auto before = foundation::memory::ResourceRegistry::global().get_metrics().host_visible_bytes;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << c.format << " width " << c.width);
        auto target = make_tracked_texture(c.width, 2, c.format);
        const auto expected = fill(*target, c.texel_bytes);
        // Each turn binds a new texture to the same handle. The three formats are all accepted,
        // because binding checks the kind of resource and not its texel format.
        ASSERT_TRUE(run.bind_texture(beauty_, target).ok());
        auto bytes = run.read_texture_tight(beauty_, c.width, 2, 1, WGPUTextureAspect_All);
        ASSERT_TRUE(bytes.ok()) << bytes.error().display();
        EXPECT_EQ(*bytes, expected);
    }
    // One submission for each of the four cases.
    EXPECT_EQ(run.readback_submissions(), 4u);
    EXPECT_EQ(foundation::memory::ResourceRegistry::global().get_metrics().host_visible_bytes, before)
        << "staging buffers leave the books";
}

TEST_P(ExecutionTest, ReadbacksRefuseWhatTheyCannotCopy) {
    RendererGraphExecution run = execution();
    ASSERT_TRUE(run.bind_buffer(uniforms_, make_tracked_buffer()).ok());
    // The handle is bound, but to a buffer, and for a texture read that counts as unbound.
    auto from_buffer = run.read_texture_tight(uniforms_, 4, 4, 1, WGPUTextureAspect_All);
    ASSERT_FALSE(from_buffer.ok());
    EXPECT_EQ(from_buffer.error().message(), "cannot serialize unbound graph texture ResourceHandle(1)");
    auto unbound = run.read_texture_tight(beauty_, 4, 4, 1, WGPUTextureAspect_All);
    ASSERT_FALSE(unbound.ok());
    EXPECT_EQ(unbound.error().message(), "cannot serialize unbound graph texture ResourceHandle(0)");

    ASSERT_TRUE(run.bind_texture(beauty_, make_tracked_texture(4, 4, WGPUTextureFormat_RGBA8Unorm)).ok());
    const auto buffers = foundation::memory::ResourceRegistry::global().get_metrics().buffer_count;
    // The texture is only 4 texels wide, but the layout is worked out first, so the 2^32-byte row
    // is reported and not the excess over the texture. Because the error comes before the staging
    // buffer is made, the buffer count stays put.
    auto too_wide = run.read_texture_tight(beauty_, 1073741824, 1, 1, WGPUTextureAspect_All);
    ASSERT_FALSE(too_wide.ok());
    EXPECT_EQ(too_wide.error().message(), "graph texture row size overflow");
    EXPECT_EQ(foundation::memory::ResourceRegistry::global().get_metrics().buffer_count, buffers) << "nothing was created";

    // Larger than the texture: the copy is refused before anything is submitted.
    auto beyond = run.read_texture_tight(beauty_, 8, 8, 1, WGPUTextureAspect_All);
    ASSERT_FALSE(beyond.ok());
    EXPECT_EQ(beyond.error().kind(), ErrorKind::Render);
    // Four refusals and still zero: only work that was really submitted is counted.
    EXPECT_EQ(run.readback_submissions(), 0u);
}

TEST_P(ExecutionTest, FinishReportsReadbacksOrTheMissingPasses) {
    {
        RendererGraphExecution run = execution();
        // One of the two passes is marked as done, which gives the "1 of 2" in the message.
        ASSERT_TRUE(run.plan().advance("terrain.forward").ok());
        // Finishing consumes the execution, hence the move; each part of the test therefore builds
        // its own.
        auto early = std::move(run).finish();
        ASSERT_FALSE(early.ok());
        EXPECT_EQ(early.error().message(), "renderer stopped after 1 of 2 compiled passes");
    }
    {
        RendererGraphExecution run = execution();
        // The loop walks the plan's own pass_order while advancing that plan, so advance() must
        // not change the list. Nothing is bound here, yet both passes advance, as bindings are
        // checked only by validate_pass_resources.
        for (const auto& label : run.plan().pass_order) ASSERT_TRUE(run.plan().advance(label).ok());
        auto none = std::move(run).finish();
        ASSERT_TRUE(none.ok());
        EXPECT_EQ(*none, 0u) << "no readbacks";
    }
    RendererGraphExecution run = execution();
    auto target = make_tracked_texture(4, 4, WGPUTextureFormat_RGBA8Unorm);
    ASSERT_TRUE(run.bind_texture(beauty_, target).ok());
    for (const auto& label : run.plan().pass_order) ASSERT_TRUE(run.plan().advance(label).ok());
    // A readback is still possible after the last pass, but has to come before finish, which gives
    // up the bindings.
    ASSERT_TRUE(run.read_texture_tight(beauty_, 4, 4, 1, WGPUTextureAspect_All).ok());
    auto done = std::move(run).finish();
    ASSERT_TRUE(done.ok()) << done.error().display();
    EXPECT_EQ(*done, 1u);
    // The variable run is still in scope at this point, so the texture was let go by finish and
    // not by the execution's destructor.
    EXPECT_EQ(target.use_count(), 1) << "finish releases the bindings";
}

QV_GPU_TEST_ON_BACKENDS(ExecutionTest);

}  // namespace
}  // namespace qv::gpu::render_graph
