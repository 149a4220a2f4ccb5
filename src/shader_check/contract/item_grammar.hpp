// The small languages inside a contract entry's arrays: one input
// ("value:in.color:0:1", "texture:t:0:1:2:min1:t.height", …), one output
// ("location0:0:1", with ":nan" when NaN is allowed) and one invariant
// ("length_product:buf:a:b", …). Items are split at every ":"; nothing is
// trimmed.
#pragma once

#include <string_view>

#include "shader_check/contract/contract.hpp"
#include "shader_check/contract/contract_error.hpp"

namespace qv::shader_check::contract {

ContractResult<InputContract> parse_input(std::string_view item);
ContractResult<RangeContract> parse_output(std::string_view item);
ContractResult<InvariantContract> parse_invariant(std::string_view item);

}  // namespace qv::shader_check::contract
