// The proof target table and the sources its rows are verified on.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <stdexcept>
#include <string>

#include "digest_hex.hpp"
#include "shader_check/contract/embedded.hpp"
#include "shader_check/contract/parser.hpp"
#include "shader_check/contract/semantics.hpp"
#include "shader_check/verify/determinism_library.hpp"
#include "shader_check/verify/evaluator.hpp"
#include "shader_check/verify/reviewed_shader_tables.hpp"
#include "shader_check/verify/targets.hpp"
#include "shader_check/verify/verify_source.hpp"
#include "shader_check/wgsl/lower.hpp"
#include "shader_check/wgsl/parser.hpp"
#include "shaders/hybrid_sources.hpp"
#include "shaders/library.hpp"
#include "shaders/proof_target_sources.hpp"
#include "shaders/terrain_sources.hpp"

namespace qv::shader_check::verify {
namespace {

TEST(ProofTargets, TableShape) {
    const auto targets = proof_targets();
    ASSERT_EQ(targets.size(), 127u);
    std::set<std::string_view> modules, paths;
    std::size_t entries = 0;
    for (const Target& t : targets) {
        modules.insert(t.module);
        paths.insert(t.path);
        if (t.kind == "entry") ++entries;
        EXPECT_TRUE(t.kind == "entry" || t.kind == "lemma") << t.entry_point;
    }
    EXPECT_EQ(modules.size(), 12u);
    EXPECT_EQ(paths.size(), 10u);
    EXPECT_EQ(entries, 9u);
    EXPECT_EQ(targets[0].entry_point, "det_barrier");
    EXPECT_EQ(targets[31].entry_point, "det_seed");
    EXPECT_EQ(targets[114].entry_point, "det_mat4_mul_mat4");
    EXPECT_EQ(targets[124].module, "terrain_pbr_pom");
    EXPECT_EQ(targets[124].entry_point, "fs_main");
    for (std::size_t i = 0; i < 115; ++i) {
        EXPECT_EQ(targets[i].module, "determinism") << i;
        EXPECT_EQ(targets[i].kind, "lemma") << i;
    }
    EXPECT_EQ(targets[125].path, targets[124].path);
    EXPECT_EQ(targets[126].path, targets[124].path);
}

TEST(ProofTargets, EveryRowFindsItsSource) {
    for (const Target& t : proof_targets()) {
        const auto source = shaders::proof::load_target_source(t);
        ASSERT_TRUE(source.ok()) << t.module << ": " << source.error().message();
        EXPECT_FALSE(source->empty()) << t.module;
    }
}

TEST(ProofTargets, SourcesByModuleBeforePath) {
    const auto targets = proof_targets();
    const std::string tonemap = std::string(shaders::required_text(shaders::kDeterminismIncludePath)) + "\n" +
                                std::string(shaders::required_text(shaders::kTonemapCommonPath));
    EXPECT_EQ(shaders::proof::load_target_source(targets[115]).value(), tonemap);
    const std::string terrain = shaders::terrain_program();
    for (std::size_t row : {124u, 125u, 126u}) EXPECT_EQ(shaders::proof::load_target_source(targets[row]).value(), terrain) << row;
    EXPECT_NE(terrain, std::string(shaders::required_text(targets[124].path)));
    EXPECT_EQ(shaders::proof::load_target_source(targets[120]).value(), shaders::hybrid_kernel());
    EXPECT_EQ(shaders::proof::load_target_source(targets[0]).value(), shaders::required_text(shaders::kDeterminismIncludePath));
    EXPECT_EQ(shaders::proof::load_target_source(targets[117]).value(), shaders::required_text(targets[117].path));
}

TEST(ProofTargets, UnknownModuleAndPathIsRefused) {
    struct Case {
        Target target;
    };
    const Case cases[] = {
        {{"nowhere", "src/shaders/nowhere.wgsl", "fs_main", "shaders/contracts/x.toml", "entry"}},
        // A library text that is not a proof source is not served either.
        {{"lighting", "src/shaders/lighting.wgsl", "fs_main", "shaders/contracts/x.toml", "entry"}},
        // Module names match byte for byte.
        {{"Terrain_pbr_pom", "", "fs_main", "shaders/contracts/x.toml", "entry"}},
    };
    for (const Case& c : cases) {
        const auto source = shaders::proof::load_target_source(c.target);
        ASSERT_FALSE(source.ok()) << c.target.module;
        EXPECT_EQ(source.error().message(), "shader source is not embedded: " + std::string(c.target.path));
    }
}

// The library shaders' contracts describe what their functions read and
// write, and name the library path of the text they were written for.
void expect_contract_matches_source(const Target& t) {
    const auto text = contract::embedded_contract_text(t.contract);
    ASSERT_TRUE(text.has_value()) << "no contract text";
    auto parsed = contract::parse_contract(*text, 0);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(parsed->path, t.path);
    const contract::EntryContract* entry = nullptr;
    for (const contract::EntryContract& e : parsed->entries)
        if (e.name == t.entry_point) entry = &e;
    ASSERT_NE(entry, nullptr) << "no entry";
    const std::string source = shaders::proof::load_target_source(t).value();
    auto tree = shader_check::wgsl::parse(source);
    ASSERT_TRUE(tree.ok()) << "source does not parse";
    auto module = shader_check::wgsl::lower_module(*tree);
    ASSERT_TRUE(module.ok()) << "source does not lower";
    const auto checked = contract::validate_contract_semantics(*module, t.entry_point, *entry);
    EXPECT_TRUE(checked.ok()) << checked.error().message;
    for (const std::string& guard : entry->requires_guards)
        EXPECT_NE(source.find(guard), std::string::npos) << "guard not in the source: " << guard;
}

TEST(ProofTargets, LibraryShaderContractsMatchTheirSources) {
    const auto targets = proof_targets();
    for (std::size_t row = 115; row < targets.size(); ++row) {
        SCOPED_TRACE(std::string(targets[row].module) + " " + std::string(targets[row].entry_point));
        expect_contract_matches_source(targets[row]);
    }
}

}  // namespace
}  // namespace qv::shader_check::verify

namespace qv::shader_check::verify {
namespace {

// Every row's verification reaches the run of its function: no contract
// or IR alarm, so whatever keeps a row unproven is the evaluator's finding
// about the shader itself.
TEST(ProofTargets, EveryRowIsVerifiedThroughItsRun) {
    const auto targets = proof_targets();
    for (std::size_t row = 0; row < targets.size(); ++row) {
        const Target& t = targets[row];
        SCOPED_TRACE(std::string(t.module) + " " + std::string(t.entry_point));
        const auto source = shaders::proof::load_target_source(t);
        ASSERT_TRUE(source.ok());
        const Verdict v = verify_source({t.module, t.path, t.entry_point, *source, t.contract, std::nullopt,
                                         contract::DayNumber{0}});
        EXPECT_TRUE(v.parsed);
        for (const Alarm& a : v.alarms) {
            EXPECT_EQ(a.file, t.path) << a.kind << ": " << a.detail;
            EXPECT_NE(a.kind, "ir_validation") << a.detail;
        }
        EXPECT_EQ(v.proof_status, v.alarms.empty() ? "proven" : "unproven");
        EXPECT_EQ(v.claims.front(), "kind:" + std::string(t.kind));
    }
}

}  // namespace
}  // namespace qv::shader_check::verify

namespace qv::shader_check::verify {
namespace {

using ir::digest_text::digest_hex;

std::string served_source_of(std::string_view module) {
    for (const Target& t : proof_targets())
        if (t.module == module) return shaders::proof::load_target_source(t).value();
    throw std::runtime_error("no target of module " + std::string(module));
}

// Each summarised text is recomputed from what the verifier is served and
// compared with the digest its summaries were reviewed at: a changed text
// turns its summaries off until it is reviewed and re-pinned.
TEST(ReviewedDigests, TheServedTextsHaveTheirPinnedDigests) {
    struct Case {
        std::string_view label;
        std::string text;
        std::uint64_t pinned;
    };
    const Case cases[] = {
        {"determinism library", std::string(ir::engine::determinism_library()),
         ir::engine::kPinnedDeterminismLibraryDigest},
        {"hybrid traversal kernel", served_source_of("hybrid_terrain_traversal"),
         ir::engine::kPinnedShaderDigests.hybrid_traversal},
        {"terrain shading program", served_source_of("terrain_pbr_pom"),
         ir::engine::kPinnedShaderDigests.terrain_shading},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.text.empty()) << c.label;
        const std::uint64_t digest = ir::engine::source_digest(c.text);
        EXPECT_EQ(digest, c.pinned) << "the " << c.label << " changed: its digest is " << digest_hex(digest)
                                    << ", the reviewed one " << digest_hex(c.pinned)
                                    << "; review its summaries and re-pin";
    }
}

}  // namespace
}  // namespace qv::shader_check::verify

namespace qv::shader_check::verify {
namespace {

// A report run over every row: the determinism lemmas are proven, and the
// only trusted claims it leans on are the library's (checked on the GPU
// against its contract) and the kernels', because neither reviewed shader
// table applies to the project's own texts.
TEST(ProofReport, TheLemmasAreProvenOnClaimsOfTheLibraryAndItsKernelsOnly) {
    using ir::engine::SummarisedCall;
    const auto targets = proof_targets();
    std::vector<SummarisedCall> calls;
    for (std::size_t row = 0; row < targets.size(); ++row) {
        const Target& t = targets[row];
        const auto source = shaders::proof::load_target_source(t);
        ASSERT_TRUE(source.ok());
        VerifyRequest request{t.module, t.path, t.entry_point, *source, t.contract, std::nullopt, contract::DayNumber{0}};
        std::vector<SummarisedCall> row_calls;
        request.summarised_calls = &row_calls;
        const Verdict v = verify_source(request);
        // det_exp2 and its vector forms are summarised by the exp2 built-in's
        // rule, whose 3 + 2|x| units at x = 20 pass the contract's exact 2^20;
        // det_seed returns u32(fract(s)), and fract of a tiny negative s may
        // be 1; det_atan2 divides by a subnormal when both arguments are
        // below the normals, which its contract's box allows.
        const bool unproven_lemma = t.entry_point == "det_exp2" || t.entry_point == "det_exp2_2" ||
                                    t.entry_point == "det_exp2_3" || t.entry_point == "det_exp2_4" ||
                                    t.entry_point == "det_seed" || t.entry_point == "det_atan2" ||
                                    t.entry_point == "det_atan2_2" || t.entry_point == "det_atan2_3" ||
                                    t.entry_point == "det_atan2_4";
        if (row < 115) {
            EXPECT_EQ(v.proof_status, unproven_lemma ? "unproven" : "proven")
                << t.entry_point << ": " << (v.alarms.empty() ? "" : v.alarms[0].detail);
        } else {
            // The entry points and the other lemmas, with what first keeps
            // each unproven, for whoever works on the evaluator next.
            std::printf("row %zu %s: %s", row + 1, std::string(t.entry_point).c_str(), v.proof_status.c_str());
            if (!v.alarms.empty())
                std::printf(", %zu alarms, first %s at line %llu: %.160s", v.alarms.size(), v.alarms[0].kind.c_str(),
                            static_cast<unsigned long long>(v.alarms[0].line), v.alarms[0].detail.c_str());
            std::printf("\n");
        }
        for (SummarisedCall& call : row_calls) calls.push_back(std::move(call));
    }
    ASSERT_FALSE(calls.empty());
    std::size_t library = 0;
    for (const SummarisedCall& call : calls) {
        EXPECT_TRUE(call.source == SummarisedCall::Source::Library ||
                    call.source == SummarisedCall::Source::CorrelatedDivision ||
                    call.source == SummarisedCall::Source::Kernel)
            << call.callee << " was answered by a shader table";
        if (call.source == SummarisedCall::Source::Library) ++library;
    }
    EXPECT_GT(library, 0u);
}

}  // namespace
}  // namespace qv::shader_check::verify
