/*
 * Runs the shader proofs and gathers their outcome into one JSON report. Each table target is
 * verified first, then the library's paths are compared with the proven paths and the ledger. A
 * fixture and two ablations follow, in which a guard is deleted from a proof copy and the verdict
 * set beside that of the intact copy. Failures to obtain a source, the date or the ledger end the
 * run with an error, whereas an unproven target is recorded and lowers the final status.
 */
#include "shaders/shader_report.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "shader_check/contract/embedded.hpp"
#include "shader_check/contract/expiry.hpp"
#include "shader_check/contract/ledger.hpp"
#include "shader_check/verify/containment.hpp"
#include "shader_check/verify/device_containment.hpp"
#include "shader_check/verify/ledger_coverage.hpp"
#include "shader_check/verify/runtime_asserts.hpp"
#include "shader_check/verify/targets.hpp"
#include "shader_check/verify/verdict_json.hpp"
#include "shader_check/verify/verify_source.hpp"
#include "shaders/library.hpp"
#include "shaders/path_tracing_sources.hpp"
#include "shaders/verify_target.hpp"

namespace qv::shaders::proof {

namespace {

using shader_check::contract::ContractResult;

constexpr std::string_view kFixtureModule = "unguarded_zero_div";
constexpr std::string_view kFixturePath = "tests/data/shader_proofs/unguarded_zero_div.wgsl";
constexpr std::string_view kFixtureContract = "shaders/contracts/unguarded_zero_div.toml";

// Must equal the name of the function declared in kPtShadeProofEntry, because the request finds
// the entry by this name.
constexpr std::string_view kPtShadeEntry = "prove_ggx_guard";
constexpr std::string_view kPtShadeContract = "shaders/contracts/pt_shade_guard.toml";
// The clamp limits u1 to 0 through 1 with both ends included, so a pixel position of 37.5 gives u1
// = 1. The guard therefore has to hold at the ends as well.
constexpr std::string_view kPtShadeProofEntry =
    "\n@fragment\nfn prove_ggx_guard(@builtin(position) position: vec4<f32>) -> @location(0) f32 {\n"
    "    let u1 = clamp(position.x, 0.0, 1.0);\n    return guarded_ggx_u1_ratio(u1);\n}\n";

// The terrain's colour map lookup by height, called from an entry of its
// own in a copy of the terrain module: the whole terrain entry is not proven,
// so its ablation could not show the guard's deletion turning a proof into
// an alarm.
constexpr std::string_view kHeightRangeEntry = "prove_height_range_guard";
constexpr std::string_view kHeightRangeContract = "shaders/contracts/terrain_height_range_guard.toml";
// The height is passed on unclamped, so the entry itself adds no range assumption that could take
// over the guard's work.
constexpr std::string_view kHeightRangeProofEntry =
    "\n@fragment\nfn prove_height_range_guard(@builtin(position) position: vec4<f32>) -> @location(0) vec4<f32> {\n"
    "    return vec4<f32>(colormap_color(position.x), 1.0);\n}\n";

Unexpected<shader_check::contract::ContractError> source_failure(const Error& error) {
    return shader_check::contract::contract_failure(error.message());
}

// Keeps the terrain target's module and path but swaps in the proof entry and its own contract.
// Baseline and mutated copy both go through here, so the two requests differ in nothing but the
// source.
shader_check::verify::Verdict verify_height_range_copy(const shader_check::verify::Target& terrain, std::string_view source,
                                 std::optional<shader_check::contract::DayNumber> today) {
    return shader_check::verify::verify_source(shader_check::verify::VerifyRequest{terrain.module, terrain.path, kHeightRangeEntry, source, kHeightRangeContract,
                                       std::nullopt, today});
}

shader_check::verify::Verdict verify_proof_copy(std::string_view source, std::optional<shader_check::contract::DayNumber> today) {
    return shader_check::verify::verify_source(shader_check::verify::VerifyRequest{kPtShadeGuardMutation.module, shaders::kPathTracingShadePath, kPtShadeEntry,
                                       source, kPtShadeContract, std::nullopt, today});
}

// Ablation: the mutated verdict, carrying the unmutated run's status.
nlohmann::json ablation_json(shader_check::verify::Verdict mutated, const shader_check::verify::Verdict& baseline) {
    // The verdict was taken by value, so the caller's copy keeps its fields. With both statuses in
    // one object a reader can tell whether deleting the guard changed the result.
    mutated.baseline_proof_status = baseline.proof_status;
    return shader_check::verify::verdict_json(mutated);
}

}  // namespace

std::vector<std::string> registered_shader_paths() {
    std::vector<std::string> paths;
    for (const shaders::EmbeddedText& text : shaders::library_texts()) paths.emplace_back(text.path);
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Passes no mode, so the copy does not follow the mode chosen for the main run. The entry is
// appended to the terrain text because it calls colormap_color, which that module has to declare.
Result<std::string> height_range_proof_source(const shader_check::verify::Target& terrain) {
    Result<std::string> source = target_source(terrain, std::nullopt);
    if (!source) return source;
    return source.value() + std::string(kHeightRangeProofEntry);
}

std::string pt_shade_proof_source() { return shaders::path_tracing_shade_kernel() + std::string(kPtShadeProofEntry); }

// A message "a" with cause "b" reads "a: b"; without a cause the message stands alone.
std::string report_error_text(const shader_check::contract::ContractError& error) {
    return error.cause ? error.message + ": " + *error.cause : error.message;
}

ContractResult<nlohmann::json> shader_report(const ShaderReportOptions& options) {
    // One day is fixed for the whole run, so a run that crosses midnight judges ledger rows and
    // contracts by the same date. A supplied day bypasses the clock and makes the date repeatable.
    shader_check::contract::DayNumber today = 0;
    if (options.today) {
        today = *options.today;
    } else {
        auto clock = shader_check::contract::today_from_clock();
        if (!clock) return shader_check::contract::pass_on(shader_check::contract::ContractError(clock.error()));
        today = clock.value();
    }
    const std::span<const shader_check::verify::Target> table = shader_check::verify::proof_targets();

    // 1. The main run, every target verified as if alone.
    const std::optional<std::string_view> mode =
        options.mode ? std::optional<std::string_view>(*options.mode) : std::nullopt;
    std::vector<shader_check::verify::Verdict> verdicts;
    verdicts.reserve(table.size());
    for (const shader_check::verify::Target& target : table) {
        Result<shader_check::verify::Verdict> verdict = verify_target(target, mode, today);
        // Only a failure to produce a verdict stops here; a verdict that is not proven is kept and
        // counted later.
        if (!verdict) return source_failure(verdict.error());
        verdicts.push_back(std::move(verdict).value());
    }

    // 2.-4. What has to be covered, the ledger, and what neither covers.
    const std::vector<std::string> registered = registered_shader_paths();
    // Holds the path of every target whatever its verdict, so an unproven target is not reported
    // as missing coverage but lowers the status through all_proven.
    std::set<std::string> proven;
    std::set<std::string_view> modules;
    for (const shader_check::verify::Target& target : table) {
        proven.emplace(target.path);
        modules.insert(target.module);
    }
    const std::string_view ledger_text =
        options.ledger_text ? std::string_view(*options.ledger_text) : shader_check::contract::embedded_ledger_text();
    auto rows = shader_check::contract::parse_ledger(ledger_text, today);
    if (!rows) return shader_check::contract::pass_on(shader_check::contract::ContractError(rows.error()));
    std::set<std::string> ledger;
    std::set<std::string> expired;
    for (const shader_check::contract::LedgerRow& row : rows.value()) {
        ledger.insert(row.path);
        // An expired row stays in the covered set too. It counts as covered in the report, yet a
        // single one is enough to make the status "unproven".
        if (row.expired) expired.insert(row.path);
    }
    auto missing = shader_check::verify::validate_ledger_coverage(std::set<std::string>(registered.begin(), registered.end()), proven, ledger);
    if (!missing) return shader_check::contract::pass_on(shader_check::contract::ContractError(missing.error()));

    // 5. The fixture the verifier must refuse.
    const shader_check::verify::Verdict fixture = shader_check::verify::verify_source(
        shader_check::verify::VerifyRequest{kFixtureModule, kFixturePath, kFixtureModule, kUnguardedZeroDivSource, kFixtureContract,
                      std::nullopt, today});

    // 6. The terrain's height-range guard deleted in its proof copy.
    const auto terrain = std::find_if(table.begin(), table.end(),
                                      [](const shader_check::verify::Target& t) { return t.module == kHeightRangeMutation.module; });
    // Stays JSON null, and is reported so, when the table has no target for the mutated module.
    nlohmann::json height_ablation;
    if (terrain != table.end()) {
        Result<std::string> height_copy = height_range_proof_source(*terrain);
        if (!height_copy) return source_failure(height_copy.error());
        const shader_check::verify::Verdict height_baseline = verify_height_range_copy(*terrain, height_copy.value(), today);
        // The guard is replaced in the finished copy, after the entry was appended, so baseline
        // and mutation share the remaining text.
        const shader_check::verify::Verdict height_mutated = verify_height_range_copy(
            *terrain, replace_every(height_copy.value(), kHeightRangeMutation.guarded, kHeightRangeMutation.unguarded),
            today);
        height_ablation = ablation_json(height_mutated, height_baseline);
    }

    // 7. The path tracer's GGX guard deleted in its proof copy.
    const std::string proof_copy = pt_shade_proof_source();
    const shader_check::verify::Verdict pt_baseline = verify_proof_copy(proof_copy, today);
    const shader_check::verify::Verdict pt_mutated = verify_proof_copy(
        replace_every(proof_copy, kPtShadeGuardMutation.guarded, kPtShadeGuardMutation.unguarded), today);

    // 8.-10. Observations, sampling, assembly.
    nlohmann::json runtime_assert = shader_check::verify::runtime_assert_report();
    nlohmann::json containment = shader_check::verify::containment_report();
    nlohmann::json device = shader_check::verify::device_containment_report(options.device_dispatch);
    // An escape on the device fails the sampling as one on the CPU does.
    if (device["status"] == "failed") containment["status"] = "failed";
    // Moved last, since the status test above still reads the device report.
    containment["device"] = std::move(device);

    // Counts targets, while module_count counts distinct module names: two proven targets in one
    // module give 2 here and 1 there.
    std::size_t proven_count = 0;
    bool all_proven = true;
    nlohmann::json verdict_list = nlohmann::json::array();
    for (const shader_check::verify::Verdict& verdict : verdicts) {
        const bool is_proven = verdict.proof_status == "proven";
        proven_count += is_proven ? 1 : 0;
        all_proven = all_proven && is_proven;
        verdict_list.push_back(shader_check::verify::verdict_json(verdict));
    }
    // The fixture, ablations, runtime asserts and containment do not enter this status; each
    // carries its own result in the report.
    const bool ok = all_proven && missing.value().empty() && expired.empty();

    nlohmann::json report = nlohmann::json::object();
    // Every inner list is a pair led by a string, which makes nlohmann build an object keyed by
    // mutation name instead of an array.
    report["ablations"] = {{kHeightRangeMutation.name, std::move(height_ablation)},
                           {kPtShadeGuardMutation.name, ablation_json(pt_mutated, pt_baseline)}};
    report["containment"] = std::move(containment);
    report["ledger"] = {{"covered", ledger.size()},
                        {"expired", std::vector<std::string>(expired.begin(), expired.end())},
                        {"missing", missing.value()},
                        {"path", shader_check::contract::kLedgerPath}};
    report["module_count"] = modules.size();
    report["proven_count"] = proven_count;
    report["registered_modules"] = registered;
    report["runtime_assert"] = std::move(runtime_assert);
    report["status"] = ok ? "ok" : "unproven";
    // Written as an empty array on every run, so the key is present for readers of the report.
    report["suppressions"] = nlohmann::json::array();
    report["unsafe_fixture"] = shader_check::verify::verdict_json(fixture);
    report["verdicts"] = std::move(verdict_list);
    return report;
}

}  // namespace qv::shaders::proof
