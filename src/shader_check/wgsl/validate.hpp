// Validation of a lowered module: the checks that hold the IR together
// (every handle in range, every expression evaluated before a statement
// uses it, the types of stores, returns and call arguments, stores only
// through writable pointers), integer indices and constant ones (literal
// or computed from constants) inside a sized array, vector or matrix,
// break, continue and return where they may stand (none leaving a loop's
// continuing block), a default in every switch, a return on every path of
// a function with a result, the call graph without recursion, and the
// entry points' interfaces (built-ins each stage has, locations used once,
// `discard` and derivatives only in fragment code, a workgroup size on
// compute entries). The result is the module info later stages read: the
// resolved type of every expression of every function. Walks use explicit
// stacks, so no module can exhaust the stack.
#pragma once

#include <vector>

#include "foundation/core/result.hpp"
#include "shader_check/wgsl/diagnostics.hpp"
#include "shader_check/wgsl/ir.hpp"

namespace qv::shader_check::wgsl {

struct FunctionInfo {
    std::vector<TypeHandle> expression_types;  // by expression handle
};

struct EntryPointInfo {
    std::string name;
    ShaderStage stage = ShaderStage::Compute;
    std::uint32_t function = 0;
};

struct ModuleInfo {
    std::vector<FunctionInfo> functions;  // by function index
    std::vector<EntryPointInfo> entry_points;  // in module order
};

Result<ModuleInfo, ParseError> validate_module(const Module& module);

std::string_view shader_stage_name(ShaderStage stage) noexcept;

}  // namespace qv::shader_check::wgsl
