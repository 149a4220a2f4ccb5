#include "shader_check/contract/name_resolution.hpp"

#include <algorithm>
#include <utility>

#include "shader_check/contract/readers.hpp"

namespace qv::verify::contract {

namespace {

// Follows an expression to the variable it reads through. The walk steps
// only to lower handles (an arena is in evaluation order), so it ends on any
// arena, also one that breaks that order.
std::optional<AccessPath> access_root(const wgsl::Function& function, wgsl::ExpressionHandle expression,
                                      wgsl::ExpressionKind root_kind) {
    const wgsl::ExpressionArena& arena = function.expressions;
    std::vector<std::uint32_t> reversed;
    wgsl::ExpressionHandle at = expression;
    for (;;) {
        if (at >= arena.size()) return std::nullopt;
        const wgsl::Expression& e = arena[at];
        wgsl::ExpressionHandle next = wgsl::kNoExpression;
        switch (e.kind) {
            case wgsl::ExpressionKind::Load:
            case wgsl::ExpressionKind::Access:
                next = e.base;
                break;
            case wgsl::ExpressionKind::AccessIndex:
                reversed.push_back(e.index);
                next = e.base;
                break;
            default:
                if (e.kind != root_kind) return std::nullopt;
                std::reverse(reversed.begin(), reversed.end());
                return AccessPath{e.index, std::move(reversed)};
        }
        if (next >= at) return std::nullopt;
        at = next;
    }
}

const wgsl::Type* type_at(const wgsl::Module& module, wgsl::TypeHandle handle) {
    return handle < module.types.size() ? &module.types[handle] : nullptr;
}

}  // namespace

std::optional<AccessPath> global_access(const wgsl::Function& function, wgsl::ExpressionHandle expression) {
    return access_root(function, expression, wgsl::ExpressionKind::GlobalVariable);
}

std::optional<AccessPath> argument_access(const wgsl::Function& function, wgsl::ExpressionHandle expression) {
    return access_root(function, expression, wgsl::ExpressionKind::FunctionArgument);
}

std::optional<std::string> named_member_path(const wgsl::Module& module, wgsl::TypeHandle type,
                                             const std::vector<std::uint32_t>& indices) {
    std::string path;
    bool named = false;
    wgsl::TypeHandle current = type;
    for (std::uint32_t index : indices) {
        const wgsl::Type* t = type_at(module, current);
        if (!t) break;
        if (t->kind == wgsl::TypeKind::Struct) {
            if (index >= t->members.size() || t->members[index].name.empty()) return std::nullopt;
            if (named) path += '.';
            path += t->members[index].name;
            named = true;
            current = t->members[index].type;
        } else if (t->kind == wgsl::TypeKind::Array) {
            current = t->base;
        } else {
            break;
        }
    }
    if (!named) return std::nullopt;
    return path;
}

std::optional<wgsl::TypeHandle> traverse_named_members(const wgsl::Module& module, wgsl::TypeHandle type,
                                                       std::string_view path) {
    if (path.empty()) return type;
    wgsl::TypeHandle current = type;
    for (std::string_view piece : split_all(path, '.')) {
        const wgsl::Type* t = type_at(module, current);
        if (!t || t->kind != wgsl::TypeKind::Struct) return std::nullopt;
        const auto member = std::find_if(t->members.begin(), t->members.end(),
                                         [piece](const wgsl::StructMember& m) { return m.name == piece; });
        if (piece.empty() || member == t->members.end()) return std::nullopt;
        current = member->type;
    }
    return current;
}

std::optional<wgsl::TypeHandle> known_symbol_type(const wgsl::Module& module, const wgsl::Function& function,
                                                  std::string_view symbol) {
    const std::size_t dot = symbol.find('.');
    const std::string_view root = symbol.substr(0, dot);
    const std::string_view rest = dot == std::string_view::npos ? std::string_view{} : symbol.substr(dot + 1);
    for (const wgsl::FunctionArgument& argument : function.arguments)
        if (argument.name == root) return traverse_named_members(module, argument.type, rest);
    for (const wgsl::GlobalVariable& global : module.globals)
        if (global.name == root) return traverse_named_members(module, global.type, rest);
    if (function.result) {
        const wgsl::Type* result = type_at(module, function.result->type);
        if (result && result->kind == wgsl::TypeKind::Struct)
            for (const wgsl::StructMember& member : result->members)
                if (member.name == symbol) return member.type;
    }
    return std::nullopt;
}

void walk_statements(const wgsl::Function& function, wgsl::BlockHandle block,
                     const std::function<void(const wgsl::Statement&)>& visit) {
    // An explicit stack of (block, next statement): the nesting of a shader
    // sets the depth, not the native stack. Each block is walked once, so a
    // block listed twice cannot make the walk loop.
    std::vector<bool> entered(function.blocks.size(), false);
    std::vector<std::pair<wgsl::BlockHandle, std::size_t>> stack;
    const auto enter = [&](wgsl::BlockHandle b) {
        if (b < function.blocks.size() && !entered[b]) {
            entered[b] = true;
            stack.emplace_back(b, 0);
        }
    };
    enter(block);
    while (!stack.empty()) {
        auto& [current, next] = stack.back();
        if (next >= function.blocks[current].size()) {
            stack.pop_back();
            continue;
        }
        const wgsl::Statement& statement = function.blocks[current][next++];
        visit(statement);
        // Pushed in reverse, so that the first nested block is walked first.
        switch (statement.kind) {
            case wgsl::StatementKind::Block:
                enter(statement.body);
                break;
            case wgsl::StatementKind::If:
                enter(statement.reject);
                enter(statement.accept);
                break;
            case wgsl::StatementKind::Switch:
                for (auto c = statement.cases.rbegin(); c != statement.cases.rend(); ++c) enter(c->body);
                break;
            case wgsl::StatementKind::Loop:
                enter(statement.continuing);
                enter(statement.body);
                break;
            default:
                break;
        }
    }
}

}  // namespace qv::verify::contract
