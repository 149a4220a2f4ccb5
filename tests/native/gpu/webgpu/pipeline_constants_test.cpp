// Override constants set per pipeline: each stage's values reach the
// program (a branch left out shows in the pixels), a stage that sets none
// keeps the text's defaults, and each set of values is its own description,
// compiled once.
#include <array>
#include <vector>

#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/object_cache.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/shader_module.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/texture_readback.hpp"
#include "gpu/webgpu/textures.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::gpu::testing {
namespace {

// One triangle over the target. The red channel is the override's value;
// green is on only where the boolean keeps its branch; the vertex stage's
// own override lifts the triangle off the target when it is set.
constexpr std::string_view kOverridden = R"(
override red: f32 = 0.25;
override green_branch: bool = true;
override hide: bool = false;

@vertex
fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    var corners = array<vec2<f32>, 3>(vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
    var z = 0.5;
    if (hide) {
        z = 2.0;
    }
    return vec4<f32>(corners[i], z, 1.0);
}

@fragment
fn fs() -> @location(0) vec4<f32> {
    var colour = vec4<f32>(red, 0.0, 0.0, 1.0);
    if (green_branch) {
        colour.g = 1.0;
    }
    return colour;
}
)";

// Small enough to read back cheaply, while the middle pixel lies well inside the oversized
// triangle.
constexpr std::uint32_t kSize = 4;

// Each test builds its pipelines through spec(), so two pipelines in a test differ only in the
// constants given per stage; draw() then turns a pipeline into one observable colour.
class PipelineConstantsTest : public GpuTest {
protected:
    // Both stages come from the same module, and the constants are passed separately for each.
    // This lets a test set an override on one stage and leave the other stage at the default
    // written in the text.
    RenderPipelineSpec spec(const ShaderModule& module, std::vector<PipelineConstant> vertex,
                            std::vector<PipelineConstant> fragment) {
        RenderPipelineSpec s;
        s.label = "pipeline constants test";
        s.vertex = {module, "vs", std::move(vertex)};
        s.fragment = ShaderStage{module, "fs", std::move(fragment)};
        // Must equal the format of the texture made in draw(), since WebGPU rejects a pipeline
        // whose target format differs from the pass attachment.
        s.targets = {{.format = WGPUTextureFormat_RGBA8Unorm}};
        return s;
    }

    // The colour of the middle pixel after one draw over a blue clear.
    std::array<std::uint8_t, 4> draw(const RenderPipeline& pipeline) {
        // CopySrc is needed besides RenderAttachment because the pixels are copied out of the
        // texture afterwards.
        auto texture = create_texture(device(), texture_2d("pipeline constants target", kSize, kSize,
                                                           WGPUTextureFormat_RGBA8Unorm,
                                                           WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc));
        // ASSERT macros need a function returning void, so failures here are recorded with EXPECT
        // and then return four zeros. The expected pixels in this file have alpha 255, so such a
        // result cannot pass for a match.
        EXPECT_TRUE(texture.ok()) << texture.error().display();
        if (!texture.ok()) return {};
        const CommandEncoder encoder = create_command_encoder(device(), "pipeline constants");
        {
            // The pass lives in its own scope so that it is gone before finish_commands: WebGPU
            // does not let an encoder finish while a pass is still open.
            RenderPass pass = begin_render_pass(
                encoder, {.label = "pipeline constants",
                          .colors = {{.view = whole_view(*texture), .clear = Color{0.0, 0.0, 1.0, 1.0}}}});
            pass.set_pipeline(pipeline);
            // No vertex buffer is bound; the shader picks its three corners from vertex_index.
            pass.draw(3);
        }
        auto commands = finish_commands(device(), encoder);
        EXPECT_TRUE(commands.ok()) << commands.error().display();
        if (!commands.ok()) return {};
        // Waits for the submitted draw before the texture is read back.
        poll_until(device(), submit(queue(), {&*commands}));
        auto pixels = read_texture(device(), queue(), *texture, 4);
        EXPECT_TRUE(pixels.ok()) << pixels.error().display();
        if (!pixels.ok()) return {};
        // Rows are tightly packed here, four bytes per texel: for size 4 the pixel is (2, 2), at
        // byte (2 * 4 + 2) * 4 = 40.
        const std::size_t at = (kSize / 2 * kSize + kSize / 2) * 4;
        return {(*pixels)[at], (*pixels)[at + 1], (*pixels)[at + 2], (*pixels)[at + 3]};
    }
};

TEST_P(PipelineConstantsTest, EachStageTakesItsValuesAndTheRestKeepTheirDefaults) {
    auto module = create_shader_module(device(), "pipeline constants test", kOverridden);
    ASSERT_TRUE(module.ok()) << module.error().display();
    using Pixel = std::array<std::uint8_t, 4>;
    struct Case {
        const char* name;
        std::vector<PipelineConstant> vertex, fragment;
        Pixel expected;
    };
    // Constants are passed as numbers, also for booleans, where 0.0 means false and any other
    // value true. The default red of 0.25 gives 63.75, stored as 64.
    const Case cases[] = {
        {"defaults", {}, {}, Pixel{64, 255, 0, 255}},
        {"number", {}, {{"red", 1.0}}, Pixel{255, 255, 0, 255}},
        {"branch left out", {}, {{"green_branch", 0.0}}, Pixel{64, 0, 0, 255}},
        {"both", {}, {{"green_branch", 0.0}, {"red", 0.5}}, Pixel{128, 0, 0, 255}},
        // Past the far plane the triangle draws nothing: the clear shows.
        {"vertex stage", {{"hide", 1.0}}, {}, Pixel{0, 0, 255, 255}},
    };
    for (const Case& c : cases) {
        auto pipeline = create_render_pipeline(device(), spec(*module, c.vertex, c.fragment));
        ASSERT_TRUE(pipeline.ok()) << c.name << ": " << pipeline.error().display();
        const Pixel pixel = draw(*pipeline);
        // One step of tolerance covers rounding: 0.5 * 255 is 127.5, which may be stored as 127 or
        // 128.
        for (std::size_t channel = 0; channel < 4; ++channel)
            EXPECT_NEAR(pixel[channel], c.expected[channel], 1) << c.name << " channel " << channel;
    }
}

TEST_P(PipelineConstantsTest, EachSetOfValuesIsCompiledOnce) {
    // Counts compilations: on a device where no other test compiled these.
    open_device();
    auto module = create_shader_module(device(), "pipeline constants test", kOverridden);
    ASSERT_TRUE(module.ok()) << module.error().display();
    // These sets are close on purpose. Setting green_branch to 1.0 repeats the default yet differs
    // from setting nothing, and -0.0 differs from 0.0 although the two compare equal as
    // floating-point numbers. A cache key that compared values with == would merge those two.
    const std::vector<std::vector<PipelineConstant>> sets = {
        {}, {{"green_branch", 0.0}}, {{"green_branch", 1.0}}, {{"red", 0.5}}, {{"red", -0.0}}, {{"red", 0.0}}};
    // The handles are only compared, never used for a call.
    std::vector<WGPURenderPipeline> first;
    // The counters are read before and after, and only the differences are checked, so pipelines
    // created earlier on this device do not matter.
    const CachedKindCounts before = object_cache_stats(device())[CachedKind::RenderPipeline];
    for (const auto& set : sets) {
        auto pipeline = create_render_pipeline(device(), spec(*module, {}, set));
        ASSERT_TRUE(pipeline.ok()) << pipeline.error().display();
        for (WGPURenderPipeline seen : first) EXPECT_NE(pipeline->get(), seen);
        first.push_back(pipeline->get());
    }
    // The second round asks for the same descriptions in the same order, so each must return the
    // handle of the first round.
    for (std::size_t i = 0; i < sets.size(); ++i) {
        auto again = create_render_pipeline(device(), spec(*module, {}, sets[i]));
        ASSERT_TRUE(again.ok()) << again.error().display();
        EXPECT_EQ(again->get(), first[i]) << "set " << i;
    }
    // The same values on the vertex stage are another description.
    auto moved = create_render_pipeline(device(), spec(*module, {{"red", 0.5}}, {}));
    ASSERT_TRUE(moved.ok()) << moved.error().display();
    // Index 3 is the set with red at 0.5 on the fragment stage, so the only difference is the
    // stage that carries it.
    EXPECT_NE(moved->get(), first[3]);
    const CachedKindCounts after = object_cache_stats(device())[CachedKind::RenderPipeline];
    // Six sets plus the one moved to the vertex stage make 7 creations; the second round over the
    // six sets makes 6 reuses.
    EXPECT_EQ(after.created - before.created, sets.size() + 1);
    EXPECT_EQ(after.reused - before.reused, sets.size());
}

TEST_P(PipelineConstantsTest, AnUnknownNameIsARenderErrorNamingThePipeline) {
    auto module = create_shader_module(device(), "pipeline constants test", kOverridden);
    ASSERT_TRUE(module.ok()) << module.error().display();
    // The name is not declared in the shader text, and it must fail at creation instead of being
    // ignored, or a misspelt override would silently leave the default in place.
    auto pipeline = create_render_pipeline(device(), spec(*module, {}, {{"no_such_override", 1.0}}));
    ASSERT_FALSE(pipeline.ok());
    EXPECT_EQ(pipeline.error().kind(), ErrorKind::Render);
    EXPECT_NE(pipeline.error().message().find("pipeline constants test"), std::string::npos)
        << pipeline.error().message();
}

}  // namespace

// Value-parameterised tests run only for the parameters their suite is instantiated with, so
// without this line none of the tests above would execute.
QV_GPU_TEST_ON_BACKENDS(PipelineConstantsTest);

}  // namespace qv::gpu::testing
