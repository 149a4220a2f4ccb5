// Integer constant expressions read from the syntax tree, before any type
// is resolved: what an array count or an attribute (`array<i32, N * 2>`,
// `@workgroup_size(W * 2u)`, `@location(C)`) may be written as. Literals,
// module `const`s (and the names a caller's scope gives), parentheses,
// negation, complement and the integer operators.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "shader_check/wgsl/syntax_tree.hpp"

namespace qv::shader_check::wgsl {

// The value of a name in the caller's scope: none when the scope does not
// decide it (the module's constants then apply).
using ScopedInteger = std::function<std::optional<std::int64_t>(std::string_view)>;

// A literal's integer value ("4", "64u", "0x10i"), suffix dropped; none
// for other text and for values past 64 bits.
std::optional<std::int64_t> syntax_integer_literal(std::string_view text);

// The expression's value, or none when it is no integer constant this
// reading knows (an override, a call, a float, an overflow, a division by
// zero, operands of two concrete kinds, a nesting or a reading past a fixed
// budget). It is folded as the lowering folds constants, with each
// literal's and constant's kind: an abstract integer over 64 bits, i32 and
// u32 as they wrap; an i32 value is returned sign-extended.
std::optional<std::int64_t> syntax_integer_constant(const SyntaxTree& tree, NodeId id,
                                                    const ScopedInteger& scoped = {});

}  // namespace qv::shader_check::wgsl
