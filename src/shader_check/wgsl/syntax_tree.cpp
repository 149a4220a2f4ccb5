/*
 * Answers which declarations bear a given name by binary search over a second list of the module's
 * declarations, and gives each node kind its text. index_declarations() has to run after the last
 * declaration is added and before the first search: the search takes the list as sorted, and a
 * declaration added later would not be found.
 */
#include "shader_check/wgsl/syntax_tree.hpp"

#include <algorithm>

namespace qv::shader_check::wgsl {

std::span<const NodeId> SyntaxTree::declarations_named(std::string_view name) const {
    // The two searches bound the run of equal names: with a, b, b, c, a search for b gives
    // positions 1 to 3, end excluded. A name that is missing gives an empty span. The span points
    // into declarations_by_name and is no longer valid once that list is rebuilt.
    const auto first = std::lower_bound(declarations_by_name.begin(), declarations_by_name.end(), name,
                                        [this](NodeId d, std::string_view n) { return node(d).name < n; });
    const auto last = std::upper_bound(first, declarations_by_name.end(), name,
                                       [this](std::string_view n, NodeId d) { return n < node(d).name; });
    return {first, last};
}

void SyntaxTree::index_declarations() {
    // Sorts a copy, so `declarations` keeps the source order. The sort has to be stable: the
    // reader of integer constants takes the first Const of a name, which is then the first in the
    // text.
    declarations_by_name = declarations;
    std::stable_sort(declarations_by_name.begin(), declarations_by_name.end(),
                     [this](NodeId a, NodeId b) { return node(a).name < node(b).name; });
}

std::string_view node_kind_name(NodeKind kind) noexcept {
    switch (kind) {
    case NodeKind::IntLiteral: return "IntLiteral";
    case NodeKind::FloatLiteral: return "FloatLiteral";
    case NodeKind::BoolLiteral: return "BoolLiteral";
    case NodeKind::Identifier: return "Identifier";
    case NodeKind::Call: return "Call";
    case NodeKind::Paren: return "Paren";
    case NodeKind::Unary: return "Unary";
    case NodeKind::Binary: return "Binary";
    case NodeKind::MemberAccess: return "MemberAccess";
    case NodeKind::Index: return "Index";
    case NodeKind::Attribute: return "Attribute";
    case NodeKind::Block: return "Block";
    case NodeKind::Let: return "Let";
    case NodeKind::Var: return "Var";
    case NodeKind::Const: return "Const";
    case NodeKind::Assign: return "Assign";
    case NodeKind::PhonyAssign: return "PhonyAssign";
    case NodeKind::Increment: return "Increment";
    case NodeKind::Decrement: return "Decrement";
    case NodeKind::CallStatement: return "CallStatement";
    case NodeKind::If: return "If";
    case NodeKind::Switch: return "Switch";
    case NodeKind::SwitchClause: return "SwitchClause";
    case NodeKind::Default: return "Default";
    case NodeKind::Loop: return "Loop";
    case NodeKind::Continuing: return "Continuing";
    case NodeKind::For: return "For";
    case NodeKind::While: return "While";
    case NodeKind::Break: return "Break";
    case NodeKind::Continue: return "Continue";
    case NodeKind::Return: return "Return";
    case NodeKind::Discard: return "Discard";
    case NodeKind::ConstAssert: return "ConstAssert";
    case NodeKind::Enable: return "Enable";
    case NodeKind::Requires: return "Requires";
    case NodeKind::Diagnostic: return "Diagnostic";
    case NodeKind::Struct: return "Struct";
    case NodeKind::StructMember: return "StructMember";
    case NodeKind::Override: return "Override";
    case NodeKind::Alias: return "Alias";
    case NodeKind::Function: return "Function";
    case NodeKind::Parameter: return "Parameter";
    }
    return "Node";
}

}  // namespace qv::shader_check::wgsl
