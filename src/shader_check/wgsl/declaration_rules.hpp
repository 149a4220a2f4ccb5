// Rules a module's text breaks or keeps before any type is resolved: the
// extensions it enables and what needs one, the attributes each kind of
// declaration may carry, distinct member names, and which functions may be
// called at all.
#pragma once

#include "foundation/core/result.hpp"
#include "shader_check/wgsl/diagnostics.hpp"
#include "shader_check/wgsl/syntax_tree.hpp"

namespace qv::shader_check::wgsl {

// The first rule the tree breaks, placed at the offending node.
Result<void, ParseError> check_declaration_rules(const SyntaxTree& tree);

}  // namespace qv::shader_check::wgsl
