/*
 * Turns a finished verdict into a JSON object, with its alarms as a nested array in the order they
 * were raised. Optional facts are left out rather than written as null, and one key is built at
 * run time from the front end's name.
 */
#include "shader_check/verify/verdict_json.hpp"

#include <cctype>

#include <nlohmann/json.hpp>

#include "shader_check/wgsl/diagnostics.hpp"

namespace qv::shader_check::verify {

std::string parsed_flag_key() {
    std::string key = "parsed_by_";
    // The cast to unsigned char comes first because std::tolower is undefined for negative values
    // other than EOF.
    for (const char c : shader_check::wgsl::kFrontEndDisplayName) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

nlohmann::json alarm_json(const Alarm& alarm) {
    nlohmann::json out = nlohmann::json::object();
    out["detail"] = alarm.detail;
    out["file"] = alarm.file;
    out["kind"] = alarm.kind;
    out["line"] = alarm.line;
    // Present only where more than one cause raised the alarm.
    if (alarm.causes > 1) out["causes"] = alarm.causes;
    return out;
}

nlohmann::json verdict_json(const Verdict& verdict) {
    nlohmann::json alarms = nlohmann::json::array();
    for (const Alarm& alarm : verdict.alarms) alarms.push_back(alarm_json(alarm));
    nlohmann::json out = nlohmann::json::object();
    out["alarms"] = std::move(alarms);
    // Tested before the dereference; readers must accept an object without this key.
    if (verdict.baseline_proof_status) out["baseline_proof_status"] = *verdict.baseline_proof_status;
    out["claims"] = verdict.claims;
    out["contract"] = verdict.contract;
    out["entry_point"] = verdict.entry_point;
    out["module"] = verdict.module;
    out[parsed_flag_key()] = verdict.parsed;
    out["path"] = verdict.path;
    out["proof_status"] = verdict.proof_status;
    out["timing_ms"] = verdict.timing_ms;
    return out;
}

}  // namespace qv::shader_check::verify
