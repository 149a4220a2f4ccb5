// Boolean overrides fixed at false before the module is made. A pipeline
// constant leaves the code it switches off in the module, and a device
// compiler that inlines every call before it drops dead branches pays for
// all of it; folding the switch into the text takes that code out first.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "foundation/core/result.hpp"

namespace qv::shaders {

// The text with each named `override NAME: bool ...;` declared
// `const NAME: bool = false;` and the code only that value reaches taken
// out:
//   - an && chain that starts with a folded name is `false`; a `||` chain
//     that starts with its negation is `true`;
//   - `if (false) {..}` goes (its `else` stays in its place), `if (true)
//     {..}` keeps its block alone, and when that block ends in `return`
//     the statements after it in the same block go too;
//   - `let x = false;` folds `x` the same way through the rest of its block
//     unless that redeclares it.
// Any other use keeps its place and reads the constant, so the result
// computes what the text did with the overrides at false. An InvalidData
// error names a switch the text does not declare as an override.
Result<std::string> fold_false_switches(std::string_view text, std::span<const std::string_view> names);

}  // namespace qv::shaders
