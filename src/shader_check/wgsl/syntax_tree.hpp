// The syntax tree of a WGSL module. Nodes live in one arena and refer to
// each other by index, so that a tree of any shape is freed without
// recursion; every node carries the byte span of the text it was parsed
// from. Later stages (typing, lowering, validation) read the tree as it is:
// nothing here resolves a name or a type.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "shader_check/wgsl/tokens.hpp"

namespace qv::shader_check::wgsl {

using NodeId = std::uint32_t;
inline constexpr NodeId kNoNode = 0xFFFFFFFFu;

// What each kind keeps in the node's fields (`name`, `op`, `type`, `value`,
// `children`, `attributes`); fields not named are empty.
enum class NodeKind : std::uint8_t {
    // Expressions.
    IntLiteral,      // name: the literal's text, suffix included
    FloatLiteral,    // name: the literal's text
    BoolLiteral,     // name: "true" or "false"
    Identifier,      // name; children: the template list's expressions (types are identifiers too)
    Call,            // value: the callee (an Identifier, template list included); children: arguments
    Paren,           // value: the enclosed expression
    Unary,           // op: Minus, Bang, Tilde, And (address-of) or Star (indirection); value: operand
    Binary,          // op: the operator; children: left, right
    MemberAccess,    // value: the base; name: member or swizzle
    Index,           // children: base, index
    // Attributes: `@name` or `@name(arguments)`.
    Attribute,       // name; children: arguments
    // Statements.
    Block,           // children: statements
    Let,             // name; type (or kNoNode); value: initializer
    Var,             // name; children: address space and access mode (Identifiers); type; value (or kNoNode)
    Const,           // name; type; value
    Assign,          // op: Equal or a compound assignment; children: target, value
    PhonyAssign,     // value: the discarded expression (`_ = e`)
    Increment,       // value: the target
    Decrement,       // value: the target
    CallStatement,   // value: the Call
    If,              // value: condition; children: the block, then the else branch (If or Block) if any
    Switch,          // value: selector; children: SwitchClauses
    SwitchClause,    // children: selectors (expressions or Default nodes), then the body Block
    Default,         // `default` as a case selector
    Loop,            // children: body Block, then the Continuing if any
    Continuing,      // children: body Block; value: the `break if` condition (or kNoNode)
    For,             // children: initializer, condition, update (each kNoNode when absent), body Block
    While,           // value: condition; children: body Block
    Break,
    Continue,
    Return,          // value: the returned expression (or kNoNode)
    Discard,
    ConstAssert,     // value: the asserted expression
    // Module-scope declarations and directives.
    Enable,          // children: the extension names (Identifiers)
    Requires,        // children: the language feature names (Identifiers)
    Diagnostic,      // children: the severity and the rule name (expressions)
    Struct,          // name; children: StructMembers
    StructMember,    // name; type
    Override,        // name; type; value
    Alias,           // name; type: the aliased type
    Function,        // name; children: Parameters; type: the return type (or kNoNode); value: the body Block
    Parameter,       // name; type
};

struct Node {
    NodeKind kind = NodeKind::Block;
    TokenKind op = TokenKind::End;
    std::uint16_t depth = 1;  // levels of nodes at and below this one
    Span span;
    std::string_view name;    // a view into the parsed source text
    NodeId type = kNoNode;
    NodeId value = kNoNode;
    std::vector<NodeId> children;
    std::vector<NodeId> attributes;        // the attributes written before the node
    std::vector<NodeId> result_attributes; // Function: the attributes of the return type
};

// A parsed module: the nodes, and the module's directives and declarations
// in source order (module-scope `var` and `const` are Var and Const nodes,
// module-scope `const_assert` a ConstAssert).
struct SyntaxTree {
    std::string_view source;
    std::vector<Node> nodes;
    std::vector<NodeId> declarations;
    // The declarations ordered by name, those of one name in source order:
    // what declarations_named searches.
    std::vector<NodeId> declarations_by_name;

    const Node& node(NodeId id) const { return nodes.at(id); }

    // The declarations named `name`, in source order: a name's uses (every
    // array count and attribute that names a constant) find its
    // declarations without a pass over the module's.
    std::span<const NodeId> declarations_named(std::string_view name) const;
    // Orders declarations_by_name; the parser calls it once every
    // declaration is read.
    void index_declarations();
};

std::string_view node_kind_name(NodeKind kind) noexcept;

}  // namespace qv::shader_check::wgsl
