/*
 * Tests the way from a proof target to its reported verdict. A target's source is loaded, changed
 * if a named mutation applies to it, and verified against a contract; the verdict with its status
 * and alarms is then turned into JSON. The ablation tests verify the same request twice, with a
 * guard and with it removed, and expect proven and unproven in turn. Ledger coverage is tested on
 * small made-up path sets and then on the embedded ledger and the real target table. Several tests
 * read that table by position, so they depend on the order of its rows.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shader_check/contract/embedded.hpp"
#include "shader_check/contract/ledger.hpp"
#include "shader_check/verify/ledger_coverage.hpp"
#include "shader_check/verify/targets.hpp"
#include "shader_check/verify/verdict_json.hpp"
#include "shader_check/verify/verify_source.hpp"
#include "shaders/proof_target_sources.hpp"
#include "shaders/shader_report.hpp"
#include "shaders/verify_target.hpp"

namespace qv::shader_check::verify {
namespace {

using Paths = std::set<std::string>;

// Counts matches that do not overlap, stepping over each whole match in the way replace_every
// does: "aa" occurs twice in "aaaa". The piece must not be empty, since the step would then be
// zero and the loop would not end.
std::size_t occurrences(std::string_view text, std::string_view piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + piece.size())) ++n;
    return n;
}

// The checks run in a fixed order and the first that fails decides the message: targets that are
// not registered, then paths both proven and in the ledger, then ledger paths that are not
// registered. If all pass, the result is the registered paths in neither set. With a to d
// registered, c proven and b in the ledger, that leaves a and d.
TEST(LedgerCoverage, ChecksInOrderThenListsWhatNeitherCovers) {
    struct Case {
        const char* what;
        Paths registered, proven, ledger;
        std::string error;  // empty: success with `missing`
        std::vector<std::string> missing;
    };
    // The inputs are sets, so the order in which a case writes its paths does not matter. The
    // overlap case lists b before a and still expects a first in the message.
    const Paths reg = {"src/a.wgsl", "src/b.wgsl", "src/c.wgsl", "src/d.wgsl"};
    const Case cases[] = {
        {"exact cover", reg, {"src/a.wgsl"}, {"src/b.wgsl", "src/c.wgsl", "src/d.wgsl"}, "", {}},
        {"gaps in byte order", reg, {"src/c.wgsl"}, {"src/b.wgsl"}, "", {"src/a.wgsl", "src/d.wgsl"}},
        {"nothing at all", reg, {}, {}, "", {"src/a.wgsl", "src/b.wgsl", "src/c.wgsl", "src/d.wgsl"}},
        {"unregistered target source wins over an overlap", reg, {"src/a.wgsl", "src/z.wgsl"}, {"src/a.wgsl"},
         R"(proven list contains unregistered modules: ["src/z.wgsl"])", {}},
        {"overlap wins over an unregistered ledger path", reg, {"src/b.wgsl", "src/a.wgsl"},
         {"src/b.wgsl", "src/a.wgsl", "src/y.wgsl"}, R"(ledger overlaps proven modules: ["src/a.wgsl", "src/b.wgsl"])",
         {}},
        {"unregistered ledger paths", reg, {"src/a.wgsl"}, {"src/y.wgsl", "src/x.wgsl", "src/b.wgsl"},
         R"(ledger contains unregistered modules: ["src/x.wgsl", "src/y.wgsl"])", {}},
        {"quotes and backslashes are escaped", reg, {}, {"src/q\"\\.wgsl"},
         R"(ledger contains unregistered modules: ["src/q\"\\.wgsl"])", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = validate_ledger_coverage(c.registered, c.proven, c.ledger);
        // An empty error text marks a case that must succeed, and then the missing list is
        // compared. Otherwise the message must match to the letter, and the error carries no cause
        // beneath it.
        if (c.error.empty()) {
            ASSERT_TRUE(result.ok()) << result.error().message;
            EXPECT_EQ(result.value(), c.missing);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().message, c.error);
            EXPECT_FALSE(result.error().cause.has_value());
        }
    }
}

// Matching goes from left to right and resumes after the matched text. In "aaa" the first two
// letters become b and the last one stays, too short to match again, which gives "ba".
TEST(ReplaceEvery, NonOverlappingOccurrencesFromTheStart) {
    struct Case {
        const char *text, *from, *to, *expected;
    };
    const Case cases[] = {
        {"a/max(d, e)+max(d, e)", "max(d, e)", "(d)", "a/(d)+(d)"},
        {"aaaa", "aa", "b", "bb"},
        {"aaa", "aa", "b", "ba"},
        {"no guard here", "max(", "(", "no guard here"},
        {"", "x", "y", ""},
        {"xyx", "x", "", "y"},
    };
    for (const Case& c : cases) EXPECT_EQ(shaders::proof::replace_every(c.text, c.from, c.to), c.expected) << c.text;
}

// Rows are addressed by their position in the target table. Inserting or moving a row ahead of the
// ones used below shifts their numbers, and the numbers here must follow.
const Target& row(std::size_t index) { return proof_targets()[index]; }

// The height-range mutation deletes the terrain guard only for the terrain
// entry's module: the two atmosphere lemmas of the same program and every
// other mode keep the source as it is.
TEST(TargetSource, OnlyTheHeightRangeMutationOfTheTerrainModuleChangesASource) {
    const Target& terrain = row(124);
    // Stops the test if row 124 is no longer the target the mutation names, since the comparisons
    // below would then say nothing about the guard.
    ASSERT_EQ(terrain.module, shaders::proof::kHeightRangeMutation.module);
    const std::string plain = shaders::proof::load_target_source(terrain).value();
    const std::size_t guards = occurrences(plain, shaders::proof::kHeightRangeMutation.guarded);
    // There must be a guard to delete. With a count of zero the mutated source could equal the
    // plain one and the check for no remaining guard would hold for the wrong reason.
    ASSERT_GE(guards, 1u);
    const std::string mutated = shaders::proof::target_source(terrain, shaders::proof::kHeightRangeMutation.name).value();
    EXPECT_EQ(occurrences(mutated, shaders::proof::kHeightRangeMutation.guarded), 0u);
    // Full equality shows that the mutation touches nothing but the guard. The count of zero above
    // shows that no copy of it was left behind.
    EXPECT_EQ(mutated, shaders::proof::replace_every(plain, shaders::proof::kHeightRangeMutation.guarded, shaders::proof::kHeightRangeMutation.unguarded));
    EXPECT_NE(mutated, plain);
    // Mode names must match exactly. The name of the other mutation, a capital letter, an empty
    // name and a trailing space all leave the source as it is.
    for (const char* mode : {"pt_shade_delete_guard", "Height_range_div", "", "height_range_div "})
        EXPECT_EQ(shaders::proof::target_source(terrain, std::string_view(mode)).value(), plain) << mode;
    EXPECT_EQ(shaders::proof::target_source(terrain, std::nullopt).value(), plain);
    for (std::size_t index : {125u, 126u, 0u, 115u, 120u}) {
        SCOPED_TRACE(index);
        // Rows 125 and 126 must share the terrain's file, which makes them the interesting ones:
        // the same path under another module name must stay unmutated. For the lower rows both
        // sides are the same expression, so this line asks nothing of them.
        EXPECT_EQ(row(index).path, index >= 125 ? terrain.path : row(index).path);
        EXPECT_EQ(shaders::proof::target_source(row(index), shaders::proof::kHeightRangeMutation.name).value(), shaders::proof::load_target_source(row(index)).value());
    }
}

// Deleting this guard is tested on a copy made for the proof. The copy holds the guard once and
// ends with a small entry that calls the guarded function. The clamp gives u1 the range 0 to 1
// with both ends included, so the critical value 1 is among the inputs.
TEST(TargetSource, ThePathTracerGuardIsInItsProofCopyOnly) {
    const std::string copy = shaders::proof::pt_shade_proof_source();
    EXPECT_EQ(occurrences(copy, shaders::proof::kPtShadeGuardMutation.guarded), 1u);
    EXPECT_TRUE(copy.ends_with("\n@fragment\nfn prove_ggx_guard(@builtin(position) position: vec4<f32>) -> "
                               "@location(0) f32 {\n    let u1 = clamp(position.x, 0.0, 1.0);\n"
                               "    return guarded_ggx_u1_ratio(u1);\n}\n"));
    // No row of the target table reacts to this mutation name, so asking for it on a real target
    // gives the plain source.
    for (const Target& target : proof_targets())
        EXPECT_EQ(shaders::proof::target_source(target, shaders::proof::kPtShadeGuardMutation.name).value(), shaders::proof::load_target_source(target).value())
            << target.module;
}

// The ablation means something only when the guard is what the proof
// rests on: with it the copy is proven (the GPU's division error inside the
// bound), without it the ratio may be infinite at u1 = 1.
TEST(TargetSource, ThePathTracerGuardIsProvenAndItsDeletionIsNot) {
    const std::string copy = shaders::proof::pt_shade_proof_source();
    // The two runs differ in the source text alone; entry and contract are fixed here. A change of
    // verdict can therefore come only from the guard.
    const auto verdict_of = [](const std::string& source) {
        return verify_source(VerifyRequest{"pt_shade", "src/shaders/path_tracing/shade.wgsl", "prove_ggx_guard", source,
                                           "shaders/contracts/pt_shade_guard.toml", std::nullopt, 0});
    };
    const Verdict guarded = verdict_of(copy);
    // The message is built when the check fails, and a verdict that is not proven might still have
    // no alarm, so the list is tested before its first entry is read.
    EXPECT_EQ(guarded.proof_status, "proven") << (guarded.alarms.empty() ? "" : guarded.alarms[0].detail);
    const Verdict deleted =
        verdict_of(shaders::proof::replace_every(copy, shaders::proof::kPtShadeGuardMutation.guarded, shaders::proof::kPtShadeGuardMutation.unguarded));
    EXPECT_EQ(deleted.proof_status, "unproven");
    ASSERT_FALSE(deleted.alarms.empty());
    EXPECT_EQ(deleted.alarms[0].kind, "possible_nan_or_inf");
}

// The terrain's own entry is not proven, so its height-range guard is
// ablated in a copy of the module with an entry of its own: with the guard
// the colour map lookup is proven, without it the divisor may be zero.
TEST(TargetSource, TheHeightRangeGuardIsProvenInItsProofCopyAndItsDeletionIsNot) {
    // Found by module name, so this test does not depend on the row number used further up.
    const Target& terrain = *std::find_if(proof_targets().begin(), proof_targets().end(),
                                          [](const Target& t) { return t.module == shaders::proof::kHeightRangeMutation.module; });
    const std::string copy = shaders::proof::height_range_proof_source(terrain).value();
    const std::string plain = shaders::proof::load_target_source(terrain).value();
    // The next line cuts the copy at the length of the plain source. That is meaningful, and
    // within the bounds of substr, only if the copy starts with the whole plain text.
    ASSERT_TRUE(copy.starts_with(plain));
    // Only the appended tail is searched, so a call with the same text inside the module itself
    // would not count.
    EXPECT_TRUE(copy.substr(plain.size()).find("colormap_color(position.x)") != std::string::npos);
    // Module and path are those of the real target, while the entry and the contract belong to the
    // proof copy. The terrain's own contract plays no part in either run.
    const auto verdict_of = [&](const std::string& source) {
        return verify_source(VerifyRequest{terrain.module, terrain.path, "prove_height_range_guard", source,
                                           "shaders/contracts/terrain_height_range_guard.toml", std::nullopt, 0});
    };
    const Verdict guarded = verdict_of(copy);
    EXPECT_EQ(guarded.proof_status, "proven") << (guarded.alarms.empty() ? "" : guarded.alarms[0].detail);
    const Verdict deleted =
        verdict_of(shaders::proof::replace_every(copy, shaders::proof::kHeightRangeMutation.guarded, shaders::proof::kHeightRangeMutation.unguarded));
    EXPECT_EQ(deleted.proof_status, "unproven");
    ASSERT_FALSE(deleted.alarms.empty());
    EXPECT_EQ(deleted.alarms[0].kind, "possible_nan_or_inf");
}

// Three lines, 69 bytes: the division by an input whose range holds zero
// sits on line 2, where the verifier has to refuse it.
TEST(UnsafeFixture, IsRefusedAtItsUnguardedDivision) {
    // Size and line count pin the fixture's text, because the alarm is expected at a fixed line.
    // An edit that adds a line shows up here before it shows up as a wrong line number below.
    EXPECT_EQ(shaders::proof::kUnguardedZeroDivSource.size(), 69u);
    EXPECT_EQ(std::count(shaders::proof::kUnguardedZeroDivSource.begin(), shaders::proof::kUnguardedZeroDivSource.end(), '\n'), 3);
    const Verdict v = verify_source(VerifyRequest{"unguarded_zero_div", "tests/data/shader_proofs/unguarded_zero_div.wgsl",
                                                  "unguarded_zero_div", shaders::proof::kUnguardedZeroDivSource,
                                                  "shaders/contracts/unguarded_zero_div.toml", std::nullopt, 0});
    EXPECT_EQ(v.proof_status, "unproven");
    ASSERT_FALSE(v.alarms.empty());
    EXPECT_EQ(v.alarms[0].kind, "possible_nan_or_inf");
    EXPECT_EQ(v.alarms[0].line, 2u);
    // A plain call of verify_source leaves the baseline status unset, the state in which the JSON
    // has no key for it.
    EXPECT_FALSE(v.baseline_proof_status.has_value());
}

// Two kinds of failure are kept apart. A path with no embedded source gives an error and no
// verdict, whereas an entry point the module does not have still gives a verdict, unproven and
// with at least one alarm. A caller must therefore read the status even when the call succeeded.
TEST(VerifyTarget, ASourceThatCannotBeFoundIsTheOnlyError) {
    const Target unknown{"no_module", "src/shaders/none.wgsl", "main", "shaders/contracts/line_aa.toml", "entry"};
    const auto verdict = shaders::proof::verify_target(unknown, shaders::proof::kHeightRangeMutation.name);
    ASSERT_FALSE(verdict.ok());
    EXPECT_EQ(verdict.error().message(), "shader source is not embedded: src/shaders/none.wgsl");
    // A contract that does not fit is an alarm, not an error.
    const Target mismatched{"polygon_fill", "src/shaders/vector/polygon_fill.wgsl", "no_such_entry",
                            "shaders/contracts/polygon_fill.toml", "entry"};
    const auto alarmed = shaders::proof::verify_target(mismatched, std::nullopt, 0);
    ASSERT_TRUE(alarmed.ok());
    EXPECT_EQ(alarmed->proof_status, "unproven");
    EXPECT_FALSE(alarmed->alarms.empty());
}

// Every registered shader is a target source or has a ledger row, never
// both; the assertion names the paths that break it.
TEST(EmbeddedLedger, CoversEveryRegisteredShaderThatIsNotATargetSource) {
    const std::vector<std::string> registered = shaders::proof::registered_shader_paths();
    ASSERT_TRUE(std::is_sorted(registered.begin(), registered.end()));
    // An empty registry would leave nothing to cover, so the gap check further down would pass
    // without having tested anything.
    ASSERT_FALSE(registered.empty());
    auto rows = contract::parse_ledger(contract::embedded_ledger_text(), 0);
    ASSERT_TRUE(rows.ok()) << shaders::proof::report_error_text(rows.error());
    Paths ledger, proven;
    // Both lists become sets of paths. Several targets can share one file, as the terrain rows do,
    // and that file then counts once in the sum at the end.
    for (const contract::LedgerRow& r : rows.value()) ledger.insert(r.path);
    for (const Target& t : proof_targets()) proven.emplace(t.path);
    const auto missing = validate_ledger_coverage(Paths(registered.begin(), registered.end()), proven, ledger);
    ASSERT_TRUE(missing.ok()) << missing.error().message;
    std::string gaps;
    for (const std::string& path : missing.value()) gaps += path + "\n";
    EXPECT_TRUE(gaps.empty()) << "registered shaders without a ledger row or proof target:\n" << gaps;
    // At this point the two sets are disjoint and lie within the registry. If there are no gaps
    // either, their sizes add up to the number of distinct registered paths, so the sum also
    // catches a path registered twice, which the sort check lets through because equal neighbours
    // count as sorted.
    EXPECT_EQ(ledger.size() + proven.size(), registered.size());
}

TEST(VerdictJson, KeysInByteOrderAndTheBaselineOnlyWhenSet) {
    Verdict v;
    v.module = "m";
    v.path = "src/shaders/m.wgsl";
    v.entry_point = "main";
    v.contract = "shaders/contracts/m.toml";
    v.proof_status = "unproven";
    v.claims = {"kind:entry"};
    v.alarms = {Alarm{"src/shaders/m.wgsl", "possible_nan_or_inf", "d", 7}};
    v.timing_ms = 1.5;
    v.parsed = true;
    // The JSON library keeps object keys sorted by default, so iterating gives them in byte order
    // whatever order they were set in.
    const nlohmann::json plain = verdict_json(v);
    std::vector<std::string> keys;
    for (const auto& [key, value] : plain.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"alarms", "claims", "contract", "entry_point", "module",
                                              "parsed_by_qwgsl", "path", "proof_status", "timing_ms"}));
    EXPECT_EQ(plain["alarms"].dump(), R"([{"detail":"d","file":"src/shaders/m.wgsl","kind":"possible_nan_or_inf","line":7}])");
    // The dump shows 7 for signed and unsigned numbers alike, so the stored type is checked
    // separately.
    EXPECT_TRUE(plain["alarms"][0]["line"].is_number_unsigned());
    v.baseline_proof_status = "proven";
    const nlohmann::json ablated = verdict_json(v);
    EXPECT_EQ(ablated.at("baseline_proof_status"), "proven");
    EXPECT_EQ(ablated.size(), plain.size() + 1);
    // The baseline key sorts after "alarms" and before "claims", so it must be the second one. The
    // size check before it shows that no other key came or went.
    EXPECT_EQ(std::next(ablated.begin()).key(), "baseline_proof_status");
}

}  // namespace
}  // namespace qv::shader_check::verify
