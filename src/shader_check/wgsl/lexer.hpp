// WGSL's lexical layer: blankspace, comments, identifiers, keywords,
// literals and punctuation, then template-list discovery, which tells the
// `<` and `>` that delimit template lists (`array<vec3<f32>, 4>`) from the
// comparison and shift operators.
#pragma once

#include <string_view>
#include <vector>

#include "foundation/core/result.hpp"
#include "shader_check/wgsl/diagnostics.hpp"
#include "shader_check/wgsl/tokens.hpp"

namespace qv::shader_check::wgsl {

// The tokens of the text, ending with one End token at the text's end.
// Texts of 4 GiB or more are refused, since spans are 32-bit.
Result<std::vector<Token>, ParseError> lex(std::string_view source);

}  // namespace qv::shader_check::wgsl
