// The tracer's layouts and kernel modules on a device with the adapter's
// limits: every layout is accepted, every kernel compiles into a pipeline
// under its layouts, and the ambient-occlusion kernel matches a host
// rendition of its formula with the same random stream.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "shader_check/contract/embedded.hpp"
#include "shader_check/contract/parser.hpp"
#include "shader_check/contract/semantics.hpp"
#include "shader_check/wgsl/lower.hpp"
#include "shader_check/wgsl/parser.hpp"
#include "trace/trace_gpu_test.hpp"
#include "trace/wavefront/kernels.hpp"
#include "trace/wavefront/layouts.hpp"

namespace qv::trace::testing {
namespace {

// Checks the descriptions alone, without a device. Nine layouts are listed in full, three queue
// layouts share one pattern and the scene layout is checked by its exceptions, which accounts for
// all thirteen.
TEST(WavefrontLayouts, ThirteenLayoutsWithTheirBindingsAndAccess) {
    using A = wavefront::BindingAccess;
    const auto all = wavefront::layout_descriptions();
    ASSERT_EQ(all.size(), 13u);
    // Each entry pairs a binding number with its access. Binding numbers need not start at 0 or be
    // contiguous, as the spatial scene layout with 4, 5, 10 and 11 shows.
    const std::map<std::string, std::vector<std::pair<std::uint32_t, A>>> expected = {
        {"uniforms-layout", {{0, A::Uniform}}},
        {"accum-layout", {{0, A::ReadWriteStorage}}},
        {"restir-layout", {{0, A::ReadWriteStorage}, {1, A::ReadOnlyStorage}, {2, A::ReadOnlyStorage}, {3, A::ReadOnlyStorage}}},
        {"restir-temporal-layout", {{0, A::ReadOnlyStorage}, {1, A::ReadOnlyStorage}, {2, A::ReadWriteStorage}}},
        {"restir-spatial-layout", {{0, A::ReadOnlyStorage}, {1, A::ReadWriteStorage}}},
        {"restir-scene-spatial-layout",
         {{4, A::ReadOnlyStorage}, {5, A::ReadOnlyStorage}, {10, A::ReadOnlyStorage}, {11, A::ReadOnlyStorage}}},
        {"ao-bind-group-layout", {{0, A::ReadOnlyStorage}, {1, A::ReadOnlyStorage}, {2, A::ReadWriteStorage}, {3, A::Uniform}}},
        {"raygen-queue-layout", {{0, A::ReadWriteStorage}, {1, A::ReadWriteStorage}}},
        {"shadow-queue-layout", {{0, A::ReadWriteStorage}, {1, A::ReadWriteStorage}}},
    };
    for (const auto& [label, entries] : expected) {
        const wavefront::LayoutDescription* d = wavefront::find_layout_description(label);
        ASSERT_NE(d, nullptr) << label;
        // Comparing whole lists catches a missing, extra or reordered entry as well as a wrong
        // access.
        std::vector<std::pair<std::uint32_t, A>> got;
        for (const auto& e : d->entries) got.emplace_back(e.binding, e.access);
        EXPECT_EQ(got, entries) << label;
    }
    for (const char* label : {"intersect-queue-layout", "shade-queue-layout", "scatter-queue-layout"}) {
        const wavefront::LayoutDescription* d = wavefront::find_layout_description(label);
        ASSERT_NE(d, nullptr) << label;
        // Stops the test on a wrong size before the loop indexes the entries.
        ASSERT_EQ(d->entries.size(), 6u);
        for (std::uint32_t b = 0; b < 6; ++b) {
            EXPECT_EQ(d->entries[b].binding, b);
            EXPECT_EQ(d->entries[b].access, A::ReadWriteStorage);
        }
        EXPECT_FALSE(d->kept_by_scheduler);
    }
    // The scene group: 0 to 9 read, then the written G-buffers and AOVs and
    // the three uniform records.
    const wavefront::LayoutDescription* scene = wavefront::find_layout_description("scene-layout");
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(scene->entries.size(), 22u);
    // Holds the bindings that are not read-only storage. Any number absent from this map, such as
    // 14, 15 and 20, is expected to be read-only.
    const std::map<std::uint32_t, A> special = {{10, A::ReadWriteStorage}, {11, A::ReadWriteStorage}, {12, A::Uniform},
                                                {13, A::ReadWriteStorage}, {16, A::ReadWriteStorage}, {17, A::ReadWriteStorage},
                                                {18, A::ReadWriteStorage}, {19, A::Uniform}, {21, A::Uniform}};
    for (std::uint32_t b = 0; b < 22; ++b) {
        EXPECT_EQ(scene->entries[b].binding, b);
        const auto it = special.find(b);
        EXPECT_EQ(scene->entries[b].access, it == special.end() ? A::ReadOnlyStorage : it->second) << b;
    }
    // Eight of the thirteen are marked as kept; the three queue layouts checked above are among
    // the other five. A new layout changes this count or the total.
    std::size_t kept = 0;
    for (const auto& d : all) kept += d.kept_by_scheduler ? 1 : 0;
    EXPECT_EQ(kept, 8u);
    // An unknown label yields a null pointer, so a caller must check the result before using it.
    EXPECT_EQ(wavefront::find_layout_description("no-such-layout"), nullptr);
}

TEST(WavefrontKernels, LabelsAndHelperTextsOfTheModules) {
    // The order matters: these labels are compared with kAllKernels in sequence, so reordering the
    // kernels fails the test as much as renaming one does.
    const std::vector<std::string> labels = {"pt-raygen-shader", "pt-intersect-shader", "pt-shade-shader",
                                             "pt-shadow-shader", "pt-scatter-shader", "ao-from-aovs-shader",
                                             "pt-restir-init-shader", "pt-restir-temporal-shader",
                                             "pt-restir-spatial-shader"};
    std::vector<std::string> got;
    for (wavefront::Kernel k : wavefront::kAllKernels) got.emplace_back(wavefront::kernel_label(k));
    EXPECT_EQ(got, labels);
    // rfind with position 0 can match only at the very start, so this asks whether the kernel's
    // text begins with the helper text.
    EXPECT_EQ(wavefront::kernel_source(wavefront::Kernel::Intersect).rfind(wavefront::bvh_traversal_helper_text(), 0), 0u);
    EXPECT_EQ(wavefront::kernel_source(wavefront::Kernel::Shadow).rfind(wavefront::any_hit_helper_text(), 0), 0u);
    // One definition of each shared helper, wherever it is used.
    for (wavefront::Kernel k : wavefront::kAllKernels) {
        const std::string source = wavefront::kernel_source(k);
        // Each pattern includes the opening bracket or brace of the definition, so calls and
        // longer names that share the prefix do not count.
        for (const char* helper : {"fn xorshift32(", "fn make_tangent_basis(", "struct Ray {", "fn accum_add(",
                                   "struct Uniforms {", "fn node_stack_pop("}) {
            const auto first = source.find(helper);
            // A kernel may do without a helper; what is ruled out is a second definition, which
            // WGSL rejects within one module.
            if (first != std::string::npos) {
                EXPECT_EQ(source.find(helper, first + 1), std::string::npos) << wavefront::kernel_label(k) << " " << helper;
            }
        }
    }
    // These six stages must carry the generator. Nothing is asserted here about the other three.
    for (wavefront::Kernel k : {wavefront::Kernel::Raygen, wavefront::Kernel::Shade, wavefront::Kernel::AoFromAovs, wavefront::Kernel::RestirInit, wavefront::Kernel::RestirTemporal,
                     wavefront::Kernel::RestirSpatial})
        EXPECT_NE(wavefront::kernel_source(k).find("fn xorshift32("), std::string::npos) << wavefront::kernel_label(k);
    // Every stage but the ambient-occlusion one binds the engine's frame
    // block, its word 3 named for this tracer's samples per pixel.
    for (wavefront::Kernel k : wavefront::kAllKernels) {
        const std::string source = wavefront::kernel_source(k);
        const bool binds_frame = k != wavefront::Kernel::AoFromAovs;
        // The comparison works both ways: the block must appear in the kernels that bind it and be
        // absent from the ambient-occlusion one. Line breaks and indentation are part of the
        // match, so reformatting the struct also fails.
        EXPECT_EQ(source.find("struct Uniforms {\n    width: u32,\n    height: u32,\n    frame_index: u32,\n    spp: u32,\n") !=
                      std::string::npos,
                  binds_frame)
            << wavefront::kernel_label(k);
        EXPECT_EQ(source.find("aov_flags"), std::string::npos) << wavefront::kernel_label(k);
    }
}

// The shade kernel's GGX inversion divides by 1 - u1 only through the
// guarded helper, so what the shader verifier proves about that guard (and
// its removal) concerns the text that renders.
TEST(WavefrontKernels, ShadeSamplesGgxThroughTheGuardedRatio) {
    const std::string shade = wavefront::kernel_source(wavefront::Kernel::Shade);
    // The helper is matched as literal text, spacing included. Its floor caps the ratio at 1e6,
    // reached at u1 = 1.
    EXPECT_NE(shade.find("fn guarded_ggx_u1_ratio(u1: f32) -> f32 {\n    return u1 / max(1.0 - u1, 1e-6);\n}"),
              std::string::npos);
    EXPECT_NE(shade.find("guarded_ggx_u1_ratio(u1) * k"), std::string::npos);
    // The inline form is searched for with its outer parentheses. The helper's own return
    // statement has none, so it does not trip this check.
    EXPECT_EQ(shade.find("(u1 / max(1.0 - u1, 1e-6))"), std::string::npos);
}

// The guard's proof runs on the shade kernel followed by one fragment entry
// point that feeds the helper the whole unit interval; its contract
// describes exactly what that entry reads and returns and requires the
// guard the helper holds.
TEST(WavefrontKernels, GgxGuardProofCopyMatchesItsContract) {
    // Appending the entry point to the kernel's own source means the helper under proof is the one
    // the kernel calls, not a separate copy. The clamp limits u1 to the closed interval from 0 to
    // 1.
    const std::string proof_copy = wavefront::kernel_source(wavefront::Kernel::Shade) +
                                   "\n@fragment\nfn prove_ggx_guard(@builtin(position) position: vec4<f32>) -> "
                                   "@location(0) f32 {\n    let u1 = clamp(position.x, 0.0, 1.0);\n"
                                   "    return guarded_ggx_u1_ratio(u1);\n}\n";
    const auto text = shader_check::contract::embedded_contract_text("shaders/contracts/pt_shade_guard.toml");
    ASSERT_TRUE(text.has_value());
    auto contract = shader_check::contract::parse_contract(*text, 0);
    ASSERT_TRUE(contract.ok()) << contract.error().message;
    EXPECT_EQ(contract->path, "src/shaders/path_tracing/shade.wgsl");
    // A contract without entries makes at() throw and fails the test, instead of reading past the
    // end.
    const shader_check::contract::EntryContract& entry = contract->entries.at(0);
    EXPECT_EQ(entry.name, "prove_ggx_guard");
    // proof_copy has to outlive the tree, which refers to its text, so it is a named string rather
    // than a temporary.
    auto tree = shader_check::wgsl::parse(proof_copy);
    ASSERT_TRUE(tree.ok());
    auto module = shader_check::wgsl::lower_module(*tree);
    ASSERT_TRUE(module.ok());
    const auto checked = shader_check::contract::validate_contract_semantics(*module, entry.name, entry);
    // The streamed message is evaluated only when the expectation fails, so error() is not asked
    // for on a successful result.
    EXPECT_TRUE(checked.ok()) << checked.error().message;
    // Guards are looked up as plain text, so a guard in the contract must be spelled exactly as it
    // is in the shader.
    for (const std::string& guard : entry.requires_guards) EXPECT_NE(proof_copy.find(guard), std::string::npos) << guard;
}

TEST(WavefrontKernels, ShadeKernelMatchesItsContract) {
    const auto text = shader_check::contract::embedded_contract_text("shaders/contracts/pt_shade.toml");
    ASSERT_TRUE(text.has_value());
    auto contract = shader_check::contract::parse_contract(*text, 0);
    ASSERT_TRUE(contract.ok()) << contract.error().message;
    EXPECT_EQ(contract->path, "src/shaders/path_tracing/shade.wgsl");
    // The entry count is pinned as well, so another entry point in the contract has to be
    // accounted for here.
    ASSERT_EQ(contract->entries.size(), 1u);
    const shader_check::contract::EntryContract& entry = contract->entries.at(0);
    EXPECT_EQ(entry.name, "main");
    EXPECT_EQ(entry.proof_status, "proven");
    const std::string source = wavefront::kernel_source(wavefront::Kernel::Shade);  // the tree refers to the text
    auto tree = shader_check::wgsl::parse(source);
    ASSERT_TRUE(tree.ok());
    auto module = shader_check::wgsl::lower_module(*tree);
    ASSERT_TRUE(module.ok()) << module.error().message;
    // Inputs and outputs are those the kernel uses; the queues and the
    // accumulation buffer are bounded by the queue capacity. The per-pixel
    // buffers hold one element per pixel, a count the kernel does not read,
    // so the first of them is still refused for want of a length relation.
    const auto checked = shader_check::contract::validate_contract_semantics(*module, entry.name, entry);
    // The refusal is the expected outcome. The test fails if validation starts to succeed or if a
    // different complaint comes first, and the expectation then has to follow the contract or the
    // validator.
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error().message, "runtime array aov_albedo has no length/count/index relation");
}

// Adds nothing to the base fixture but a suite name of its own, so the tests that need a device
// are instantiated apart from the plain ones above.
class WavefrontKernelsTest : public TraceGpuTest {};

TEST_P(WavefrontKernelsTest, EveryLayoutIsAcceptedAndEveryKernelCompilesUnderIt) {
    // Owns the layouts for the whole test. The pipelines below hold pointers into this map, which
    // stay valid because nothing is erased and map nodes do not move.
    std::map<std::string, gpu::BindGroupLayout> layouts;
    for (const wavefront::LayoutDescription& d : wavefront::layout_descriptions()) {
        auto layout = wavefront::create_layout(device(), d);
        ASSERT_TRUE(layout.ok()) << d.label << ": " << layout.error().display();
        layouts.emplace(std::string(d.label), std::move(*layout));
    }
    // The position of a label in its list is the bind group index. Groups 0 and 1 are the uniforms
    // and the scene for most kernels, but the spatial stage has its own smaller scene group and
    // the ambient-occlusion kernel has a single group.
    const struct {
        wavefront::Kernel kernel;
        std::vector<const char*> groups;
    } pipelines[] = {
        {wavefront::Kernel::Raygen, {"uniforms-layout", "scene-layout", "raygen-queue-layout", "accum-layout"}},
        {wavefront::Kernel::Intersect, {"uniforms-layout", "scene-layout", "intersect-queue-layout"}},
        {wavefront::Kernel::Shade, {"uniforms-layout", "scene-layout", "shade-queue-layout", "accum-layout"}},
        {wavefront::Kernel::Shadow, {"uniforms-layout", "scene-layout", "shadow-queue-layout", "accum-layout"}},
        {wavefront::Kernel::Scatter, {"uniforms-layout", "scene-layout", "scatter-queue-layout", "accum-layout"}},
        {wavefront::Kernel::AoFromAovs, {"ao-bind-group-layout"}},
        {wavefront::Kernel::RestirInit, {"uniforms-layout", "scene-layout", "restir-layout"}},
        {wavefront::Kernel::RestirTemporal, {"uniforms-layout", "scene-layout", "restir-temporal-layout"}},
        {wavefront::Kernel::RestirSpatial, {"uniforms-layout", "restir-scene-spatial-layout", "restir-spatial-layout"}},
    };
    for (const auto& p : pipelines) {
        SCOPED_TRACE(wavefront::kernel_label(p.kernel));
        auto module = wavefront::create_kernel_module(device(), p.kernel);
        ASSERT_TRUE(module.ok()) << module.error().display();
        std::vector<const gpu::BindGroupLayout*> groups;
        // at() throws on a label that no description provides, so a misspelt name cannot turn into
        // a null layout.
        for (const char* g : p.groups) groups.push_back(&layouts.at(g));
        gpu::PipelineLayout layout;
        {
            // The layouts are passed as a braced list whose length is fixed where it is written,
            // so each group count needs its own call. Entries in the table must have 1, 3 or 4
            // groups; any other count would fall into the last branch and index four.
            auto made = groups.size() == 1 ? gpu::create_pipeline_layout(device(), "trace test", {groups[0]})
                        : groups.size() == 3
                            ? gpu::create_pipeline_layout(device(), "trace test", {groups[0], groups[1], groups[2]})
                            : gpu::create_pipeline_layout(device(), "trace test", {groups[0], groups[1], groups[2], groups[3]});
            ASSERT_TRUE(made.ok()) << made.error().display();
            layout = std::move(*made);
        }
        auto pipeline = gpu::create_compute_pipeline(
            device(), {.label = std::string(wavefront::kernel_label(p.kernel)), .layout = layout, .compute = {module->module, "main"}});
        // A failed pipeline is recorded without ending the test, so the remaining kernels are
        // still tried and one run shows all that fail to compile.
        EXPECT_TRUE(pipeline.ok()) << pipeline.error().display();
    }
}

// ---- Ambient occlusion ------------------------------------------------

struct AoUniforms {
    // Uploaded as it stands to the uniform binding, so the order and size of the fields must match
    // the shader's block. Eight 4-byte words make 32 bytes, with the last two as padding. Width,
    // height and bias do not enter host_ao.
    std::uint32_t width, height, samples;
    float intensity, bias;
    std::uint32_t seed, pad0, pad1;
};

// Advances the caller's state in place and returns the new value, so consecutive calls give
// consecutive draws. A state of 0 would stay 0.
std::uint32_t host_xorshift(std::uint32_t& x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}
// The division is done in double, so even the largest state stays just below 1 and 1 - u1 in
// host_ao remains positive.
double unit(std::uint32_t x) { return static_cast<double>(x) / 4294967296.0; }

// The kernel's formula in double precision, on the same stream.
double host_ao(std::array<double, 3> stored, std::uint32_t i, const AoUniforms& u) {
    // A zero normal marks a pixel with nothing to shade. It is fully open, and returning here also
    // avoids dividing by a zero length.
    if (stored[0] == 0 && stored[1] == 0 && stored[2] == 0) return 1.0;
    const double len = std::sqrt(stored[0] * stored[0] + stored[1] * stored[1] + stored[2] * stored[2]);
    const std::array<double, 3> n = {stored[0] / len, stored[1] / len, stored[2] / len};
    // Taking the sign from n.z keeps s + n.z away from zero, so normals pointing down or lying in
    // the z = 0 plane get a valid frame as well.
    const double s = n[2] < 0 ? -1.0 : 1.0;
    const double a = -1.0 / (s + n[2]);
    const double b = n[0] * n[1] * a;
    const std::array<double, 3> t = {1 + s * n[0] * n[0] * a, s * b, -s * n[0]};
    const std::array<double, 3> bt = {b, s + n[1] * n[1] * a, -n[1]};
    // Each pixel gets its own stream from its linear index mixed with the seed. The index must
    // match the kernel's, or every sample of the pixel differs.
    const std::uint32_t x = i ^ u.seed;
    std::uint32_t state = x ^ 0x9E3779B9u ^ (x << 6) ^ (x >> 2);
    // A request for 0 samples is treated as 1, so the mean below never divides by zero. The first
    // test setting covers this.
    const std::uint32_t count = std::max(1u, u.samples);
    double sum = 0.0;
    for (std::uint32_t k = 0; k < count; ++k) {
        // The order of the two draws is part of the formula: u1 sets the radius and u2 the angle,
        // and swapping them would change every sample.
        const double u1 = unit(host_xorshift(state));
        const double u2 = unit(host_xorshift(state));
        const double r = std::sqrt(u1), phi = 2 * M_PI * u2;
        const std::array<double, 3> l = {r * std::cos(phi), r * std::sin(phi), std::sqrt(std::max(0.0, 1 - u1))};
        double dot = 0.0;
        // Turns the local sample into world space and takes its cosine with the normal. Because t
        // and bt are perpendicular to n, this comes to l[2] up to rounding, or sqrt(1 - u1), whose
        // mean over many samples is about 2/3.
        for (int c = 0; c < 3; ++c) dot += n[c] * (t[c] * l[0] + bt[c] * l[1] + n[c] * l[2]);
        sum += std::max(0.0, dot);
    }
    // The clamp matters at high intensity: a mean of 0.7 at intensity 1.5 gives 1 - 1.05, which
    // becomes 0. At intensity 0.8 the same mean leaves 0.44.
    return std::max(0.0, 1.0 - sum / count * u.intensity);
}

TEST_P(WavefrontKernelsTest, AmbientOcclusionFollowsTheCosineMeanOfItsStream) {
    // Covers the empty pixel, a plain unit normal, normals that need scaling, one of length 2
    // pointing down and one with z = 0, so both signs of the frame construction are used.
    const std::vector<std::array<float, 4>> normals = {
        {0, 0, 0, 0}, {0, 0, 1, 0}, {0.3f, -0.5f, 0.8f, 0}, {0, 0, -2, 0}, {1, 1, 0, 0}, {-0.2f, 0.9f, -0.4f, 0},
    };
    for (const auto& [samples, intensity] : std::vector<std::pair<std::uint32_t, float>>{{0, 1.0f}, {7, 0.8f}, {64, 1.5f}}) {
        SCOPED_TRACE("samples " + std::to_string(samples));
        // Width times height must equal the number of normals, here 3 x 2 = 6, since the buffers
        // hold one vec4 per pixel.
        const AoUniforms u{3, 2, samples, intensity, 0.5f, 12345u, 0, 0};
        auto module = wavefront::create_kernel_module(device(), wavefront::Kernel::AoFromAovs);
        ASSERT_TRUE(module.ok()) << module.error().display();
        auto layout = wavefront::create_layout(device(), *wavefront::find_layout_description("ao-bind-group-layout"));
        ASSERT_TRUE(layout.ok()) << layout.error().display();
        auto pipeline_layout = gpu::create_pipeline_layout(device(), "ao test", {&*layout});
        ASSERT_TRUE(pipeline_layout.ok()) << pipeline_layout.error().display();
        auto pipeline = gpu::create_compute_pipeline(
            device(), {.label = "ao test", .layout = *pipeline_layout, .compute = {module->module, "main"}});
        ASSERT_TRUE(pipeline.ok()) << pipeline.error().display();
        // The depth binding needs a buffer of the right size. Its values do not enter the host
        // formula, so the normals serve as filler.
        gpu::Buffer depth = storage_of(normals);
        gpu::Buffer normal = storage_of(normals);
        gpu::Buffer output = storage_of(std::vector<std::array<float, 4>>(normals.size()));
        gpu::Buffer uniforms = uniform_of(u);
        // The bind group is built from the same layout object the pipeline was created with,
        // passed here for group 0.
        dispatch(*pipeline, {{0, {{0, &depth}, {1, &normal}, {2, &output}, {3, &uniforms}}}}, 1, 1, {{0, &*layout}});
        const auto got = read_as<std::array<float, 4>>(output, normals.size());
        for (std::uint32_t i = 0; i < normals.size(); ++i) {
            // The buffer index doubles as the stream index, so host and kernel seed pixel i alike.
            const double want = host_ao({normals[i][0], normals[i][1], normals[i][2]}, i, u);
            EXPECT_NEAR(got[i][0], want, 1e-5) << "pixel " << i;
            EXPECT_EQ(got[i][1], 0.0f);
            EXPECT_EQ(got[i][2], 0.0f);
            EXPECT_EQ(got[i][3], 1.0f);
        }
        EXPECT_EQ(got[0][0], 1.0f);  // no normal: unoccluded
    }
}

// Instantiates the TEST_P cases of this suite; the plain TEST cases above run without it.
QV_GPU_TEST_ON_BACKENDS(WavefrontKernelsTest);

}  // namespace
}  // namespace qv::trace::testing
