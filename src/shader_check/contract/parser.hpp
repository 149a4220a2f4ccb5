// The contract text: a small line-based format of this engine's own.
//
//   [module]
//   path = "src/shaders/polygon_fill.wgsl"
//   owner = "vector"
//   expiry = "2027-01-17"
//
//   [[entry]]
//   name = "fs_main"
//   proof_status = "proven"
//   inputs = ["value:in.color:0:1"]
//   outputs = ["location0:0:1"]
//
// "#" starts a comment anywhere on a line (also inside quotes: strings have
// no escapes, so a contract never needs a "#" in one). The first error ends
// the read; every error names its line ("line 7: …", or "line 7" with a
// value reader's message as the cause), the table's header line for a key it
// lacks; only a text without any table has no line to name.
#pragma once

#include <string_view>

#include "shader_check/contract/contract.hpp"
#include "shader_check/contract/contract_error.hpp"

namespace qv::shader_check::contract {

// Reads one contract text on the given day; an expiry before today marks the
// contract expired.
ContractResult<Contract> parse_contract(std::string_view text, DayNumber today);

}  // namespace qv::shader_check::contract
