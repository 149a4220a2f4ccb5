// Whether a contract entry describes exactly what its shader function
// touches: every argument path, uniform member, buffer, texture and sampler
// the function (or a function it calls) reads is declared with the right
// kind and nothing else is; the declared outputs are the function's result
// and the storage it writes; every name used inside the entry resolves; and
// buffers and textures have shapes the IR agrees with. Pure: the first
// failing check is the one error.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "shader_check/contract/contract.hpp"
#include "shader_check/contract/contract_error.hpp"
#include "shader_check/contract/references.hpp"
#include "shader_check/wgsl/ir.hpp"

namespace qv::shader_check::contract {

// The callee of every call statement of a block and the blocks it holds, in
// visiting order, repeats kept.
std::vector<std::uint32_t> called_functions(const shader_check::wgsl::Function& function, shader_check::wgsl::BlockHandle block);

// Adds the name of every named storage or handle global the function stores
// to, operates on atomically or writes texels of.
void collect_written_globals(const shader_check::wgsl::Module& module, const shader_check::wgsl::Function& function, NameSet& written);

// The contract entry checked against the entry point, or else the function,
// that `target` names.
ContractResult<void> validate_contract_semantics(const shader_check::wgsl::Module& module, std::string_view target,
                                                 const EntryContract& entry);

}  // namespace qv::shader_check::contract
