/*
 * Builds JSON reports of what the renderers observed of their bound values. Callers either have
 * the process-wide observation list copied and summarised, or pass their own list; both end in the
 * same summary, which turns each observation and its binding checks into objects and counts
 * scenes. An empty list takes a separate path that names the entry points of the proof target
 * table. Both paths finish by adding the feature keys, where observed_inputs tells them apart.
 */
#include "shader_check/verify/runtime_asserts.hpp"

#include <cmath>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "shader_check/verify/targets.hpp"

namespace qv::shader_check::verify {

namespace {

using Json = nlohmann::json;

// Single-precision values widen exactly; JSON has no NaN or infinity.
Json runtime_float(float value) {
    // A non-finite value becomes JSON null, so the key stays present and a reader can tell it from
    // a value that was not recorded.
    if (!std::isfinite(value)) return nullptr;
    return static_cast<double>(value);
}

// An empty optional writes no key at all, whereas a recorded NaN or infinity writes the key with
// null.
void put_runtime_float(Json& object, const char* key, const std::optional<float>& value) {
    if (value) object[key] = runtime_float(*value);
}

Json runtime_check_object(const RuntimeBindingCheck& check) {
    Json o = Json::object();
    if (check.alarm) o["alarm"] = *check.alarm;
    put_runtime_float(o, "allowed_max", check.allowed_max);
    put_runtime_float(o, "allowed_min", check.allowed_min);
    if (check.binding) o["binding"] = *check.binding;
    o["kind"] = check.kind;
    if (check.length) o["length"] = *check.length;
    o["name"] = check.name;
    put_runtime_float(o, "observed_max", check.observed_max);
    put_runtime_float(o, "observed_min", check.observed_min);
    o["status"] = check.status;
    return o;
}

Json runtime_observation_object(const RuntimeContractObservation& observation) {
    Json checks = Json::array();
    for (const RuntimeBindingCheck& check : observation.checked_bindings) checks.push_back(runtime_check_object(check));
    Json o = Json::object();
    o["checked_bindings"] = std::move(checks);
    o["contract"] = observation.contract;
    o["entry_point"] = observation.entry_point;
    if (observation.exclusion_reason) o["exclusion_reason"] = *observation.exclusion_reason;
    o["module"] = observation.module;
    o["path"] = observation.path;
    o["pipeline"] = observation.pipeline;
    o["scene"] = observation.scene;
    o["status"] = observation.status;
    return o;
}

Json with_runtime_feature_keys(Json report, bool observed) {
    report["feature"] = "shader-contract-asserts";
    report["feature_enabled"] = true;
    report["observed_inputs"] = observed;
    return report;
}

}  // namespace

Json runtime_contract_entries() {
    Json entries = Json::array();
    for (const Target& target : proof_targets()) {
        if (target.kind != "entry") continue;
        Json o = Json::object();
        o["contract"] = std::string(target.contract);
        o["entry_point"] = std::string(target.entry_point);
        o["module"] = std::string(target.module);
        o["path"] = std::string(target.path);
        entries.push_back(std::move(o));
    }
    return entries;
}

Json runtime_assert_report() {
    // The copy is the only work under the list's lock.
    return runtime_assert_report_of(last_observations());
}

Json runtime_assert_report_of(const std::vector<RuntimeContractObservation>& observations) {
    // With nothing observed, checked_entries lists contract rows instead of observations, and the
    // status is not_run, so an empty run cannot read as passed.
    if (observations.empty()) {
        Json report = Json::object();
        report["checked_entries"] = runtime_contract_entries();
        report["checked_scenes"] = 0u;
        report["reason"] = "runtime shader-contract observation is not wired";
        report["status"] = "not_run";
        return with_runtime_feature_keys(std::move(report), false);
    }
    Json entries = Json::array();
    std::uint64_t checked = 0;
    std::uint64_t excluded = 0;
    for (const RuntimeContractObservation& observation : observations) {
        entries.push_back(runtime_observation_object(observation));
        // Any status other than "excluded" counts as checked, a failed one too; failures are
        // gathered separately below.
        if (observation.status == "excluded") {
            excluded += 1;
        } else {
            checked += 1;
        }
    }
    const std::vector<std::string> failures = observation_failure_lines(observations);
    Json report = Json::object();
    report["checked_entries"] = std::move(entries);
    report["checked_scenes"] = checked;
    report["excluded_scenes"] = excluded;
    report["failures"] = failures;
    // Failures outrank exclusions, and a single exclusion already prevents "passed". Three
    // observations, one excluded and no failure lines, give checked_scenes 2, excluded_scenes 1
    // and status "excluded".
    report["status"] = !failures.empty() ? "failed" : excluded > 0 ? "excluded" : "passed";
    return with_runtime_feature_keys(std::move(report), true);
}

}  // namespace qv::shader_check::verify
