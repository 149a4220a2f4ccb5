/*
 * Links expressions and dotted names to types by walking the IR's flat tables through handles. One
 * direction climbs from an expression to its root variable, gathering constant indices that
 * named_member_path can then spell as member names. The other starts from a written symbol, finds
 * its root by name and descends through structure members to a type. Handles are checked against
 * their table before use, so a bad one ends the walk instead of reading out of range. The
 * statement walk is separate and shares only the function's tables with the rest.
 */
#include "shader_check/contract/name_resolution.hpp"

#include <algorithm>
#include <utility>

#include "shader_check/contract/readers.hpp"

namespace qv::shader_check::contract {

namespace {

// Follows an expression to the variable it reads through. The walk steps
// only to lower handles (an arena is in evaluation order), so it ends on any
// arena, also one that breaks that order.
std::optional<AccessPath> access_root(const shader_check::wgsl::Function& function, shader_check::wgsl::ExpressionHandle expression,
                                      shader_check::wgsl::ExpressionKind root_kind) {
    // Indices are met last-applied first, hence the reversal at the root. For element 2 of member
    // 1 of variable 0 the walk collects 2, then 1, and returns root 0 with indices {1, 2}.
    const shader_check::wgsl::ExpressionArena& arena = function.expressions;
    std::vector<std::uint32_t> reversed;
    shader_check::wgsl::ExpressionHandle at = expression;
    for (;;) {
        if (at >= arena.size()) return std::nullopt;
        const shader_check::wgsl::Expression& e = arena[at];
        shader_check::wgsl::ExpressionHandle next = shader_check::wgsl::kNoExpression;
        switch (e.kind) {
            case shader_check::wgsl::ExpressionKind::Load:
            case shader_check::wgsl::ExpressionKind::Access:
                next = e.base;
                break;
            case shader_check::wgsl::ExpressionKind::AccessIndex:
                reversed.push_back(e.index);
                next = e.base;
                break;
            default:
                // The caller's kind decides which variable counts as a root; another variable or a
                // computed value ends the search here. In a root expression the index field holds
                // the variable's number, whereas in AccessIndex it holds the member or element.
                if (e.kind != root_kind) return std::nullopt;
                std::reverse(reversed.begin(), reversed.end());
                return AccessPath{e.index, std::move(reversed)};
        }
        // Each step must go strictly down: an expression at 5 whose base is 5 or more ends here,
        // so there can be no more steps than the starting handle plus one.
        if (next >= at) return std::nullopt;
        at = next;
    }
}

const shader_check::wgsl::Type* type_at(const shader_check::wgsl::Module& module, shader_check::wgsl::TypeHandle handle) {
    return handle < module.types.size() ? &module.types[handle] : nullptr;
}

}  // namespace

std::optional<AccessPath> global_access(const shader_check::wgsl::Function& function, shader_check::wgsl::ExpressionHandle expression) {
    return access_root(function, expression, shader_check::wgsl::ExpressionKind::GlobalVariable);
}

std::optional<AccessPath> argument_access(const shader_check::wgsl::Function& function, shader_check::wgsl::ExpressionHandle expression) {
    return access_root(function, expression, shader_check::wgsl::ExpressionKind::FunctionArgument);
}

std::optional<std::string> named_member_path(const shader_check::wgsl::Module& module, shader_check::wgsl::TypeHandle type,
                                             const std::vector<std::uint32_t>& indices) {
    // The path starts below the variable, whose own name is not included. If the first index
    // selects a structure member "header" and the second its member "atlas_width", the result is
    // "header.atlas_width".
    std::string path;
    bool named = false;
    shader_check::wgsl::TypeHandle current = type;
    for (std::uint32_t index : indices) {
        const shader_check::wgsl::Type* t = type_at(module, current);
        // An unknown type ends the walk but keeps the names found so far; only a bad or nameless
        // structure member discards them.
        if (!t) break;
        if (t->kind == shader_check::wgsl::TypeKind::Struct) {
            if (index >= t->members.size() || t->members[index].name.empty()) return std::nullopt;
            if (named) path += '.';
            path += t->members[index].name;
            named = true;
            current = t->members[index].type;
        } else if (t->kind == shader_check::wgsl::TypeKind::Array) {
            // The index is used up without a bounds check, because the element type is the same
            // for each element.
            current = t->base;
        } else {
            // Any other type has no member names to give, so the indices left over are dropped: a
            // component picked from a vector member "contour_color" still yields "contour_color".
            break;
        }
    }
    if (!named) return std::nullopt;
    return path;
}

std::optional<shader_check::wgsl::TypeHandle> traverse_named_members(const shader_check::wgsl::Module& module, shader_check::wgsl::TypeHandle type,
                                                       std::string_view path) {
    // Needed because known_symbol_type passes an empty rest for a symbol without a dot, which
    // denotes the variable's whole type.
    if (path.empty()) return type;
    shader_check::wgsl::TypeHandle current = type;
    for (std::string_view piece : split_all(path, '.')) {
        const shader_check::wgsl::Type* t = type_at(module, current);
        // Only structures can be stepped through here; a piece applied to an array or a vector
        // gives nothing.
        if (!t || t->kind != shader_check::wgsl::TypeKind::Struct) return std::nullopt;
        const auto member = std::find_if(t->members.begin(), t->members.end(),
                                         [piece](const shader_check::wgsl::StructMember& m) { return m.name == piece; });
        // The test for an empty piece matters where a structure has a nameless member: without it,
        // the gap in "a..b" would match that member.
        if (piece.empty() || member == t->members.end()) return std::nullopt;
        current = member->type;
    }
    return current;
}

std::optional<shader_check::wgsl::TypeHandle> known_symbol_type(const shader_check::wgsl::Module& module, const shader_check::wgsl::Function& function,
                                                  std::string_view symbol) {
    // "in.world_pos" splits into root "in" and rest "world_pos". Without a dot the whole symbol is
    // the root, as substr clamps the npos length.
    const std::size_t dot = symbol.find('.');
    const std::string_view root = symbol.substr(0, dot);
    const std::string_view rest = dot == std::string_view::npos ? std::string_view{} : symbol.substr(dot + 1);
    // The first argument with the root's name decides, even when its members do not lead to a
    // type. A global of the same name is then not tried, so arguments shadow globals.
    for (const shader_check::wgsl::FunctionArgument& argument : function.arguments)
        if (argument.name == root) return traverse_named_members(module, argument.type, rest);
    for (const shader_check::wgsl::GlobalVariable& global : module.globals)
        if (global.name == root) return traverse_named_members(module, global.type, rest);
    // Reached only when no argument or global bears the root's name. The whole symbol is compared
    // with the member names, and a result that is not a structure offers none.
    if (function.result) {
        const shader_check::wgsl::Type* result = type_at(module, function.result->type);
        if (result && result->kind == shader_check::wgsl::TypeKind::Struct)
            for (const shader_check::wgsl::StructMember& member : result->members)
                if (member.name == symbol) return member.type;
    }
    return std::nullopt;
}

void walk_statements(const shader_check::wgsl::Function& function, shader_check::wgsl::BlockHandle block,
                     const std::function<void(const shader_check::wgsl::Statement&)>& visit) {
    // An explicit stack of (block, next statement): the nesting of a shader
    // sets the depth, not the native stack. Each block is walked once, so a
    // block listed twice cannot make the walk loop.
    std::vector<bool> entered(function.blocks.size(), false);
    std::vector<std::pair<shader_check::wgsl::BlockHandle, std::size_t>> stack;
    // Handles outside the function's blocks are skipped silently, so a statement with an absent
    // branch needs no test of its own, and a bad starting block visits nothing.
    const auto enter = [&](shader_check::wgsl::BlockHandle b) {
        if (b < function.blocks.size() && !entered[b]) {
            entered[b] = true;
            stack.emplace_back(b, 0);
        }
    };
    enter(block);
    while (!stack.empty()) {
        // These names refer into the top of the stack, and enter may reallocate it. They must not
        // be used after the first enter below.
        auto& [current, next] = stack.back();
        if (next >= function.blocks[current].size()) {
            stack.pop_back();
            continue;
        }
        // The position is advanced before nested blocks are pushed, so the walk resumes at the
        // following statement once they are done. The statement itself lives in the function's
        // blocks, not on the stack, and stays valid while the stack grows.
        const shader_check::wgsl::Statement& statement = function.blocks[current][next++];
        visit(statement);
        // Pushed in reverse, so that the first nested block is walked first.
        switch (statement.kind) {
            case shader_check::wgsl::StatementKind::Block:
                enter(statement.body);
                break;
            case shader_check::wgsl::StatementKind::If:
                enter(statement.reject);
                enter(statement.accept);
                break;
            case shader_check::wgsl::StatementKind::Switch:
                // With cases A, B, C the pushes run C, B, A, which leaves A on top to be walked
                // first.
                for (auto c = statement.cases.rbegin(); c != statement.cases.rend(); ++c) enter(c->body);
                break;
            case shader_check::wgsl::StatementKind::Loop:
                enter(statement.continuing);
                enter(statement.body);
                break;
            default:
                break;
        }
    }
}

}  // namespace qv::shader_check::contract
