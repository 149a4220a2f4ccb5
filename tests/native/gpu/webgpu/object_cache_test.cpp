// The device's cache of compiled objects: one object per description, a
// new one for a change in any field, one cache per device, refusals not
// kept, a bound on entries, and objects from a second request that still
// work with the bind groups of either requester.
#include "gpu/webgpu/object_cache.hpp"

#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/shader_module.hpp"
#include "gpu/webgpu/sync.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::gpu::testing {
namespace {

// Exercises the per-device cache behind the create functions for shader modules, layouts and
// pipelines. The tests ask for objects through the ordinary create calls, compare the raw handles
// to tell a reused object from a new one, and then check the counters from object_cache_stats.
// Comparing handles is sound only while the earlier object is alive, so either the cache or a
// local variable holds it until the comparison is done. The fixture's own device makes exact
// totals possible, and one test runs the shared pipelines to show that they work as well as match.
constexpr std::string_view kCachedTriangles = R"(
@vertex fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    return vec4<f32>(f32(i % 2u), f32(i / 2u), 0.0, 1.0);
}
@vertex fn vs_alt(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    return vec4<f32>(f32(i / 2u), f32(i % 2u), 0.0, 1.0);
}
@fragment fn fs() -> @location(0) vec4<f32> { return vec4<f32>(1.0, 0.0, 0.0, 1.0); }
@fragment fn fs_alt() -> @location(0) vec4<f32> { return vec4<f32>(0.0, 1.0, 0.0, 1.0); }
)";

// Doubles each element in place. One workgroup covers four invocations, which is exactly the
// length of the array run_doubler uploads.
constexpr std::string_view kCachedDoubler = R"(
@group(0) @binding(0) var<storage, read_write> values: array<u32>;
@compute @workgroup_size(4)
fn main(@builtin(global_invocation_id) id: vec3<u32>) { values[id.x] = values[id.x] * 2u; }
)";

// Helpers shared by the tests below. They report a failure with EXPECT and hand back an empty
// value, because the ASSERT macros work only in functions that return void; the calling test
// therefore carries on after a failure.
class ObjectCacheTest : public GpuTest {
protected:
    // The counts start from nothing only on a device no other test compiled on.
    bool wants_own_device() const override { return true; }

    // Goes through the cache like any other caller, so each call adds to the ShaderModule counts
    // that some tests compare exactly.
    ShaderModule module(std::string_view label, std::string_view text) {
        auto made = create_shader_module(device(), label, text);
        EXPECT_TRUE(made.ok()) << made.error().display();
        return made.ok() ? std::move(*made) : ShaderModule();
    }

    // Returns a copy of the counters at this moment, so a test can hold one from before a step and
    // compare it with one from after.
    CachedKindCounts counts(CachedKind kind) { return object_cache_stats(device())[kind]; }

    // The doubler run with `pipeline` over a group from `layout`; the values read back.
    std::vector<std::uint32_t> run_doubler(const ComputePipeline& pipeline, const BindGroupLayout& layout) {
        const std::vector<std::uint32_t> values = {1, 2, 3, 4};
        const std::uint64_t bytes = values.size() * sizeof(std::uint32_t);
        // Two buffers are needed because WebGPU lets a MapRead buffer be a copy target but not a
        // storage buffer. The shader writes into the first, and the copy makes the result readable
        // through the second.
        Buffer storage = make_buffer(bytes, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc, values.data());
        Buffer readback = make_buffer(bytes, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
        // The group is built from the layout the caller passes, which need not be the handle the
        // pipeline was created with; that is what the shared pipeline test relies on.
        auto group = create_bind_group(device(), "doubler group", layout, {buffer_entry(0, storage)});
        EXPECT_TRUE(group.ok()) << group.error().display();
        if (!group.ok()) return {};
        run_commands([&](const CommandEncoder& encoder) {
            ComputePassEncoder pass(a().wgpuCommandEncoderBeginComputePass(encoder.get(), nullptr));
            a().wgpuComputePassEncoderSetPipeline(pass.get(), pipeline.get());
            a().wgpuComputePassEncoderSetBindGroup(pass.get(), 0, group->get(), 0, nullptr);
            a().wgpuComputePassEncoderDispatchWorkgroups(pass.get(), 1, 1, 1);
            // The pass must end before the copy is recorded, since an encoder takes no other
            // commands while a pass on it is open.
            a().wgpuComputePassEncoderEnd(pass.get());
            a().wgpuCommandEncoderCopyBufferToBuffer(encoder.get(), storage.get(), 0, readback.get(), 0, bytes);
        });
        // With the input 1, 2, 3, 4 this reads 16 bytes back, holding 2, 4, 6, 8 if the group fits
        // the pipeline and the dispatch ran.
        auto read = map_read(device(), readback, 0, bytes);
        EXPECT_TRUE(read.ok()) << read.error().display();
        if (!read.ok()) return {};
        std::vector<std::uint32_t> out(values.size());
        std::memcpy(out.data(), read->data(), bytes);
        return out;
    }
};

// One edit to a copy of the base description. It is applied twice, once to build the object and
// once to find it again, so it must give the same description each time.
struct PipelineVariant {
    const char* name;
    std::function<void(RenderPipelineSpec&)> change;
};

// Builds the base and then every variant, expecting a new object each time, and afterwards asks
// for all variants again, expecting the same objects. The first pass catches a field left out of
// the cache's comparison; the second catches a comparison that never matches.
TEST_P(ObjectCacheTest, RenderPipelinesDifferingInAnyFieldAreDistinctAndEachIsBuiltOnce) {
    const ShaderModule shader = module("cache test triangles", kCachedTriangles);
    // The text is the same and only the label differs, which already makes this a separate module.
    // The two module variants use it to change the module while the entry point name stays the
    // same.
    const ShaderModule same_text_other_label = module("cache test triangles (other)", kCachedTriangles);
    // Neither shader stage uses a binding, so a layout without groups is valid for these
    // pipelines. The base leaves its layout unset, which makes this a change of its own.
    auto empty_layout = create_pipeline_layout(device(), "cache test empty layout", {});
    ASSERT_TRUE(empty_layout.ok()) << empty_layout.error().display();

    RenderPipelineSpec base;
    base.label = "cache test pipeline";
    base.vertex = {shader, "vs"};
    base.fragment = ShaderStage{shader, "fs"};
    base.targets = {{.format = WGPUTextureFormat_RGBA8Unorm}};

    // The vertex shaders read only the vertex index, so these attributes can change freely without
    // breaking the pipeline. The stride of 16 leaves room for the edits: a Float32x3 moved to
    // offset 4 ends at 4 + 12 = 16, and a Float32x4 at offset 0 ends at 16 too.
    const VertexBufferLayout buffer{.stride = 16, .step = WGPUVertexStepMode_Vertex,
                                    .attributes = {{WGPUVertexFormat_Float32x3, 0, 0}}};
    const DepthStencilState depth{.format = WGPUTextureFormat_Depth32Float};
    // Variants of a nested field start from the plain "vertex buffer", "depth" or "stencil"
    // variant, which is in the set as well. Each is thus compared with an entry that differs from
    // it in that one field, not just with the base. Alpha to coverage likewise builds on four
    // samples, which WebGPU requires for it.
    DepthStencilState stencil{.format = WGPUTextureFormat_Depth24PlusStencil8};
    std::vector<PipelineVariant> variants = {
        {"label", [](auto& s) { s.label = "cache test pipeline 2"; }},
        {"explicit layout", [&](auto& s) { s.layout = *empty_layout; }},
        {"vertex entry point", [](auto& s) { s.vertex.entry_point = "vs_alt"; }},
        {"vertex module", [&](auto& s) { s.vertex.module = same_text_other_label; }},
        {"fragment entry point", [](auto& s) { s.fragment->entry_point = "fs_alt"; }},
        {"fragment module", [&](auto& s) { s.fragment->module = same_text_other_label; }},
        {"vertex buffer", [&](auto& s) { s.vertex_buffers = {buffer}; }},
        {"vertex stride", [&](auto& s) { s.vertex_buffers = {buffer}; s.vertex_buffers[0].stride = 32; }},
        {"vertex step", [&](auto& s) { s.vertex_buffers = {buffer}; s.vertex_buffers[0].step = WGPUVertexStepMode_Instance; }},
        {"attribute format", [&](auto& s) { s.vertex_buffers = {buffer}; s.vertex_buffers[0].attributes[0].format = WGPUVertexFormat_Float32x4; }},
        {"attribute offset", [&](auto& s) { s.vertex_buffers = {buffer}; s.vertex_buffers[0].attributes[0].offset = 4; }},
        {"attribute location", [&](auto& s) { s.vertex_buffers = {buffer}; s.vertex_buffers[0].attributes[0].location = 3; }},
        {"target format", [](auto& s) { s.targets[0].format = WGPUTextureFormat_R8Unorm; }},
        {"second target", [](auto& s) { s.targets.push_back({.format = WGPUTextureFormat_RGBA8Unorm}); }},
        {"blend", [](auto& s) { s.targets[0].blend = alpha_blending(); }},
        {"other blend", [](auto& s) { s.targets[0].blend = additive_blending(); }},
        {"write mask", [](auto& s) { s.targets[0].write_mask = WGPUColorWriteMask_Red; }},
        {"topology", [](auto& s) { s.topology = WGPUPrimitiveTopology_LineList; }},
        {"strip", [](auto& s) { s.topology = WGPUPrimitiveTopology_TriangleStrip; }},
        {"strip index format", [](auto& s) {
             // A strip index format is valid only with a strip topology, so both are set. The
             // "strip" variant before it has the same topology, which leaves the index format as
             // the only difference between the two.
             s.topology = WGPUPrimitiveTopology_TriangleStrip;
             s.strip_index_format = WGPUIndexFormat_Uint32;
         }},
        {"front face", [](auto& s) { s.front_face = WGPUFrontFace_CW; }},
        {"cull", [](auto& s) { s.cull = WGPUCullMode_Back; }},
        {"depth", [&](auto& s) { s.depth_stencil = depth; }},
        {"depth format", [&](auto& s) { s.depth_stencil = depth; s.depth_stencil->format = WGPUTextureFormat_Depth24Plus; }},
        {"depth write", [&](auto& s) { s.depth_stencil = depth; s.depth_stencil->depth_write = false; }},
        {"depth compare", [&](auto& s) { s.depth_stencil = depth; s.depth_stencil->depth_compare = WGPUCompareFunction_Always; }},
        {"depth bias", [&](auto& s) { s.depth_stencil = depth; s.depth_stencil->depth_bias = 2; }},
        {"bias slope", [&](auto& s) { s.depth_stencil = depth; s.depth_stencil->depth_bias_slope_scale = 1.5f; }},
        {"stencil", [&](auto& s) { s.depth_stencil = stencil; }},
        {"stencil front", [&](auto& s) { s.depth_stencil = stencil; s.depth_stencil->stencil_front.pass = WGPUStencilOperation_Replace; }},
        {"stencil back", [&](auto& s) { s.depth_stencil = stencil; s.depth_stencil->stencil_back.fail = WGPUStencilOperation_Zero; }},
        {"stencil compare", [&](auto& s) { s.depth_stencil = stencil; s.depth_stencil->stencil_front.compare = WGPUCompareFunction_Equal; }},
        {"stencil read mask", [&](auto& s) { s.depth_stencil = stencil; s.depth_stencil->stencil_read_mask = 0xFF; }},
        {"stencil write mask", [&](auto& s) { s.depth_stencil = stencil; s.depth_stencil->stencil_write_mask = 0x0F; }},
        {"samples", [](auto& s) { s.multisample.count = 4; }},
        {"sample mask", [](auto& s) { s.multisample.mask = 1; }},
        {"alpha to coverage", [](auto& s) { s.multisample.count = 4; s.multisample.alpha_to_coverage = true; }},
    };
    // OpenGL ES has no depth-bias clamp.
    if (GetParam() != Backend::Gl)
        variants.push_back({"bias clamp", [&](auto& s) { s.depth_stencil = depth; s.depth_stencil->depth_bias_clamp = 0.25f; }});

    // Returns the bare handle, while the owning wrapper ends with the call. The pointer stays
    // usable for comparison because the cache keeps its own hold on the object; an evicted
    // object's address could be handed out again and look like a match.
    auto build = [&](const RenderPipelineSpec& spec, const char* name) {
        auto made = create_render_pipeline(device(), spec);
        EXPECT_TRUE(made.ok()) << name << ": " << made.error().display();
        return made.ok() ? made->get() : nullptr;
    };
    const WGPURenderPipeline first = build(base, "base");
    // The same description twice must give the same object, and this adds one to the reused count
    // before the snapshot below is taken.
    EXPECT_EQ(build(base, "base again"), first);

    std::vector<WGPURenderPipeline> built;
    // Seeded with the base object, so a variant that wrongly matches the base is caught like one
    // that matches another variant.
    std::set<WGPURenderPipeline> distinct = {first};
    for (const PipelineVariant& variant : variants) {
        RenderPipelineSpec spec = base;
        variant.change(spec);
        const WGPURenderPipeline made = build(spec, variant.name);
        // insert reports false when the handle is already in the set, meaning that two different
        // descriptions were given one object.
        EXPECT_TRUE(distinct.insert(made).second) << variant.name << " gave an object another description has";
        built.push_back(made);
    }
    // Asked again, every description finds its own object and nothing compiles.
    const CachedKindCounts before = counts(CachedKind::RenderPipeline);
    for (std::size_t i = 0; i < variants.size(); ++i) {
        // The description is put together again from the base, so a match has to come from equal
        // contents and not from the identity of the spec object.
        RenderPipelineSpec spec = base;
        variants[i].change(spec);
        EXPECT_EQ(build(spec, variants[i].name), built[i]) << variants[i].name;
    }
    const CachedKindCounts after = counts(CachedKind::RenderPipeline);
    EXPECT_EQ(after.created, before.created);
    // One compilation for the base and one for each variant. A larger number would mean that
    // something was compiled twice, a smaller one that two descriptions shared an object.
    EXPECT_EQ(after.created, variants.size() + 1);
    // Compared with the snapshot because the repeated base request has already been counted as a
    // reuse.
    EXPECT_EQ(after.reused, before.reused + variants.size());
    EXPECT_EQ(after.entries, variants.size() + 1);
}

// Does for bind group layouts what the pipeline test does for pipelines, then checks that pipeline
// layouts are told apart by their groups, the order of those groups and the label.
TEST_P(ObjectCacheTest, LayoutsDifferingInAnyFieldAreDistinct) {
    using Entries = std::vector<WGPUBindGroupLayoutEntry>;
    const WGPUShaderStage fragment = WGPUShaderStage_Fragment;
    const auto uniform = buffer_layout_entry(0, fragment, WGPUBufferBindingType_Uniform);
    const auto texture = texture_layout_entry(1, fragment, WGPUTextureSampleType_Float, WGPUTextureViewDimension_2D);
    const Entries base = {uniform, texture};
    struct LayoutVariant {
        const char* name;
        std::string label;
        Entries entries;
    };
    // Copies the base entries and edits one of them: index 0 is the uniform buffer, index 1 the
    // texture. The base stays untouched, so the edits do not add up from one variant to the next.
    auto with = [&](std::size_t index, const std::function<void(WGPUBindGroupLayoutEntry&)>& change) {
        Entries entries = base;
        change(entries[index]);
        return entries;
    };
    // Some rows replace the whole entry because the kind of binding changes. The multisampled row
    // also moves to an unfilterable sample type, as WebGPU refuses filterable float there. The
    // last row lists the same two bindings in reverse, which counts as a different description:
    // entries are compared in the order given.
    const std::vector<LayoutVariant> variants = {
        {"label", "cache test layout 2", base},
        {"binding", "cache test layout", with(1, [](auto& e) { e.binding = 2; })},
        {"visibility", "cache test layout", with(0, [](auto& e) { e.visibility = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment; })},
        {"buffer type", "cache test layout", with(0, [](auto& e) { e.buffer.type = WGPUBufferBindingType_ReadOnlyStorage; })},
        {"dynamic offset", "cache test layout", with(0, [](auto& e) { e.buffer.hasDynamicOffset = WGPU_TRUE; })},
        {"minimum size", "cache test layout", with(0, [](auto& e) { e.buffer.minBindingSize = 64; })},
        {"sample type", "cache test layout", with(1, [](auto& e) { e.texture.sampleType = WGPUTextureSampleType_UnfilterableFloat; })},
        {"view dimension", "cache test layout", with(1, [](auto& e) { e.texture.viewDimension = WGPUTextureViewDimension_2DArray; })},
        {"multisampled", "cache test layout", {uniform, multisampled_texture_layout_entry(1, fragment, WGPUTextureSampleType_UnfilterableFloat)}},
        {"sampler", "cache test layout", {uniform, sampler_layout_entry(1, fragment, WGPUSamplerBindingType_Filtering)}},
        {"sampler type", "cache test layout", {uniform, sampler_layout_entry(1, fragment, WGPUSamplerBindingType_NonFiltering)}},
        {"storage texture", "cache test layout",
         {uniform, storage_texture_layout_entry(1, WGPUShaderStage_Compute, WGPUTextureFormat_R32Float, WGPUTextureViewDimension_2D)}},
        {"storage format", "cache test layout",
         {uniform, storage_texture_layout_entry(1, WGPUShaderStage_Compute, WGPUTextureFormat_RGBA8Unorm, WGPUTextureViewDimension_2D)}},
        {"extra entry", "cache test layout", {uniform, texture, sampler_layout_entry(2, fragment, WGPUSamplerBindingType_Filtering)}},
        {"entry order", "cache test layout", {texture, uniform}},
    };
    auto build = [&](std::string_view label, const Entries& entries, const char* name) {
        auto made = create_bind_group_layout(device(), label, std::span<const WGPUBindGroupLayoutEntry>(entries));
        EXPECT_TRUE(made.ok()) << name << ": " << made.error().display();
        return made.ok() ? std::move(*made) : BindGroupLayout();
    };
    const BindGroupLayout first = build("cache test layout", base, "base");
    EXPECT_EQ(build("cache test layout", base, "base again").get(), first.get());
    std::set<WGPUBindGroupLayout> distinct = {first.get()};
    // Each returned wrapper is dropped at the end of its statement, so the set compares addresses
    // that only the cache still keeps in use.
    for (const LayoutVariant& variant : variants)
        EXPECT_TRUE(distinct.insert(build(variant.label, variant.entries, variant.name).get()).second) << variant.name;
    EXPECT_EQ(counts(CachedKind::BindGroupLayout).created, variants.size() + 1);

    // Pipeline layouts follow their groups' identities and their label.
    const BindGroupLayout other = build("cache test layout 2", base, "other");
    auto layout = [&](std::string_view label, std::initializer_list<const BindGroupLayout*> groups) {
        auto made = create_pipeline_layout(device(), label, groups);
        EXPECT_TRUE(made.ok()) << made.error().display();
        return made.ok() ? made->get() : nullptr;
    };
    const WGPUPipelineLayout pair = layout("cache test pipeline layout", {&first, &other});
    EXPECT_EQ(layout("cache test pipeline layout", {&first, &other}), pair);
    // Four descriptions are expected to give four handles: first then other, other then first,
    // first alone, and the original pair under another label. Any two that shared an object would
    // shrink the set.
    const std::set<WGPUPipelineLayout> layouts = {pair, layout("cache test pipeline layout", {&other, &first}),
                                                  layout("cache test pipeline layout", {&first}),
                                                  layout("cache test pipeline layout 2", {&first, &other})};
    EXPECT_EQ(layouts.size(), 4u);
}

// Both the label and the exact text decide a match. Four requests are made: the second repeats the
// first, while the third changes the label and the fourth the text, so three are created and one
// is reused.
TEST_P(ObjectCacheTest, ModulesAreKeptByLabelAndText) {
    const ShaderModule first = module("cache test doubler", kCachedDoubler);
    EXPECT_EQ(module("cache test doubler", kCachedDoubler).get(), first.get());
    EXPECT_NE(module("cache test doubler 2", kCachedDoubler).get(), first.get());
    // A trailing newline changes nothing in the meaning of the shader, yet it gives a new module,
    // because the text is compared as written.
    EXPECT_NE(module("cache test doubler", std::string(kCachedDoubler) + "\n").get(), first.get());
    const CachedKindCounts kept = counts(CachedKind::ShaderModule);
    EXPECT_EQ(kept.created, 3u);
    EXPECT_EQ(kept.reused, 1u);
    EXPECT_EQ(kept.entries, 3u);
}

// Shows that a refusal is not stored: the same bad description is asked for twice, and both
// attempts are counted as created while no entry is left behind.
TEST_P(ObjectCacheTest, RefusedDescriptionsGoToTheDeviceEachTime) {
    const ShaderModule doubler = module("cache test doubler", kCachedDoubler);
    // The module itself compiles, and only the entry point name is wrong, so the refusal comes
    // from creating the pipeline.
    const ComputePipelineSpec missing_entry{"cache test refused", {}, {doubler, "no_such_entry"}};
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto made = create_compute_pipeline(device(), missing_entry);
        ASSERT_FALSE(made.ok()) << "attempt " << attempt;
        EXPECT_EQ(made.error().kind(), ErrorKind::Render);
    }
    const CachedKindCounts pipelines = counts(CachedKind::ComputePipeline);
    EXPECT_EQ(pipelines.created, 2u);
    EXPECT_EQ(pipelines.entries, 0u);

    const std::string broken = "fn broken( {";
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_FALSE(create_shader_module(device(), "cache test broken", broken).ok()) << "attempt " << attempt;
    // One good doubler module and two attempts at the broken one make three created; only the
    // doubler stays as an entry.
    EXPECT_EQ(counts(CachedKind::ShaderModule).created, 3u);
    EXPECT_EQ(counts(CachedKind::ShaderModule).entries, 1u);
}

// A second requester gets the first one's pipeline; its own layout (or the
// one it reads back from the pipeline) makes groups the first one's pipeline
// runs with.
TEST_P(ObjectCacheTest, ASecondRequestersBindGroupsWorkWithTheSharedPipeline) {
    // Builds the whole chain from module to pipelines as an independent caller would, sharing no
    // handles with the other call. One pipeline is given an explicit layout and the other leaves
    // the layout to be derived from the shader.
    auto requester = [&] {
        ShaderModule shader = module("cache test doubler", kCachedDoubler);
        auto group = create_bind_group_layout(
            device(), "cache test doubler layout",
            {buffer_layout_entry(0, WGPUShaderStage_Compute, WGPUBufferBindingType_Storage)});
        EXPECT_TRUE(group.ok()) << group.error().display();
        auto layout = create_pipeline_layout(device(), "cache test doubler pipeline layout", {&*group});
        EXPECT_TRUE(layout.ok()) << layout.error().display();
        auto explicit_pipeline = create_compute_pipeline(device(), {"cache test doubler", *layout, {shader, "main"}});
        auto derived_pipeline = create_compute_pipeline(device(), {"cache test doubler (derived)", {}, {shader, "main"}});
        EXPECT_TRUE(explicit_pipeline.ok() && derived_pipeline.ok());
        // The module and the pipeline layout go out of scope here; the caller keeps just the group
        // layout and the two pipelines.
        return std::tuple{std::move(*group), std::move(*explicit_pipeline), std::move(*derived_pipeline)};
    };
    const auto [first_group, first_explicit, first_derived] = requester();
    const auto [second_group, second_explicit, second_derived] = requester();
    EXPECT_EQ(second_group.get(), first_group.get());
    EXPECT_EQ(second_explicit.get(), first_explicit.get());
    EXPECT_EQ(second_derived.get(), first_derived.get());
    // Two requesters asked for two pipelines each, and four requests led to two compilations: the
    // explicit one and the derived one.
    EXPECT_EQ(counts(CachedKind::ComputePipeline).created, 2u);

    const std::vector<std::uint32_t> doubled = {2, 4, 6, 8};
    // The groups are crossed on purpose: the pipeline comes from the first requester and the
    // layout from the second.
    EXPECT_EQ(run_doubler(first_explicit, second_group), doubled);
    // A derived layout can be had only from a pipeline, so it is read from the second requester's
    // handle and used with the first one's.
    EXPECT_EQ(run_doubler(first_derived, bind_group_layout_of(second_derived, 0)), doubled);
}

// Uses equal descriptions on two devices, then closes one context. Objects must not cross between
// devices, and closing one cache must leave the other as it was.
TEST_P(ObjectCacheTest, EachDeviceHasItsOwnObjectsAndAClosedDeviceKeepsNone) {
    const ShaderModule here = module("cache test doubler", kCachedDoubler);
    auto requested = request_device(adapter_, {.label = "second cache test device"});
    ASSERT_TRUE(requested.ok()) << requested.error().display();
    // Held in an optional so that the context can be destroyed in the middle of the test, while
    // the device handle copied from it lives on.
    std::optional<DeviceContext> other_context(std::move(*requested));
    const Device other = other_context->device();
    auto there = create_shader_module(other, "cache test doubler", kCachedDoubler);
    ASSERT_TRUE(there.ok()) << there.error().display();
    EXPECT_NE(there->get(), here.get());
    EXPECT_EQ(object_cache_stats(other)[CachedKind::ShaderModule].created, 1u);
    EXPECT_EQ(counts(CachedKind::ShaderModule).created, 1u);

    // The device outlives its context through `other`; its objects do not
    // stay cached, and what it creates now is not kept.
    other_context.reset();
    EXPECT_EQ(object_cache_stats(other)[CachedKind::ShaderModule].entries, 0u);
    auto again = create_shader_module(other, "cache test doubler", kCachedDoubler);
    ASSERT_TRUE(again.ok()) << again.error().display();
    // The handle in `there` is still held, so its address cannot have been reused and a different
    // pointer does mean a new object.
    EXPECT_NE(again->get(), there->get());
    // The count read 1 while the context was open. It is now 0 even though a module was just
    // created, so creation on a closed device is not counted either.
    EXPECT_EQ(object_cache_stats(other)[CachedKind::ShaderModule].created, 0u);
    EXPECT_EQ(module("cache test doubler", kCachedDoubler).get(), here.get());
}

// Several threads ask for the same pipeline at about the same time. One may compile it, and the
// others must end up with that same object, whether they arrive during the compilation or after
// it.
TEST_P(ObjectCacheTest, ConcurrentRequestsForOneDescriptionCompileItOnce) {
    const ShaderModule shader = module("cache test doubler", kCachedDoubler);
    constexpr int kThreads = 4;
    std::vector<WGPUComputePipeline> seen(kThreads, nullptr);
    // Both vectors get their full size before the threads start, and each thread writes only its
    // own index, so no lock is needed and nothing is reallocated under a running thread.
    std::vector<ComputePipeline> held(kThreads);
    {
        // The jthreads join when the inner scope ends, so the checks after it read finished
        // results.
        std::vector<std::jthread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                auto made = create_compute_pipeline(device(), {"cache test concurrent", {}, {shader, "main"}});
                if (made.ok()) held[i] = std::move(*made);
                // A failed request leaves the held pipeline empty and so records a null handle,
                // which the check for null below reports with the thread's number.
                seen[i] = held[i].get();
            });
        }
    }
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_NE(seen[i], nullptr) << "thread " << i;
        EXPECT_EQ(seen[i], seen[0]) << "thread " << i;
    }
    EXPECT_EQ(counts(CachedKind::ComputePipeline).created, 1u);
    // With four threads, one request creates and the other three count as reused, including any
    // that had to wait.
    EXPECT_EQ(counts(CachedKind::ComputePipeline).reused, kThreads - 1u);
}

// Fills the cache to its bound, touches one old entry, adds one more and checks which entry was
// dropped. With a capacity of 4, layouts 0 to 3 fill it, layout 1 is asked for again, and layout 4
// then pushes out layout 0.
TEST_P(ObjectCacheTest, PastItsBoundTheLeastRecentlyUsedEntryGoes) {
    const std::size_t capacity = counts(CachedKind::BindGroupLayout).capacity;
    // With room for a single entry, layout 1 would already have pushed out layout 0 and the steps
    // below would mean nothing.
    ASSERT_GT(capacity, 1u);
    // The number goes into the label alone, which is enough to make each layout a separate
    // description.
    auto layout = [&](std::size_t n) {
        auto made = create_bind_group_layout(
            device(), "cache test bound " + std::to_string(n),
            {buffer_layout_entry(0, WGPUShaderStage_Compute, WGPUBufferBindingType_Uniform)});
        EXPECT_TRUE(made.ok()) << made.error().display();
        return made.ok() ? std::move(*made) : BindGroupLayout();
    };
    // These two handles are held to the end so that their addresses stay taken and can be compared
    // with what the cache returns later.
    const BindGroupLayout oldest = layout(0);
    const BindGroupLayout used = layout(1);
    for (std::size_t n = 2; n < capacity; ++n) layout(n);
    EXPECT_EQ(layout(1).get(), used.get());  // now the most recently used but one
    layout(capacity);                        // one past the bound: layout 0 goes
    // The snapshot has to come before the rebuild further down, because bringing layout 0 back
    // into a full cache pushes out another entry.
    const CachedKindCounts full = counts(CachedKind::BindGroupLayout);
    EXPECT_EQ(full.entries, capacity);
    EXPECT_EQ(full.evicted, 1u);
    EXPECT_EQ(layout(1).get(), used.get());
    const BindGroupLayout rebuilt = layout(0);
    EXPECT_NE(rebuilt.get(), oldest.get());
    // Layouts 0 to capacity make capacity + 1 creations, and rebuilding layout 0 adds one. For a
    // capacity of 4 that is 5 + 1 = 6; the two repeated requests for layout 1 add none.
    EXPECT_EQ(counts(CachedKind::BindGroupLayout).created, capacity + 2);
}

QV_GPU_TEST_ON_BACKENDS(ObjectCacheTest);

}  // namespace
}  // namespace qv::gpu::testing
