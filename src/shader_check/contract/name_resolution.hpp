// Between the dotted names of a contract ("in.world_pos", "U.contour_color",
// "pages.header.atlas_width") and the handles of the typed shader IR: which
// global or argument an expression reads through, with which constant
// indices; the member path those indices spell; the type a contract name
// denotes; and a depth-first walk over a function's statements. Pure
// functions over a module the front end lowered; they allocate only their
// results and never recurse on the input's depth.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shader_check/wgsl/ir.hpp"

namespace qv::shader_check::contract {

// A global variable (by index) or a function argument (by index), and the
// constant indices applied to it, outermost first.
struct AccessPath {
    std::uint32_t root = 0;
    std::vector<std::uint32_t> indices;
    friend bool operator==(const AccessPath&, const AccessPath&) = default;
};

// The global an expression reads through: loads and dynamic indices are
// followed to their base, constant indices recorded; anything computed, a
// local or an argument gives nothing.
std::optional<AccessPath> global_access(const shader_check::wgsl::Function& function, shader_check::wgsl::ExpressionHandle expression);

// The same for a function argument (a global gives nothing).
std::optional<AccessPath> argument_access(const shader_check::wgsl::Function& function, shader_check::wgsl::ExpressionHandle expression);

// The member names that constant indices select from a type, joined with
// "."; array levels consume an index without a name. Nothing when no name
// was selected or a member on the way has no name.
std::optional<std::string> named_member_path(const shader_check::wgsl::Module& module, shader_check::wgsl::TypeHandle type,
                                             const std::vector<std::uint32_t>& indices);

// The type a contract symbol denotes in a function: an argument's or else a
// global's type followed through the rest of the dotted name, or else a
// member of the function's structure result named by the whole symbol.
std::optional<shader_check::wgsl::TypeHandle> known_symbol_type(const shader_check::wgsl::Module& module, const shader_check::wgsl::Function& function,
                                                  std::string_view symbol);

// A type followed through a dotted member path ("" is the type itself).
std::optional<shader_check::wgsl::TypeHandle> traverse_named_members(const shader_check::wgsl::Module& module, shader_check::wgsl::TypeHandle type,
                                                       std::string_view path);

// Every statement of a block in order, each before the blocks it holds
// (a block's body; an if's accept, then reject; each switch case's body;
// a loop's body, then its continuing block).
void walk_statements(const shader_check::wgsl::Function& function, shader_check::wgsl::BlockHandle block,
                     const std::function<void(const shader_check::wgsl::Statement&)>& visit);

}  // namespace qv::shader_check::contract
