#include "shader_check/wgsl/syntax_constants.hpp"

#include <limits>

#include "shader_check/wgsl/const_fold.hpp"
#include "shader_check/wgsl/ir_types.hpp"

namespace qv::shader_check::wgsl {
namespace {

// Nesting past this (counting the constants a name leads through) is not
// read: the caller refuses the text as not constant.
constexpr int kMaxDepth = 64;
// Nodes read in all: constants of constants (`const B = A + A;`) could
// otherwise cost a number of reads exponential in the text's length.
constexpr int kMaxReads = 4096;
constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max();

// The operators an integer constant may be written with.
std::optional<BinaryOperator> syntax_binary_operator(TokenKind op) {
    switch (op) {
        case TokenKind::Plus: return BinaryOperator::Add;
        case TokenKind::Minus: return BinaryOperator::Subtract;
        case TokenKind::Star: return BinaryOperator::Multiply;
        case TokenKind::Slash: return BinaryOperator::Divide;
        case TokenKind::Percent: return BinaryOperator::Modulo;
        case TokenKind::ShiftLeft: return BinaryOperator::ShiftLeft;
        case TokenKind::ShiftRight: return BinaryOperator::ShiftRight;
        case TokenKind::And: return BinaryOperator::And;
        case TokenKind::Or: return BinaryOperator::InclusiveOr;
        case TokenKind::Xor: return BinaryOperator::ExclusiveOr;
        default: return std::nullopt;
    }
}

Literal syntax_abstract(std::int64_t v) { return Literal{kAbstractInt, static_cast<std::uint64_t>(v)}; }

// A folded integer's value, sign-extended from its kind's width; none for
// what is not an integer (the comparisons fold to bools).
std::optional<std::int64_t> syntax_value(const std::optional<Literal>& l) {
    if (!l) return std::nullopt;
    if (l->scalar.kind == ScalarKind::AbstractInt) return static_cast<std::int64_t>(l->bits);
    if (l->scalar == kI32) return static_cast<std::int32_t>(static_cast<std::uint32_t>(l->bits));
    if (l->scalar == kU32) return static_cast<std::uint32_t>(l->bits);
    return std::nullopt;
}

// The integer kind a type annotation names, if it names one.
std::optional<Scalar> syntax_integer_kind(const Node& type) {
    if (!type.children.empty()) return std::nullopt;
    if (type.name == "i32") return kI32;
    if (type.name == "u32") return kU32;
    return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> syntax_integer_literal(std::string_view text) {
    while (!text.empty() && (text.back() == 'u' || text.back() == 'i')) text.remove_suffix(1);
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        // Checked before the step: a long literal would overflow it.
        if (value > (kLimit - digit) / base) return std::nullopt;
        value = value * base + digit;
    }
    return value;
}

namespace {

class IntegerReader {
public:
    IntegerReader(const SyntaxTree& tree, const ScopedInteger& scoped) : tree_(tree), scoped_(scoped) {}

    // The expression folded with its kind: an abstract integer, i32 or u32
    // as its literals' suffixes and its constants' types give.
    std::optional<Literal> read(NodeId id, int depth) {
        if (depth > kMaxDepth || id == kNoNode || ++reads_ > kMaxReads) return std::nullopt;
        const Node& node = tree_.node(id);
        switch (node.kind) {
            case NodeKind::IntLiteral: {
                const auto v = syntax_integer_literal(node.name);
                if (!v) return std::nullopt;
                if (node.name.back() == 'u') return convert_literal(syntax_abstract(*v), kU32);
                if (node.name.back() == 'i') return convert_literal(syntax_abstract(*v), kI32);
                return syntax_abstract(*v);
            }
            case NodeKind::Paren: return read(node.value, depth + 1);
            case NodeKind::Identifier: return name(node, depth);
            case NodeKind::Unary: {
                const auto v = read(node.value, depth + 1);
                if (!v) return std::nullopt;
                // A result outside the kind (the negation of the least
                // abstract integer) or an operator it lacks (the negation
                // of a u32) is no value.
                if (node.op == TokenKind::Minus) return fold_unary(UnaryOperator::Negate, *v);
                if (node.op == TokenKind::Tilde) return fold_unary(UnaryOperator::BitwiseNot, *v);
                return std::nullopt;
            }
            case NodeKind::Binary: {
                if (node.children.size() != 2) return std::nullopt;
                const auto l = read(node.children[0], depth + 1);
                const auto r = read(node.children[1], depth + 1);
                if (!l || !r) return std::nullopt;
                return binary(node.op, *l, *r);
            }
            default: return std::nullopt;
        }
    }

private:
    std::optional<Literal> name(const Node& node, int depth) {
        if (!node.children.empty()) return std::nullopt;
        if (scoped_)
            if (const auto v = scoped_(node.name)) return syntax_abstract(*v);
        for (const NodeId d : tree_.declarations_named(node.name)) {
            const Node& decl = tree_.node(d);
            if (decl.kind != NodeKind::Const) continue;
            const auto v = read(decl.value, depth + 1);
            if (!v || decl.type == kNoNode) return v;
            const auto kind = syntax_integer_kind(tree_.node(decl.type));
            if (!kind) return std::nullopt;
            return convert_literal(*v, *kind);
        }
        return std::nullopt;
    }

    // Both operands of one kind, an abstract one taking the other's; a
    // shift's amount is u32 or abstract, and a u32 amount gives an abstract
    // value its default kind, i32.
    static std::optional<Literal> binary(TokenKind op, Literal l, Literal r) {
        const auto folded = syntax_binary_operator(op);
        if (!folded) return std::nullopt;
        const bool abstract_l = l.scalar.kind == ScalarKind::AbstractInt;
        const bool abstract_r = r.scalar.kind == ScalarKind::AbstractInt;
        if (*folded == BinaryOperator::ShiftLeft || *folded == BinaryOperator::ShiftRight) {
            if (!abstract_r && !(r.scalar == kU32)) return std::nullopt;
            if (abstract_l && !abstract_r) {
                const auto concrete = convert_literal(l, kI32);
                if (!concrete) return std::nullopt;
                l = *concrete;
            }
        } else if (abstract_l != abstract_r) {
            const auto concrete = abstract_l ? convert_literal(l, r.scalar) : convert_literal(r, l.scalar);
            if (!concrete) return std::nullopt;
            (abstract_l ? l : r) = *concrete;
        } else if (!(l.scalar == r.scalar)) {
            return std::nullopt;
        }
        return fold_binary(*folded, l, r);
    }

    const SyntaxTree& tree_;
    const ScopedInteger& scoped_;
    int reads_ = 0;
};

}  // namespace

std::optional<std::int64_t> syntax_integer_constant(const SyntaxTree& tree, NodeId id, const ScopedInteger& scoped) {
    IntegerReader reader(tree, scoped);
    return syntax_value(reader.read(id, 0));
}

}  // namespace qv::shader_check::wgsl
