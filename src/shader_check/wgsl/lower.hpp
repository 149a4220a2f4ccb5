// Lowering of a parsed WGSL module into the typed IR. Lowering recurses on
// the syntax tree's nesting, which the parser bounds.
#pragma once

#include "foundation/core/result.hpp"
#include "shader_check/wgsl/diagnostics.hpp"
#include "shader_check/wgsl/ir.hpp"
#include "shader_check/wgsl/syntax_tree.hpp"

namespace qv::shader_check::wgsl {

Result<Module, ParseError> lower_module(const SyntaxTree& tree);

}  // namespace qv::shader_check::wgsl
