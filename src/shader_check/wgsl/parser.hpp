// The WGSL parser: recursive descent over the lexer's tokens into a syntax
// tree with byte spans. Nesting is bounded (brackets, template lists,
// blocks and prefix operators together at most 255 levels deep, the tree
// itself at most 1024), so hostile text cannot exhaust the stack of the
// parser or of whatever walks the tree later.
#pragma once

#include <cstddef>
#include <string_view>

#include "foundation/core/result.hpp"
#include "shader_check/wgsl/diagnostics.hpp"
#include "shader_check/wgsl/syntax_tree.hpp"

namespace qv::shader_check::wgsl {

inline constexpr std::size_t kMaxNesting = 255;
inline constexpr std::size_t kMaxTreeDepth = 1024;

// The tree refers to the source text, which must outlive it.
Result<SyntaxTree, ParseError> parse(std::string_view source);

}  // namespace qv::shader_check::wgsl
