// The JSON forms of a verdict and its alarms as a proof report lists them.
// Objects are key-sorted maps, so their keys come out in byte order.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "shader_check/verify/targets.hpp"

namespace qv::shader_check::verify {

// "parsed_by_" and the WGSL front end's name in lower case: the key of
// Verdict::parsed.
std::string parsed_flag_key();

// {"detail", "file", "kind", "line"}.
nlohmann::json alarm_json(const Alarm& alarm);

// {"alarms", ["baseline_proof_status",] "claims", "contract", "entry_point",
// "module", "parsed_by_…", "path", "proof_status", "timing_ms"}; the
// baseline status only when the verdict has one.
nlohmann::json verdict_json(const Verdict& verdict);

}  // namespace qv::shader_check::verify
