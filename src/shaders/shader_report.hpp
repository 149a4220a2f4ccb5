// The proof report of the engine's own shaders: every proof target verified,
// the fixture the verifier must refuse, the two guard-deletion experiments,
// the ledger of shaders not yet proven and whether targets and ledger cover
// every registered shader, what the renderers observed of their contracted
// inputs, and the interval domain's sampled soundness, as one JSON object.
// Nothing is kept between calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "foundation/core/result.hpp"
#include "shader_check/contract/contract_error.hpp"
#include "shader_check/verify/device_containment.hpp"
#include "shader_check/verify/targets.hpp"

namespace qv::shaders::proof {

// Every shader text of the library, by path in byte order: what targets
// and ledger together have to account for.
std::vector<std::string> registered_shader_paths();

// The fixture's source: a division by an input whose range holds zero.
inline constexpr std::string_view kUnguardedZeroDivSource =
    "fn unguarded_zero_div(denom: f32) -> f32 {\n    return 1.0 / denom;\n}\n";

// The path tracer's shade kernel followed by an entry point that feeds its
// guarded GGX ratio the whole unit interval.
std::string pt_shade_proof_source();

// The terrain module's source (of the target given) followed by an entry
// point that looks up the colour map by a height, through the guarded
// height-range divisor; an error when the source cannot be obtained.
Result<std::string> height_range_proof_source(const shader_check::verify::Target& terrain);

struct ShaderReportOptions {
    // Selects the mutation of the main run ("height_range_div"); any other
    // text changes nothing.
    std::optional<std::string> mode;
    // The day of every expiry check; the clock's day when absent.
    std::optional<shader_check::contract::DayNumber> today;
    // Stands in for the embedded ledger text.
    std::optional<std::string> ledger_text;
    // Runs the device half of the containment sampling; without it that
    // half is reported as not run.
    shader_check::verify::DeviceDispatch device_dispatch;
};

// The report, or the first ledger, coverage or source error.
shader_check::contract::ContractResult<nlohmann::json> shader_report(const ShaderReportOptions& options = {});

// "message: cause", or the message alone.
std::string report_error_text(const shader_check::contract::ContractError& error);

}  // namespace qv::shaders::proof
