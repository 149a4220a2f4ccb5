// Debug renderings of the typed IR, stable so that reports and tests can
// quote them:
//   handle      "[N]" (expressions, blocks, functions, constants alike)
//   optional    Some(x) or None; an optional name Some("f") or None
//   built-in    its upper-camel name, "FragDepth"
//   type        as WGSL spells it, "vec3<f32>", "ptr<storage, u32, read>"
//   expression  its kind and fields in a fixed order,
//               "Math { fun: Cosh, arg: [12], arg1: None, arg2: None, arg3: None }",
//               "Binary { op: Add, left: [0], right: [1] }",
//               "Literal { value: 2.0, ty: f32 }"
//   statement   likewise, "Return { value: Some([4]) }", "Store { pointer: [1], value: [3] }";
//               kinds without fields by name alone, "Discard"
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shader_check/wgsl/ir.hpp"

namespace qv::shader_check::wgsl {

std::string render_handle(std::uint32_t handle);
std::string render_optional_handle(std::uint32_t handle);  // kNoExpression renders as None
std::string render_optional_name(const std::optional<std::string>& name);
std::string render_builtin(const Binding& binding);  // a location renders as "Location(N)"
std::string render_literal(const Literal& literal);

std::string render_expression(const TypeArena& types, const Expression& expression);
std::string render_statement(const Statement& statement);

}  // namespace qv::shader_check::wgsl
