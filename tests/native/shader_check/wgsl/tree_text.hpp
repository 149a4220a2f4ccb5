// A compact text of a syntax tree for the tests: expressions in prefix
// form (`(* b c)`), names and literals as written, statements and
// declarations as their kind with name, attributes (@), type (:), value (=)
// and children ([...]).
#pragma once

#include <string>

#include "shader_check/wgsl/syntax_tree.hpp"

namespace qv::shader_check::wgsl::testing {

// Turns a subtree into one line of text by recursion, which lets a test compare whole trees as
// strings. Expression kinds and attributes return from the switch with their own notation; the
// other kinds fall through to a common layout that prints only the parts a node has. `module_text`
// runs it over the top-level declarations and joins the results. Changing a separator or a
// spelling here changes the expected strings in the tests.
inline std::string tree_text(const SyntaxTree& tree, NodeId id) {
    // An absent child still prints, so the slots of a `for` header keep their positions.
    if (id == kNoNode) return "-";
    const Node& node = tree.node(id);
    // Recurses for each id; the separator precedes all but the first.
    auto list = [&](const std::vector<NodeId>& ids, const char* separator) {
        std::string out;
        for (std::size_t i = 0; i < ids.size(); ++i) out += (i ? separator : "") + tree_text(tree, ids[i]);
        return out;
    };
    switch (node.kind) {
    case NodeKind::IntLiteral:
    case NodeKind::FloatLiteral:
    case NodeKind::BoolLiteral:
        return std::string(node.name);
    case NodeKind::Identifier:
        return std::string(node.name) + (node.children.empty() ? "" : "<" + list(node.children, ", ") + ">");
    // The callee is a node in `value`, so its template arguments print through the Identifier
    // case: `vec3<f32>(1.0)`.
    case NodeKind::Call:
        return tree_text(tree, node.value) + "(" + list(node.children, ", ") + ")";
    case NodeKind::Paren:
        return "paren(" + tree_text(tree, node.value) + ")";
    case NodeKind::Unary:
        return "(" + std::string(token_spelling(node.op)) + tree_text(tree, node.value) + ")";
    case NodeKind::Binary:
        return "(" + std::string(token_spelling(node.op)) + " " + list(node.children, " ") + ")";
    case NodeKind::MemberAccess:
        return tree_text(tree, node.value) + "." + std::string(node.name);
    case NodeKind::Index:
        return tree_text(tree, node.children[0]) + "[" + tree_text(tree, node.children[1]) + "]";
    case NodeKind::Attribute:
        return "@" + std::string(node.name) + (node.children.empty() ? "" : "(" + list(node.children, ", ") + ")");
    default:
        break;
    }
    std::string out(node_kind_name(node.kind));
    if (!node.name.empty()) out += " " + std::string(node.name);
    // End serves as "no operator" here.
    if (node.op != TokenKind::End) out += " " + std::string(token_spelling(node.op));
    for (NodeId attribute : node.attributes) out += " " + tree_text(tree, attribute);
    // Result attributes print before the type they belong to, as in ": @builtin(position) vec4f".
    if (node.type != kNoNode || !node.result_attributes.empty()) {
        out += " :";
        for (NodeId attribute : node.result_attributes) out += " " + tree_text(tree, attribute);
        out += " " + tree_text(tree, node.type);
    }
    if (node.value != kNoNode) out += " = " + tree_text(tree, node.value);
    if (!node.children.empty()) out += " [" + list(node.children, "; ") + "]";
    return out;
}

inline std::string module_text(const SyntaxTree& tree) {
    std::string out;
    for (std::size_t i = 0; i < tree.declarations.size(); ++i)
        out += (i ? " | " : "") + tree_text(tree, tree.declarations[i]);
    return out;
}

}  // namespace qv::shader_check::wgsl::testing
