// The ledger of shaders not yet proven: one [[unproven]] table per shader
// with its path, a reason that names the verifier's imprecision for that
// module, an owner and an expiry date.
//
//   [[unproven]]
//   path = "src/shaders/sky.wgsl"
//   reason = "sky.wgsl: loop widening of the scattering march"
//   owner = "terrain"
//   expiry = "2027-01-17"
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shader_check/contract/contract.hpp"
#include "shader_check/contract/contract_error.hpp"

namespace qv::shader_check::contract {

// The rows read so far, each with its reason (in a list of the same order),
// checked in order; an expiry before today marks the row expired.
ContractResult<std::vector<LedgerRow>> ledger_rows(std::span<const ModuleBuilder> rows,
                                                   std::span<const std::optional<std::string>> reasons, DayNumber today);

// A whole ledger text read into rows and checked as above.
ContractResult<std::vector<LedgerRow>> parse_ledger(std::string_view text, DayNumber today);

}  // namespace qv::shader_check::contract
