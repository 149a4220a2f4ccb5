/*
 * Follows a shader text from hashing, through registration under a label and compilation into a
 * module, to the lookup by label when its use is recorded. The first tests call the registry
 * directly and need no device; the later ones run per backend through a GPU fixture. Registry
 * entries outlive a test, so the tests use label names of their own and look only at those
 * entries. Captures for degradations and shader uses must be open before the calls they observe,
 * and their destructors close what a test has not taken.
 */
#include "gpu/resources/shader_registry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/core/degradation.hpp"
#include "shaders/assembly.hpp"
#include "shaders/library.hpp"
#include "support/gpu_fixture.hpp"
#include "support/log_capture.hpp"

namespace qv::gpu::resources::shader_registry {
namespace {

using qv::testing::LogCapture;

// The three texts need only have different digests. They are never compiled, because the tests
// that use them have no device.
constexpr std::string_view kA = "// A\n";
constexpr std::string_view kB = "// B\n";
constexpr std::string_view kC = "// C\n";

// Collects the degradations recorded on this thread while alive.
class DegradationCapture {
public:
    DegradationCapture() { open_degradation_capture(); }
    // Runs after take() as well, so taking must be harmless when the records are already gone.
    // Without it, a test that returns early would leave its capture open for the next test on this
    // thread.
    ~DegradationCapture() { take_degradation_capture(); }
    // With no capture open the caller gets an empty list here, whereas ShaderCapture::take()
    // throws.
    std::vector<Degradation> take() { return take_degradation_capture().value_or(std::vector<Degradation>{}); }
};

// Keeps a shader-use capture open on this thread while alive.
class ShaderCapture {
public:
    ShaderCapture() { open_shader_capture(); }
    ~ShaderCapture() { take_shader_capture(); }
    // value() throws on an empty optional, so a capture that was never open fails the test instead
    // of passing as an empty map.
    std::map<std::string, std::string> take() { return take_shader_capture().value(); }
};

// Digests are lower-case hex. CR LF counts as LF before hashing, so the same shader saved with
// either line end keeps one digest.
TEST(ShaderDigest, IsTheSha256OfTheTextWithCrLfFolded) {
    EXPECT_EQ(shader_digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(shader_digest("a\r\nb\r\n"), shader_digest("a\nb\n"));
    // A lone CR is not a line end here: it stays in the text and changes the digest.
    EXPECT_NE(shader_digest("a\rb"), shader_digest("a\nb"));
    // Folding is a single pass. The first CR is followed by another CR and stays, the second CR
    // and its LF become one LF, then the next LF and the last CR stay. The result again holds a CR
    // LF pair, so folding it a second time would change it further.
    EXPECT_EQ(normalize_line_ends("\r\r\n\n\r"), "\r\n\n\r");
}

// The first text keeps the bare label and numbering starts at 2, so three texts give the label
// itself, #2 and #3.
TEST(RegisterSource, ADifferentTextUnderATakenLabelGetsTheNextFreeNumber) {
    const Registration a = register_source("reg.numbered", kA);
    const Registration b = register_source("reg.numbered", kB);
    const Registration c = register_source("reg.numbered", kC);
    // A text already known under the label goes back to its own entry, so this gives #2 again and
    // not #4.
    const Registration b_again = register_source("reg.numbered", kB);
    EXPECT_EQ(a.module_label, "reg.numbered");
    EXPECT_FALSE(a.duplicate);
    EXPECT_EQ(b.module_label, "reg.numbered#2");
    EXPECT_EQ(c.module_label, "reg.numbered#3");
    EXPECT_EQ(b_again.module_label, "reg.numbered#2");
    // The flag says that the text differs from the one holding the bare label, not that an entry
    // was added: b_again adds nothing and still has it set.
    EXPECT_TRUE(b.duplicate && c.duplicate && b_again.duplicate);
    EXPECT_EQ(b.digest, shader_digest(kB));

    // The snapshot covers the whole process and may hold labels from other tests, so it is
    // filtered by prefix. The vector comparison also checks the order in which the snapshot yields
    // its keys.
    const auto snapshot = shader_hashes_snapshot();
    std::vector<std::pair<std::string, std::string>> ours;
    for (const auto& entry : snapshot)
        if (entry.first.starts_with("reg.numbered")) ours.push_back(entry);
    EXPECT_EQ(ours, (std::vector<std::pair<std::string, std::string>>{{"reg.numbered", shader_digest(kA)},
                                                                      {"reg.numbered#2", shader_digest(kB)},
                                                                      {"reg.numbered#3", shader_digest(kC)}}));
}

// Both calls pass the same characters once folded, so the second finds the first entry and no #2
// appears.
TEST(RegisterSource, LineEndVariantsOfOneTextAreNotDuplicates) {
    register_source("reg.line_ends", normalize_line_ends("x\ny\n"));
    const Registration crlf = register_source("reg.line_ends", normalize_line_ends("x\r\ny\r\n"));
    EXPECT_EQ(crlf.module_label, "reg.line_ends");
    EXPECT_FALSE(crlf.duplicate);
}

// The label is unregistered, which is reported when a shader capture is open. No degradation here
// therefore means that the lookup was skipped, not that it succeeded.
TEST(RecordShaderUse, DoesNothingOutsideACapture) {
    DegradationCapture degradations;
    record_shader_use("reg.never_registered");
    EXPECT_TRUE(degradations.take().empty());
    // nullopt differs from an empty map: recording a use does not open a capture by itself.
    EXPECT_EQ(take_shader_capture(), std::nullopt);
}

TEST(RecordShaderUse, CopiesTheDigestRegisteredUnderExactlyThatLabel) {
    register_source("reg.used", kA);
    register_source("reg.used", kB);
    ShaderCapture capture;
    record_shader_use("reg.used");
    // The suffix is part of the key. Were it stripped, both uses would report the digest of kA and
    // the second text would go unnoticed.
    record_shader_use("reg.used#2");
    EXPECT_EQ(capture.take(), (std::map<std::string, std::string>{{"reg.used", shader_digest(kA)},
                                                                   {"reg.used#2", shader_digest(kB)}}));
}

// The missing label gets no placeholder in the map; the degradation is the only trace of it. The
// two captures are separate, so both can be open at once.
TEST(RecordShaderUse, AnUnregisteredLabelIsMissingProvenanceAndLeavesTheCapture) {
    DegradationCapture degradations;
    ShaderCapture capture;
    record_shader_use("reg.unknown");
    EXPECT_TRUE(capture.take().empty());
    const auto records = degradations.take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, "shader_provenance_missing");
    EXPECT_EQ(records[0].name, "reg.unknown");
    EXPECT_EQ(records[0].consequence, "a used pipeline referenced an unregistered shader module");
}

// --- on a device ---------------------------------------------------------------

constexpr std::string_view kCompute = "@compute @workgroup_size(1)\nfn main() {}\n";
// Valid like kCompute but with another workgroup size, so it compiles and still has a digest of
// its own.
constexpr std::string_view kComputeToo = "@compute @workgroup_size(2)\nfn main() {}\n";

// The test parameter is the backend, so the tests below repeat for each backend the suite is
// instantiated with.
class ShaderRegistryGpuTest : public gpu::testing::GpuTest {
protected:
    // Labels are per backend: the registry lives as long as the process.
    std::string label(std::string_view base) const {
        return std::string(base) + "." + std::string(display_name(GetParam()));
    }

    // The entry point selects the outcome: "main" exists in kCompute, "missing" is refused by the
    // device, and an empty one is refused by the GPU layer before that.
    gpu::ComputePipelineSpec compute_spec(const gpu::ShaderModule& module, const std::string& name,
                                          const char* entry_point) {
        return {.label = name, .compute = {module, entry_point}};
    }
};

TEST_P(ShaderRegistryGpuTest, TheSameTextTwiceSharesOneEntry) {
    const std::string name = label("gpu.same");
    DegradationCapture degradations;
    auto first = create_labeled_shader_module(device(), name, kCompute);
    auto second = create_labeled_shader_module(device(), name, kCompute);
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_TRUE(first->module && second->module);
    // The device compiled the text once: the second module is the first.
    EXPECT_EQ(first->module.get(), second->module.get());
    EXPECT_EQ(first->label, name);
    EXPECT_EQ(second->label, name);
    EXPECT_TRUE(degradations.take().empty());
    // Besides sharing the module, the second call must leave the registry as it was: one entry
    // under the plain name and no numbered one.
    const auto snapshot = shader_hashes_snapshot();
    EXPECT_EQ(snapshot.at(name), shader_digest(kCompute));
    EXPECT_FALSE(snapshot.contains(name + "#2"));
}

TEST_P(ShaderRegistryGpuTest, ASecondTextIsUsedUnderItsOwnNumberedLabel) {
    const std::string name = label("gpu.twice");
    DegradationCapture degradations;
    auto first = create_labeled_shader_module(device(), name, kCompute);
    auto second = create_labeled_shader_module(device(), name, kComputeToo);
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(second->label, name + "#2");
    EXPECT_EQ(second->digest, shader_digest(kComputeToo));
    // The single record carries the label that was asked for, without the suffix, while the module
    // itself is known as #2.
    const auto records = degradations.take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, "duplicate_shader_label");
    EXPECT_EQ(records[0].name, name);
    EXPECT_EQ(records[0].consequence, "two distinct WGSL sources share a label; certificate keys may be ambiguous");

    // The certificate must name the text that actually ran.
    ShaderCapture capture;
    // Passing the module uses the label it ended up with. Recording the requested name instead
    // would put the digest of kCompute, the wrong text, in the capture.
    record_shader_use(*second);
    EXPECT_EQ(capture.take(), (std::map<std::string, std::string>{{name + "#2", shader_digest(kComputeToo)}}));
}

// A compile failure comes back as a value and not as an exception. The message must contain the
// label, since that tells the caller which shader failed.
TEST_P(ShaderRegistryGpuTest, WgslThatDoesNotCompileIsARenderError) {
    auto module = create_labeled_shader_module(device(), label("gpu.broken"), "fn main( {");
    ASSERT_FALSE(module.ok());
    EXPECT_EQ(module.error().kind(), ErrorKind::Render);
    EXPECT_NE(module.error().message().find(label("gpu.broken")), std::string::npos);
}

// Default specs have an empty label. That is treated as a programming error and thrown as
// std::logic_error, unlike device refusals, which are returned as results.
TEST_P(ShaderRegistryGpuTest, UnlabelledPipelineSpecsNeverReachTheDevice) {
    const gpu::RenderPipelineSpec render;
    const gpu::ComputePipelineSpec compute;
    // Returns a fixed text when nothing is thrown, so a missing check shows up as a readable
    // string mismatch. Exceptions of other types pass through and fail the test.
    auto message_of = [](auto&& call) -> std::string {
        try {
            call();
        } catch (const std::logic_error& error) {
            return error.what();
        }
        return "no error";
    };
    EXPECT_EQ(message_of([&] { (void)create_render_pipeline_scoped(device(), render); }),
              "render pipelines require a stable label");
    EXPECT_EQ(message_of([&] { (void)create_compute_pipeline_scoped(device(), compute); }),
              "compute pipelines require a stable label");
}

TEST_P(ShaderRegistryGpuTest, AValidPipelineRecordsNothing) {
    auto module = create_labeled_shader_module(device(), label("gpu.valid"), kCompute);
    ASSERT_TRUE(module.ok());
    // Opened after the module exists, so only what the pipeline call records is counted.
    DegradationCapture degradations;
    const std::string name = label("gpu.valid.pipeline");
    auto pipeline = create_compute_pipeline_scoped(device(), compute_spec(module->module, name, "main"));
    ASSERT_TRUE(pipeline.ok()) << pipeline.error().display();
    EXPECT_TRUE(*pipeline);
    EXPECT_TRUE(degradations.take().empty());
}

TEST_P(ShaderRegistryGpuTest, AValidationErrorBecomesADegradationAndAnErrorRecord) {
    auto module = create_labeled_shader_module(device(), label("gpu.invalid"), kCompute);
    ASSERT_TRUE(module.ok());
    const std::string tried = label("gpu.invalid.try");
    DegradationCapture degradations;
    LogCapture log;

    // kCompute defines only "main", so the description is well formed for the GPU layer and the
    // refusal comes from the device's validation.
    auto refused = create_compute_pipeline_scoped(device(), compute_spec(module->module, tried, "missing"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Render);
    // A description the GPU layer refuses itself is the caller's fault: no record.
    auto no_entry = create_compute_pipeline_scoped(device(), compute_spec(module->module, tried, ""));
    ASSERT_FALSE(no_entry.ok());
    EXPECT_EQ(no_entry.error().kind(), ErrorKind::InvalidArgument);

    // Two calls failed but one record is expected, and its consequence must repeat the first
    // error's message. The empty entry point adds neither a degradation nor a log line.
    const auto records = degradations.take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, "validation_error");
    EXPECT_EQ(records[0].name, tried);
    EXPECT_EQ(records[0].consequence, refused.error().message());
    const auto lines = log.records();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, foundation::util::log::Level::Error);
    EXPECT_EQ(lines[0].target, "quarvex::core::shader_registry");
    // The log line has to hold both the quoted pipeline label and the device's message, so that it
    // can be understood without the degradation record.
    EXPECT_NE(lines[0].message.find("'" + tried + "'"), std::string::npos);
    EXPECT_NE(lines[0].message.find(refused.error().message()), std::string::npos);
}

// Refusals are not kept with the device's compiled objects: a description
// asked for again goes to the device again and is reported again.
TEST_P(ShaderRegistryGpuTest, ARefusedDescriptionAskedAgainIsRefusedAndLoggedAgain) {
    auto module = create_labeled_shader_module(device(), label("gpu.refused"), kCompute);
    ASSERT_TRUE(module.ok());
    const std::string tried = label("gpu.refused.again");
    DegradationCapture degradations;
    LogCapture log;
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto refused = create_compute_pipeline_scoped(device(), compute_spec(module->module, tried, "missing"));
        ASSERT_FALSE(refused.ok()) << "attempt " << attempt;
        EXPECT_EQ(refused.error().kind(), ErrorKind::Render);
    }
    // The number of log lines is exact, one per attempt. For degradations only presence and
    // content are checked: at least one, and all about this pipeline.
    EXPECT_EQ(log.records().size(), 2u);
    const auto records = degradations.take();
    ASSERT_FALSE(records.empty());
    for (const auto& record : records) {
        EXPECT_EQ(record.kind, "validation_error");
        EXPECT_EQ(record.name, tried);
    }
}

TEST_P(ShaderRegistryGpuTest, LibraryModulesJoinTheirTextsWithoutIncludeLines) {
    auto module = create_library_module(device(), label("gpu.library"),
                                        {"src/shaders/includes/fullscreen_triangle.wgsl", "src/shaders/debug_pattern.wgsl"});
    ASSERT_TRUE(module.ok()) << module.error().display();
    const auto snapshot = shader_hashes_snapshot();
    // Assembles the same two texts in the same order by hand. Equal digests then show that the
    // module was built from the same joined text; swapping the parts would change the digest.
    const std::array<shaders::ShaderPart, 2> parts = {
        shaders::ShaderPart{"", shaders::required_text("src/shaders/includes/fullscreen_triangle.wgsl"), true},
        shaders::ShaderPart{"", shaders::required_text("src/shaders/debug_pattern.wgsl"), true}};
    EXPECT_EQ(snapshot.at(module->label), shader_digest(shaders::assemble_parts(parts)));
}

// Test builds keep each text the device accepted in the folder
// QUARVEX_SHADER_TEXT_DIR names, once, with the label it came under; a text
// the device refuses is not kept.
TEST_P(ShaderRegistryGpuTest, TestBuildsRecordEachAcceptedTextOnce) {
    // One folder per backend keeps the runs from seeing each other's files.
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) /
                                         ("shader-texts-" + std::string(display_name(GetParam())));
    // Files left by an earlier run would break the exact list of names below. A folder that does
    // not exist is no error for remove_all.
    std::filesystem::remove_all(folder);
    ::setenv("QUARVEX_SHADER_TEXT_DIR", folder.c_str(), 1);
    // Size 3 sets this text apart from kCompute and kComputeToo, which other tests compile.
    const std::string text = "@compute @workgroup_size(3)\nfn main() {}\n";
    auto first = create_labeled_shader_module(device(), label("gpu.recorded"), text);
    // Same text, new label: the files are named by digest, so this must add none, and the label
    // file must keep the first label.
    auto again = create_labeled_shader_module(device(), label("gpu.recorded.again"), text);
    auto refused = create_labeled_shader_module(device(), label("gpu.recorded.broken"), "fn main( {");
    ::unsetenv("QUARVEX_SHADER_TEXT_DIR");
    // Checked only after the variable is unset, because a failing ASSERT returns at once and would
    // leave it set for later tests.
    ASSERT_TRUE(first.ok() && again.ok());
    EXPECT_FALSE(refused.ok());
    const auto read = [](const std::filesystem::path& path) {
        // Binary mode keeps line ends untouched, so the comparison is byte for byte.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    };
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    // Directory order is unspecified, so the names are sorted before they are compared; ".label"
    // comes before ".wgsl".
    std::sort(names.begin(), names.end());
    const std::string digest = shader_digest(text);
    EXPECT_EQ(names, (std::vector<std::string>{digest + ".label", digest + ".wgsl"}));
    EXPECT_EQ(read(folder / (digest + ".wgsl")), text);
    EXPECT_EQ(read(folder / (digest + ".label")), label("gpu.recorded"));
    std::filesystem::remove_all(folder);
}

// gtest runs TEST_P cases only for suites that are instantiated.
QV_GPU_TEST_ON_BACKENDS(ShaderRegistryGpuTest);

}  // namespace
}  // namespace qv::gpu::resources::shader_registry
