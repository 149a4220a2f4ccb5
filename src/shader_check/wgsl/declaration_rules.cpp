/*
 * Walks a parsed module and returns the first breach of rules that need node kinds and names but
 * no types. One pass over the top-level declarations refuses unknown extensions and collects
 * whether f16 is enabled and which functions are entry points. A second gathers declared names,
 * and a third tests every node against those facts, so it does not matter whether a use precedes
 * its declaration. The order of passes decides which error is reported: an unknown extension comes
 * before any other breach, wherever it stands.
 */
#include "shader_check/wgsl/declaration_rules.hpp"

#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace qv::shader_check::wgsl {
namespace {

ParseError rule_error(const Node& node, std::string message) { return ParseError{std::move(message), node.span}; }

// The extensions a WebGPU device may offer an `enable` directive.
bool rule_known_extension(std::string_view name) {
    for (const std::string_view known : {"f16", "clip_distances", "dual_source_blending", "subgroups", "primitive_index"})
        if (name == known) return true;
    return false;
}

// f16, vecNh and matCxRh: the names of the half-precision types.
bool rule_names_half_type(std::string_view name) {
    if (name == "f16") return true;
    // The length test comes first, so the fixed positions exist: vec3h has 5 characters with its
    // digit at 3, mat4x3h has 7 with digits at 3 and 5. vec3f passes here and fails on its last
    // letter.
    const bool vector = name.size() == 5 && name.substr(0, 3) == "vec" && name[3] >= '2' && name[3] <= '4';
    const bool matrix = name.size() == 7 && name.substr(0, 3) == "mat" && name[4] == 'x' && name[3] >= '2' &&
                        name[3] <= '4' && name[5] >= '2' && name[5] <= '4';
    return (vector || matrix) && name.back() == 'h';
}

// A literal with the h suffix (hexadecimal digits stop before it only in a
// hexadecimal float, whose suffix it then is).
bool rule_half_literal(const Node& node) {
    // The name holds the literal's text, suffix included: 1.5h and 2h need f16, 2u does not.
    if (node.name.empty() || node.name.back() != 'h') return false;
    if (node.kind == NodeKind::FloatLiteral) return true;
    return node.kind == NodeKind::IntLiteral && node.name.substr(0, 2) != "0x" && node.name.substr(0, 2) != "0X";
}

bool rule_has_attribute(const SyntaxTree& tree, const Node& node, std::string_view name) {
    for (const NodeId a : node.attributes)
        if (tree.node(a).name == name) return true;
    return false;
}

// The first of the two in attribute order, or null when the node has neither. The pointer refers
// into the tree.
const Node* rule_binding_attribute(const SyntaxTree& tree, const Node& node) {
    for (const NodeId a : node.attributes)
        if (tree.node(a).name == "group" || tree.node(a).name == "binding") return &tree.node(a);
    return nullptr;
}

}  // namespace

Result<void, ParseError> check_declaration_rules(const SyntaxTree& tree) {
    bool half = false;
    std::set<std::string_view> entry_points;
    for (const NodeId d : tree.declarations) {
        const Node& decl = tree.node(d);
        if (decl.kind == NodeKind::Enable)
            for (const NodeId c : decl.children) {
                const Node& extension = tree.node(c);
                if (!rule_known_extension(extension.name))
                    return unexpected(rule_error(extension, "unknown extension " + std::string(extension.name)));
                // Once set, half stays set, so a further name after f16 in the same or a later
                // directive does not clear it.
                half = half || extension.name == "f16";
            }
        if (decl.kind == NodeKind::Function &&
            (rule_has_attribute(tree, decl, "vertex") || rule_has_attribute(tree, decl, "fragment") ||
             rule_has_attribute(tree, decl, "compute")))
            entry_points.insert(decl.name);
    }
    // A declaration of the text may take a type's name (`fn f16(...)`):
    // that name then means the declaration, which needs no extension.
    std::set<std::string_view> declared;
    for (const Node& node : tree.nodes)
        if (node.kind == NodeKind::Function || node.kind == NodeKind::Struct || node.kind == NodeKind::Alias ||
            node.kind == NodeKind::Const || node.kind == NodeKind::Override || node.kind == NodeKind::Var ||
            node.kind == NodeKind::Let || node.kind == NodeKind::Parameter)
            declared.insert(node.name);
    // Every node once, in arena order: no recursion on the text's nesting.
    for (const Node& node : tree.nodes) {
        const bool half_type =
            node.kind == NodeKind::Identifier && rule_names_half_type(node.name) && !declared.count(node.name);
        // The declared names excuse identifiers only; a literal such as 1.0h needs the extension
        // whatever the text declares.
        if (!half && (half_type || rule_half_literal(node)))
            return unexpected(rule_error(node, "f16 needs the directive enable f16;"));
        // Var is absent from this list because it is the declaration that may carry @group and
        // @binding. The error points at the attribute: `@group(0) const x = 1;` gives "@group
        // belongs on a resource variable, not on x".
        if (node.kind == NodeKind::Parameter || node.kind == NodeKind::Const || node.kind == NodeKind::Override ||
            node.kind == NodeKind::Let)
            if (const Node* attribute = rule_binding_attribute(tree, node))
                return unexpected(rule_error(*attribute, "@" + std::string(attribute->name) +
                                                             " belongs on a resource variable, not on " +
                                                             std::string(node.name)));
        if (node.kind == NodeKind::Struct) {
            // A fresh set for each structure, so two structures may share a member name. insert
            // yields false for a name already present, which places the error at the repeated
            // member, not the first.
            std::set<std::string_view> members;
            for (const NodeId m : node.children)
                if (!members.insert(tree.node(m).name).second)
                    return unexpected(rule_error(tree.node(m), "the structure " + std::string(node.name) +
                                                                   " has two members named " +
                                                                   std::string(tree.node(m).name)));
        }
        // entry_points is complete by now, so a call is refused even when it stands ahead of the
        // entry point's own declaration.
        if (node.kind == NodeKind::Call && node.value != kNoNode) {
            const Node& callee = tree.node(node.value);
            if (callee.children.empty() && entry_points.count(callee.name))
                return unexpected(rule_error(node, "the entry point " + std::string(callee.name) + " cannot be called"));
        }
    }
    return {};
}

}  // namespace qv::shader_check::wgsl
