// Resolution of WGSL type expressions from the syntax tree into the IR's
// type arena: the predeclared types and their shorthands, templates such as
// `array<vec3<f32>, 4>` or `ptr<storage, array<u32>, read_write>`, and the
// module's own structures and aliases, declared in any order. Nothing here
// recurses on the text's nesting: type expressions and declarations are
// walked with explicit stacks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/result.hpp"
#include "shader_check/wgsl/diagnostics.hpp"
#include "shader_check/wgsl/ir_types.hpp"
#include "shader_check/wgsl/syntax_tree.hpp"

namespace qv::shader_check::wgsl {

struct ModuleTypes {
    TypeArena arena;
    // The module's structures and aliases by name.
    std::map<std::string, TypeHandle, std::less<>> named;
};

// Resolves every structure and alias declaration of the tree.
Result<ModuleTypes, ParseError> lower_module_types(const SyntaxTree& tree);

// A name as an array count in the caller's scope (a function's `const`):
// not in scope (the module's names apply), in scope but not a constant
// integer, or in scope with its value.
struct ScopedCount {
    bool in_scope = false;
    std::optional<std::int64_t> value;
};
using ScopedCounts = std::function<ScopedCount(std::string_view)>;

// Resolves one type expression (an Identifier node with its template list)
// against the caller's scope, if given, and the module's named types.
Result<TypeHandle, ParseError> resolve_type(const SyntaxTree& tree, ModuleTypes& types, NodeId node,
                                            const ScopedCounts& scoped = {});

// An integer attribute `@name(n)` among the attributes, if written.
Result<std::optional<std::uint32_t>, ParseError> integer_attribute(const SyntaxTree& tree,
                                                                   const std::vector<NodeId>& attributes,
                                                                   std::string_view name);

// The pipeline-interface binding the attributes give a structure member,
// an entry point's argument or its result: `@builtin(name)`, or
// `@location(n)` with its `@interpolate(...)`; none for other attributes.
Result<std::optional<Binding>, ParseError> interface_binding(const SyntaxTree& tree,
                                                             const std::vector<NodeId>& attributes);

// A built-in value's IR name: its WGSL name in upper camel case
// ("frag_depth" -> "FragDepth").
std::string builtin_value_name(std::string_view wgsl_name);

}  // namespace qv::shader_check::wgsl
