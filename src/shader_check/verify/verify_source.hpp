// One proof target verified against its contract: the contract is looked
// up and read, the source parsed, the contract checked against what the
// function touches, and the function selected; every failure becomes an
// alarm of the verdict, which is "proven" only when none was raised.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "shader_check/contract/contract_error.hpp"
#include "shader_check/contract/contract.hpp"
#include "shader_check/verify/targets.hpp"
#include "shader_check/wgsl/ir.hpp"

namespace qv::shader_check::verify::ir::engine {
struct SummarisedCall;
}  // namespace qv::shader_check::verify::ir::engine

namespace qv::shader_check::verify {

struct VerifyRequest {
    std::string_view module;
    std::string_view path;
    std::string_view entry_point;
    std::string_view source;
    std::string_view contract;  // the key of the embedded contract
    // Stands in for the embedded text of the key (fixtures bring their own).
    std::optional<std::string_view> contract_text;
    // The day expiry is judged on; the clock's day when absent.
    std::optional<contract::DayNumber> today;
    // When set, every call the run answers by a summary is appended here
    // (tests check the trusted claims on the arguments actually met).
    std::vector<ir::engine::SummarisedCall>* summarised_calls = nullptr;
};

Verdict verify_source(const VerifyRequest& request);

// The proven lower bounds of the arguments' magnitudes and norms the run
// starts from, by argument position: the first "abs_ge" / "norm_ge"
// invariant on the argument's name, none where there is no such invariant.
struct ArgumentBounds {
    std::vector<std::optional<float>> min_abs;
    std::vector<std::optional<float>> min_norm;
};
ArgumentBounds argument_bounds(const shader_check::wgsl::Function& function, const contract::EntryContract& entry);

// The five claims of every verdict; the first names the kind of the first
// table row of that module and entry point ("fixture" when none has them).
std::vector<std::string> verdict_claims(std::string_view module, std::string_view entry_point);

}  // namespace qv::shader_check::verify
