#include "shader_check/verify/verify_source.hpp"

#include <cctype>
#include <chrono>
#include <string>

#include "foundation/util/debug_text.hpp"
#include "shader_check/contract/embedded.hpp"
#include "shader_check/contract/expiry.hpp"
#include "shader_check/contract/parser.hpp"
#include "shader_check/contract/semantics.hpp"
#include "shader_check/wgsl/diagnostics.hpp"
#include "shader_check/wgsl/lower.hpp"
#include "shader_check/wgsl/parser.hpp"

namespace qv::verify {

namespace {

using Clock = std::chrono::steady_clock;

std::string front_end_lower_name() {
    std::string name(wgsl::kFrontEndDisplayName);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

Result<wgsl::Module, wgsl::ParseError> verify_parse(std::string_view source) {
    auto tree = wgsl::parse(source);
    if (!tree) return unexpected(std::move(tree.error()));
    return wgsl::lower_module(*tree);
}

// The entry point of that name, else the function of that name: its index
// among the module's functions.
std::optional<std::uint32_t> verify_select_function(const wgsl::Module& module, std::string_view name) {
    for (const wgsl::EntryPoint& entry : module.entry_points)
        if (entry.name == name) return entry.function;
    for (std::uint32_t i = 0; i < module.functions.size(); ++i)
        if (module.functions[i].name == name) return i;
    return std::nullopt;
}

}  // namespace

std::vector<std::string> verdict_claims(std::string_view module, std::string_view entry_point) {
    std::string kind = "fixture";
    for (const Target& t : proof_targets())
        if (t.module == module && t.entry_point == entry_point) {
            kind = std::string(t.kind);
            break;
        }
    return {"kind:" + kind, "no_nan", "no_inf", "no_oob_index", "declared_output_ranges"};
}

Verdict verify_source(const VerifyRequest& request) {
    const Clock::time_point start = Clock::now();
    Verdict verdict;
    verdict.module = std::string(request.module);
    verdict.path = std::string(request.path);
    verdict.entry_point = std::string(request.entry_point);
    verdict.contract = std::string(request.contract);
    const std::string key(request.contract);
    const std::string path(request.path);
    auto alarm = [&verdict](const std::string& file, std::string kind, std::string detail) {
        verdict.alarms.push_back(Alarm{file, std::move(kind), std::move(detail), 1});
    };

    const std::optional<std::string_view> text =
        request.contract_text ? request.contract_text : contract::embedded_contract_text(request.contract);
    std::optional<contract::ContractResult<contract::Contract>> parsed;
    if (text) {
        contract::DayNumber today = 0;
        if (request.today) {
            today = *request.today;
        } else if (auto clock_day = contract::today_from_clock()) {
            today = *clock_day;
        }
        parsed = contract::parse_contract(*text, today);
    }
    const contract::EntryContract* entry = nullptr;
    if (parsed && parsed->ok())
        for (const contract::EntryContract& e : (*parsed)->entries)
            if (e.name == request.entry_point) {
                entry = &e;
                break;
            }
    auto first_module = verify_parse(request.source);
    verdict.parsed = first_module.ok();

    if (!text) {
        alarm(key, "contract_io", "contract is not embedded in the verifier resource table");
    } else if (!parsed->ok()) {
        alarm(key, "contract_invalid", parsed->error().message);
    } else {
        const contract::Contract& contract = **parsed;
        if (!entry) alarm(key, "contract_entry_missing", "contract has no entry " + util::debug_quote(request.entry_point));
        if (contract.path != request.path)
            alarm(key, "contract_path_mismatch",
                  "contract names " + util::debug_quote(contract.path) + ", target is " + util::debug_quote(request.path));
        // An expired contract is still used: the finding makes the verdict
        // unproven, the rest of the verification still runs.
        if (contract.expired) alarm(key, "contract_expired", "expired on " + contract.expiry);
    }
    if (!first_module) alarm(path, "parse", front_end_lower_name() + " rejected the post-preprocess WGSL source");

    if (entry) {
        if (first_module) {
            if (auto checked = contract::validate_contract_semantics(*first_module, request.entry_point, *entry); !checked)
                alarm(key, "contract_semantic", checked.error().message);
        }
        auto module = verify_parse(request.source);
        if (!module) {
            alarm(path, "ir_validation", module.error().message);
        } else if (!verify_select_function(*module, request.entry_point)) {
            alarm(path, "ir_validation", std::string(wgsl::kFrontEndDisplayName) + " module has no function " +
                                             util::debug_quote(request.entry_point));
        } else {
            // Interpreting the function needs the evaluator's function runs,
            // which this build does not have: never proven without them.
            alarm(path, "ir_validation", "the evaluator cannot run shader functions yet");
        }
    }

    verdict.proof_status = verdict.alarms.empty() ? "proven" : "unproven";
    verdict.claims = verdict_claims(request.module, request.entry_point);
    verdict.timing_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return verdict;
}

}  // namespace qv::verify
