// Evaluation of a function's expressions without running its statements:
// every named expression (`let`) in source order, then the value its body
// returns, all in one frame. Tests and tools use it to look at what the
// evaluator knows about each step of a small shader.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "shader_check/verify/evaluator.hpp"

namespace qv::shader_check::verify::ir::engine {

// The value a global holds before the function runs when the caller names
// none: its initialiser, zero for private and workgroup memory, any value
// of its type for uniform and storage memory, Opaque for a texture or
// sampler without a contract.
Result<Value, InternalError> default_global_value(const Evaluator& evaluator, std::uint32_t global);

struct ProbedValue {
    std::string name;  // the `let` name, or "return"
    Value value;
};

// Locals start as any value of their type (no statement has run).
Result<std::vector<ProbedValue>, InternalError> probe_expressions(Evaluator& evaluator, FunctionRef function,
                                                                  Frame& frame);

}  // namespace qv::shader_check::verify::ir::engine
