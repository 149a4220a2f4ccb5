// Render passes recorded through the helper layer: vertex and index
// buffers, viewport and scissor, blending with a write mask, a depth test
// and a multisampled target resolved into a single-sampled one, each
// checked pixel by pixel.
#include <array>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/shader_module.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/texture_readback.hpp"
#include "gpu/webgpu/textures.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::gpu::testing {
namespace {

// Position and colour per vertex; z and colour per instance when the
// pipeline has no colour attribute.
constexpr std::string_view kColouredVertices = R"(
struct Out {
    @builtin(position) position: vec4<f32>,
    @location(0) color: vec4<f32>,
}

@vertex
fn vs_buffers(@location(0) position: vec2<f32>, @location(1) color: vec4<f32>) -> Out {
    return Out(vec4(position, 0.0, 1.0), color);
}

@vertex
fn vs_layers(@builtin(vertex_index) i: u32, @builtin(instance_index) layer: u32) -> Out {
    var corners = array<vec2<f32>, 3>(vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
    var depths = array<f32, 3>(0.8, 0.2, 0.5);
    var colors = array<vec4<f32>, 3>(vec4(0.0, 0.0, 1.0, 1.0), vec4(0.0, 1.0, 0.0, 1.0), vec4(1.0, 0.0, 0.0, 1.0));
    return Out(vec4(corners[i], depths[layer], 1.0), colors[layer]);
}

@fragment
fn fs(in: Out) -> @location(0) vec4<f32> {
    return in.color;
}
)";

// One vertex as the GPU reads it from the buffer: position in bytes 0 to 7, colour in bytes 8 to
// 11. The attribute offsets in coloured_vertex_spec repeat this layout by hand, so the two must
// change together.
struct ColouredVertex {
    float x, y;
    std::uint8_t rgba[4];
};
// The size is also the stride between vertices; extra padding in the struct would leave the
// literal offsets and the tests' arithmetic out of step with the data.
static_assert(sizeof(ColouredVertex) == 12);

// The tests share one path: build a pipeline from shader(), record a pass into a texture from
// target(), then let submit_and_read() return tightly packed RGBA8 bytes that pixel_at() picks
// apart. The helpers record a failure and return an empty object, because ASSERT cannot be used in
// a function that returns a value.
class RenderPassHelperTest : public GpuTest {
protected:
    ShaderModule shader() {
        auto module = create_shader_module(device(), "render pass helper test", kColouredVertices);
        EXPECT_TRUE(module.ok()) << module.error().display();
        return module.ok() ? std::move(*module) : ShaderModule();
    }

    // Coloured vertices from a vertex buffer into one RGBA8 target.
    static RenderPipelineSpec coloured_vertex_spec(std::string label, const ShaderModule& module) {
        RenderPipelineSpec spec;
        spec.label = std::move(label);
        spec.vertex = {module, "vs_buffers"};
        // Location 0 is the position and location 1 the colour, matching the inputs of vs_buffers.
        // Unorm8x4 turns each byte into a float from 0 to 1, so 255 arrives in the shader as 1.0
        // and comes out as 255 again in the RGBA8 target.
        spec.vertex_buffers = {VertexBufferLayout{
            sizeof(ColouredVertex), WGPUVertexStepMode_Vertex,
            {{WGPUVertexFormat_Float32x2, 0, 0}, {WGPUVertexFormat_Unorm8x4, 8, 1}}}};
        spec.fragment = ShaderStage{module, "fs"};
        spec.targets = {{.format = WGPUTextureFormat_RGBA8Unorm}};
        return spec;
    }

    // With one sample the texture can be rendered to and read back; with more it can only be
    // rendered to, and its content has to be resolved into a single-sampled target first.
    Texture target(std::uint32_t width, std::uint32_t height, std::uint32_t samples = 1) {
        TextureSpec spec = texture_2d("render pass helper target", width, height, WGPUTextureFormat_RGBA8Unorm,
                                      WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc);
        // WebGPU does not copy multisampled textures to buffers, so CopySrc has no use here.
        // Leaving the usage at the attachment alone also keeps such a target drawable on the
        // backends that refuse bindable multisampled ones.
        if (samples > 1) spec.usage = WGPUTextureUsage_RenderAttachment;
        spec.samples = samples;
        auto texture = create_texture(device(), spec);
        EXPECT_TRUE(texture.ok()) << texture.error().display();
        return texture.ok() ? std::move(*texture) : Texture();
    }

    // The pass recorded in the encoder must have ended before this call. On failure the result is
    // an empty vector, which is why the tests assert the size before they index into it.
    std::vector<std::uint8_t> submit_and_read(const CommandEncoder& encoder, const Texture& texture) {
        auto commands = finish_commands(device(), encoder);
        EXPECT_TRUE(commands.ok()) << commands.error().display();
        if (!commands.ok()) return {};
        // The copy is requested only after the drawing has completed.
        poll_until(device(), submit(queue(), {&*commands}));
        auto pixels = read_texture(device(), queue(), texture, 4);
        EXPECT_TRUE(pixels.ok()) << pixels.error().display();
        return pixels.ok() ? *pixels : std::vector<std::uint8_t>();
    }
};

std::array<std::uint8_t, 4> pixel_at(const std::vector<std::uint8_t>& pixels, std::uint32_t width, std::uint32_t x,
                                     std::uint32_t y) {
    // The offset is not checked against the size of the vector. The widening to size_t happens
    // before the multiplication; for width 8, pixel (3, 2) starts at (2 * 8 + 3) * 4 = 76.
    const std::size_t at = (std::size_t{y} * width + x) * 4;
    return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
}

TEST_P(RenderPassHelperTest, IndexedQuadDrawsOnlyInsideTheViewportAndScissor) {
    constexpr std::uint32_t kWidth = 8, kHeight = 4;
    // The corners span the whole clip space, from -1 to 1 on both axes, so what limits the drawn
    // area is the viewport and the scissor and not the geometry.
    const ColouredVertex quad[4] = {{-1, -1, {0, 255, 0, 255}},
                                    {1, -1, {0, 255, 0, 255}},
                                    {-1, 1, {0, 255, 0, 255}},
                                    {1, 1, {0, 255, 0, 255}}};
    // Two triangles sharing the edge between vertices 1 and 2. The order matters with back-face
    // culling on: swapping two indices of a triangle would turn it away from the camera, and its
    // half of the quad would stay red.
    const std::uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    auto vertices = create_buffer_init(device(), {"quad vertices", bytes_of(quad), WGPUBufferUsage_Vertex});
    auto index_buffer = create_buffer_init(device(), {"quad indices", bytes_of(indices), WGPUBufferUsage_Index});
    ASSERT_TRUE(vertices.ok() && index_buffer.ok());

    const ShaderModule module = shader();
    RenderPipelineSpec spec = coloured_vertex_spec("indexed quad", module);
    spec.cull = WGPUCullMode_Back;  // both triangles face the camera (counter-clockwise)
    auto pipeline = create_render_pipeline(device(), spec);
    ASSERT_TRUE(pipeline.ok()) << pipeline.error().display();

    const Texture texture = target(kWidth, kHeight);
    const CommandEncoder encoder = create_command_encoder(device(), "indexed quad");
    {
        // Clearing an attachment is not limited by viewport or scissor, so each pixel the quad
        // does not reach has to show red.
        RenderPass pass = begin_render_pass(
            encoder, {.label = "indexed quad",
                      .colors = {{.view = whole_view(texture), .clear = Color{1.0, 0.0, 0.0, 1.0}}}});
        pass.set_pipeline(*pipeline);
        pass.set_vertex_buffer(0, *vertices);
        // The format must match the type of the index array; read as 32-bit values, pairs of these
        // 16-bit indices would merge into wrong ones.
        pass.set_index_buffer(*index_buffer, WGPUIndexFormat_Uint16);
        // Clip x from -1 to 1 maps to pixels 0 to 4 of 8, so the viewport alone sets the
        // horizontal limit. The scissor spans the full width and alone sets the vertical one,
        // which lets a failure point at one of the two.
        pass.set_viewport(0, 0, kWidth / 2.0f, kHeight);  // the quad maps onto the left half
        pass.set_scissor(0, 1, kWidth, 2);                // and only rows 1 and 2 are touched
        pass.draw_indexed(6);
    }
    const std::vector<std::uint8_t> pixels = submit_and_read(encoder, texture);
    ASSERT_EQ(pixels.size(), kWidth * kHeight * 4u);
    for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            // The overlap is 4 columns by 2 rows: 8 green pixels out of 32.
            const bool drawn = x < kWidth / 2 && y >= 1 && y < 3;
            const std::array<std::uint8_t, 4> expected =
                drawn ? std::array<std::uint8_t, 4>{0, 255, 0, 255} : std::array<std::uint8_t, 4>{255, 0, 0, 255};
            EXPECT_EQ(pixel_at(pixels, kWidth, x, y), expected) << x << "," << y;
        }
}

TEST_P(RenderPassHelperTest, AdditiveBlendingKeepsTheMaskedChannelOfTheTarget) {
    // The colours are written as fractions of 255 so that the sums land on whole byte values and
    // can be compared exactly. Blue is at full strength, so that a mask that failed would be
    // visible, and alpha is 0, so that a source weighted by its alpha would add nothing.
    constexpr std::string_view kConstant = R"(
@vertex
fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    var corners = array<vec2<f32>, 3>(vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
    return vec4(corners[i], 0.0, 1.0);
}

@fragment
fn fs() -> @location(0) vec4<f32> {
    return vec4(32.0 / 255.0, 16.0 / 255.0, 1.0, 0.0);
}
)";
    auto module = create_shader_module(device(), "blend test", kConstant);
    ASSERT_TRUE(module.ok()) << module.error().display();
    RenderPipelineSpec spec;
    spec.label = "additive, blue masked";
    spec.vertex = {*module, "vs"};
    spec.fragment = ShaderStage{*module, "fs"};
    // Blue is left out of the mask. With it included, 100 + 255 would clamp to 255 instead of
    // leaving the cleared 100.
    spec.targets = {{.format = WGPUTextureFormat_RGBA8Unorm,
                     .blend = additive_blending(),
                     .write_mask = WGPUColorWriteMask_Red | WGPUColorWriteMask_Green | WGPUColorWriteMask_Alpha}};
    auto pipeline = create_render_pipeline(device(), spec);
    ASSERT_TRUE(pipeline.ok()) << pipeline.error().display();

    const Texture texture = target(3, 2);
    const CommandEncoder encoder = create_command_encoder(device());
    {
        // The clear sets the destination of the blend: 64 + 32 = 96 for red, 200 + 16 = 216 for
        // green, 100 untouched for blue, and alpha 255 + 0 = 255.
        RenderPass pass = begin_render_pass(
            encoder, {.label = "blend",
                      .colors = {{.view = whole_view(texture), .clear = Color{64 / 255.0, 200 / 255.0, 100 / 255.0, 1.0}}}});
        pass.set_pipeline(*pipeline);
        pass.draw(3);
    }
    const std::vector<std::uint8_t> pixels = submit_and_read(encoder, texture);
    ASSERT_EQ(pixels.size(), 3u * 2 * 4);
    // Walks the 3x2 target row by row: index 4 is x 1, y 1.
    for (std::uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(pixel_at(pixels, 3, i % 3, i / 3), (std::array<std::uint8_t, 4>{96, 216, 100, 255})) << i;
}

TEST_P(RenderPassHelperTest, TheDepthTestKeepsTheNearestOfThreeLayers) {
    RenderPipelineSpec spec;
    spec.label = "depth layers";
    const ShaderModule module = shader();
    spec.vertex = {module, "vs_layers"};
    spec.fragment = ShaderStage{module, "fs"};
    spec.targets = {{.format = WGPUTextureFormat_RGBA8Unorm}};
    // Both the comparison and the write are needed. Layer 1 at depth 0.2 replaces layer 0 at 0.8,
    // and layer 2 at 0.5 then fails against the stored 0.2. Without the write, nothing would hold
    // back layer 2, and the last draw would win with red.
    spec.depth_stencil = DepthStencilState{.format = WGPUTextureFormat_Depth32Float,
                                           .depth_write = true,
                                           .depth_compare = WGPUCompareFunction_Less};
    auto pipeline = create_render_pipeline(device(), spec);
    ASSERT_TRUE(pipeline.ok()) << pipeline.error().display();
    // Size and format must agree with the rest of the pass: the depth attachment has the size of
    // the colour target, and its format is the one the pipeline declares.
    auto depth = create_texture(device(), texture_2d("depth", 4, 4, WGPUTextureFormat_Depth32Float,
                                                     WGPUTextureUsage_RenderAttachment));
    ASSERT_TRUE(depth.ok()) << depth.error().display();

    const Texture texture = target(4, 4);
    const CommandEncoder encoder = create_command_encoder(device());
    {
        // Each layer is a separate draw of one instance, with the layer number as the first
        // instance. The shader sees it as instance_index and looks up its depth and colour with
        // it, so no buffer is needed.
        RenderPass pass = begin_render_pass(encoder, {.label = "depth layers",
                                                      .colors = {{.view = whole_view(texture)}},
                                                      .depth = DepthAttachment{.view = whole_view(*depth)}});
        pass.set_pipeline(*pipeline);
        // Far blue, then near green, then red between them: green stays.
        for (std::uint32_t layer = 0; layer < 3; ++layer) pass.draw(3, 1, 0, layer);
    }
    const std::vector<std::uint8_t> pixels = submit_and_read(encoder, texture);
    ASSERT_EQ(pixels.size(), 4u * 4 * 4);
    // The triangle covers the whole target, so all 16 pixels have to be green.
    for (std::uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(pixel_at(pixels, 4, i % 4, i / 4), (std::array<std::uint8_t, 4>{0, 255, 0, 255})) << i;
}

TEST_P(RenderPassHelperTest, AMultisampledTargetIsResolvedIntoItsResolveTarget) {
    RenderPipelineSpec spec;
    spec.label = "multisampled layers";
    const ShaderModule module = shader();
    spec.vertex = {module, "vs_layers"};
    spec.fragment = ShaderStage{module, "fs"};
    spec.targets = {{.format = WGPUTextureFormat_RGBA8Unorm}};
    // Must equal the sample count of the colour attachment below; WebGPU rejects a pipeline used
    // in a pass with a different count.
    spec.multisample.count = 4;
    auto pipeline = create_render_pipeline(device(), spec);
    ASSERT_TRUE(pipeline.ok()) << pipeline.error().display();

    // The two textures have the same size and format and differ in the sample count, 4 against 1,
    // as WebGPU requires for a resolve.
    const Texture multisampled = target(4, 2, 4);
    const Texture resolved = target(4, 2);
    const CommandEncoder encoder = create_command_encoder(device());
    {
        // Discarding the samples at the end of the pass does not affect the resolve, which still
        // writes the averaged result to the resolve target. Only that target is read afterwards.
        RenderPass pass = begin_render_pass(encoder, {.label = "resolve",
                                                      .colors = {{.view = whole_view(multisampled),
                                                                  .resolve_target = whole_view(resolved),
                                                                  .store = WGPUStoreOp_Discard}}});
        pass.set_pipeline(*pipeline);
        pass.draw(3, 1, 0, 1);  // green everywhere: every sample covered
    }
    const std::vector<std::uint8_t> pixels = submit_and_read(encoder, resolved);
    ASSERT_EQ(pixels.size(), 4u * 2 * 4);
    for (std::uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(pixel_at(pixels, 4, i % 4, i / 4), (std::array<std::uint8_t, 4>{0, 255, 0, 255})) << i;
}

// A multisampled colour or depth target that may also be bound is drawn
// into only where the backend allows it (on OpenGL ES the texture gets no
// storage and the pass draws nothing, so the resolve target keeps zeros);
// one that is only a render attachment is drawn into on every backend. When
// a wgpu-native release lifts the limit, this test fails on OpenGL ES: the
// rule and the targets that avoid binding can then go.
TEST_P(RenderPassHelperTest, BindableMultisampledTargetsAreDrawnIntoWhereTheBackendAllows) {
    RenderPipelineSpec spec;
    spec.label = "multisampled layers with depth";
    const ShaderModule module = shader();
    spec.vertex = {module, "vs_layers"};
    spec.fragment = ShaderStage{module, "fs"};
    spec.targets = {{.format = WGPUTextureFormat_RGBA8Unorm}};
    // The pass below has a depth attachment, so the pipeline has to declare the same depth format
    // even though the single draw needs no ordering.
    spec.depth_stencil = DepthStencilState{.format = WGPUTextureFormat_Depth32Float};
    spec.multisample.count = 4;
    auto pipeline = create_render_pipeline(device(), spec);
    ASSERT_TRUE(pipeline.ok()) << pipeline.error().display();

    // Colour and depth are made bindable one at a time, so a failure shows which of the two
    // attachments the backend treats differently.
    struct Case {
        const char* name;
        bool colour_bindable, depth_bindable;
    };
    // The backend under test decides the expectation for the two bindable cases; the case with
    // plain attachments must draw everywhere.
    const bool allowed = draws_into_bindable_multisampled_textures(GetParam());
    for (const Case& c : {Case{"attachments only", false, false}, Case{"bindable colour", true, false},
                          Case{"bindable depth", false, true}}) {
        const auto usage = [](bool bindable) {
            return bindable ? WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding
                            : WGPUTextureUsage_RenderAttachment;
        };
        // Only the usage differs between the cases. Size, formats and sample count stay fixed,
        // which is why one pipeline, created before the loop, serves all of them.
        TextureSpec colour_spec = texture_2d(c.name, 4, 2, WGPUTextureFormat_RGBA8Unorm, usage(c.colour_bindable));
        // Colour and depth need the same sample count as each other and as the pipeline, so both
        // are raised to 4 here and below.
        colour_spec.samples = 4;
        TextureSpec depth_spec = texture_2d(c.name, 4, 2, WGPUTextureFormat_Depth32Float, usage(c.depth_bindable));
        depth_spec.samples = 4;
        auto colour = create_texture(device(), colour_spec);
        auto depth = create_texture(device(), depth_spec);
        ASSERT_TRUE(colour.ok() && depth.ok()) << c.name;
        // A fresh target for each case: WebGPU textures start as zeros, and reusing one would let
        // the green of an earlier case hide a pass that wrote nothing.
        const Texture resolved = target(4, 2);
        const CommandEncoder encoder = create_command_encoder(device());
        {
            // The red clear separates three outcomes: green when the triangle was drawn, red when
            // the pass ran but the triangle was lost, and zeros when nothing reached the resolve
            // target.
            RenderPass pass = begin_render_pass(
                encoder, {.label = c.name,
                          .colors = {{.view = whole_view(*colour),
                                      .resolve_target = whole_view(resolved),
                                      .clear = {1.0, 0.0, 0.0, 1.0}}},
                          .depth = DepthAttachment{.view = whole_view(*depth)}});
            pass.set_pipeline(*pipeline);
            pass.draw(3, 1, 0, 1);  // green everywhere
        }
        const std::vector<std::uint8_t> pixels = submit_and_read(encoder, resolved);
        ASSERT_EQ(pixels.size(), 4u * 2 * 4);
        // One bindable attachment is enough to lose the whole pass. Where the backend does not
        // allow it, the case with bindable depth gives false || !(false || true), which is false,
        // so zeros are expected although the colour target is a plain attachment.
        const bool drawn = allowed || !(c.colour_bindable || c.depth_bindable);
        const std::array<std::uint8_t, 4> expected =
            drawn ? std::array<std::uint8_t, 4>{0, 255, 0, 255} : std::array<std::uint8_t, 4>{0, 0, 0, 0};
        for (std::uint32_t i = 0; i < 8; ++i)
            EXPECT_EQ(pixel_at(pixels, 4, i % 4, i / 4), expected) << c.name << " " << i;
    }
}

// Three quads, one per column third of the target, as three indexed
// indirect records; the count buffer says 2, so only the left and middle
// columns are drawn although up to 3 draws are allowed.
TEST_P(RenderPassHelperTest, MultiDrawIndirectCountDrawsOnlyTheCountedRecords) {
    // Comes before any other object is created, because WebGPU objects belong to the device they
    // were made on and the counted draw needs a device with this feature.
    open_device({static_cast<WGPUFeatureName>(WGPUNativeFeature_MultiDrawIndirectCount)});
    // A skip raised inside a called function leaves only that function, so the test has to return
    // by itself or it would go on without the feature.
    if (IsSkipped()) return;
    constexpr std::uint32_t kWidth = 6, kHeight = 2;
    std::vector<ColouredVertex> vertices;
    std::vector<std::uint32_t> indices;
    for (int column = 0; column < 3; ++column) {
        // Each column is 2/3 wide in clip space, which is 2 of the 6 pixels: column 1 runs from
        // -1/3 to 1/3, pixels 2 and 3. The edges fall between pixel centres, so small rounding
        // errors in these floats do not change which pixels are covered.
        const float x0 = -1.0f + column * (2.0f / 3.0f), x1 = x0 + 2.0f / 3.0f;
        // Taken before the four vertices are added, so it is the index of this column's first
        // vertex: 0, 4, then 8.
        const auto base = static_cast<std::uint32_t>(vertices.size());
        for (const auto& [x, y] : {std::pair{x0, -1.0f}, {x1, -1.0f}, {x0, 1.0f}, {x1, 1.0f}})
            vertices.push_back({x, y, {0, 255, 0, 255}});
        // The indices are already absolute, for example 4, 5, 6, 6, 5, 7 for the middle column.
        // The records therefore keep base_vertex at 0; setting it as well would shift the vertices
        // twice.
        for (std::uint32_t i : {0u, 1u, 2u, 2u, 1u, 3u}) indices.push_back(base + i);
    }
    // index_count, instance_count, first_index, base_vertex, first_instance
    const std::uint32_t records[15] = {6, 1, 0, 0, 0, 6, 1, 6, 0, 0, 6, 1, 12, 0, 0};
    // The draw below reads its count at offset 0, so the 2 is what counts and the other words are
    // filler.
    const std::uint32_t count[4] = {2, 0, 0, 0};
    auto vertex_buffer = create_buffer_init(
        device(), {"quads", bytes_of(std::span<const ColouredVertex>(vertices)), WGPUBufferUsage_Vertex});
    auto index_buffer = create_buffer_init(
        device(), {"quad indices", bytes_of(std::span<const std::uint32_t>(indices)), WGPUBufferUsage_Index});
    // Three records of five 32-bit words, 20 bytes each and packed without gaps. Their first_index
    // values 0, 6 and 12 step over the six indices of each quad.
    auto arguments = create_buffer_init(device(), {"quad draws", bytes_of(records), WGPUBufferUsage_Indirect});
    auto count_buffer = create_buffer_init(device(), {"quad draw count", bytes_of(count), WGPUBufferUsage_Indirect});
    ASSERT_TRUE(vertex_buffer.ok() && index_buffer.ok() && arguments.ok() && count_buffer.ok());

    const ShaderModule module = shader();
    RenderPipelineSpec spec = coloured_vertex_spec("counted quads", module);
    auto pipeline = create_render_pipeline(device(), spec);
    ASSERT_TRUE(pipeline.ok()) << pipeline.error().display();

    const Texture texture = target(kWidth, kHeight);
    const CommandEncoder encoder = create_command_encoder(device(), "counted quads");
    {
        RenderPass pass = begin_render_pass(
            encoder, {.label = "counted quads",
                      .colors = {{.view = whole_view(texture), .clear = Color{1.0, 0.0, 0.0, 1.0}}}});
        pass.set_pipeline(*pipeline);
        pass.set_vertex_buffer(0, *vertex_buffer);
        pass.set_index_buffer(*index_buffer, WGPUIndexFormat_Uint32);
        // The two zeros are byte offsets into the argument and count buffers. The number of draws
        // is the smaller of the stored count and the last argument, here 2 of at most 3; if the
        // count were ignored, the third record would turn the right columns green.
        pass.multi_draw_indexed_indirect_count(*arguments, 0, *count_buffer, 0, 3);
    }
    const std::vector<std::uint8_t> pixels = submit_and_read(encoder, texture);
    ASSERT_EQ(pixels.size(), kWidth * kHeight * 4u);
    for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const bool drawn = x < 4;  // columns 0-1 and 2-3; 4-5 is the uncounted third record
            const std::array<std::uint8_t, 4> expected =
                drawn ? std::array<std::uint8_t, 4>{0, 255, 0, 255} : std::array<std::uint8_t, 4>{255, 0, 0, 255};
            EXPECT_EQ(pixel_at(pixels, kWidth, x, y), expected) << x << "," << y;
        }
}

// Runs each test above once for each backend parameter; the test with bindable targets also reads
// that parameter to choose what it expects.
QV_GPU_TEST_ON_BACKENDS(RenderPassHelperTest);

}  // namespace
}  // namespace qv::gpu::testing
