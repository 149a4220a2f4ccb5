/*
 * Parses WGSL text into a SyntaxTree by recursive descent over the tokens from lex. parse_module
 * reads directives and then declarations; function bodies go through block and statement, and
 * these reach expression, which builds binary operators from unary operands. Nodes sit in one
 * vector and refer to one another by NodeId, children stored before their parents. The first error
 * stays in error_ and makes add and the loops stop, so callers test failed() instead of passing
 * errors up. Two limits apply: nesting_ bounds the recursion here, and a node's depth bounds the
 * finished tree.
 */
#include "shader_check/wgsl/parser.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "shader_check/wgsl/lexer.hpp"

namespace qv::shader_check::wgsl {
namespace {

// Plain `=` is not in the list; simple_statement tests for it separately.
bool is_compound_assignment(TokenKind kind) noexcept {
    switch (kind) {
    case TokenKind::PlusEqual: case TokenKind::MinusEqual: case TokenKind::StarEqual: case TokenKind::SlashEqual:
    case TokenKind::PercentEqual: case TokenKind::AndEqual: case TokenKind::OrEqual: case TokenKind::XorEqual:
    case TokenKind::ShiftRightEqual: case TokenKind::ShiftLeftEqual:
        return true;
    default:
        return false;
    }
}

bool is_comparison(TokenKind kind) noexcept {
    return kind == TokenKind::Less || kind == TokenKind::Greater || kind == TokenKind::LessEqual ||
           kind == TokenKind::GreaterEqual || kind == TokenKind::EqualEqual || kind == TokenKind::NotEqual;
}

bool is_multiplicative(TokenKind kind) noexcept {
    return kind == TokenKind::Star || kind == TokenKind::Slash || kind == TokenKind::Percent;
}

bool is_additive(TokenKind kind) noexcept { return kind == TokenKind::Plus || kind == TokenKind::Minus; }
bool is_shift(TokenKind kind) noexcept { return kind == TokenKind::ShiftLeft || kind == TokenKind::ShiftRight; }
bool is_bitwise(TokenKind kind) noexcept {
    return kind == TokenKind::And || kind == TokenKind::Or || kind == TokenKind::Xor;
}
bool is_short_circuit(TokenKind kind) noexcept { return kind == TokenKind::AndAnd || kind == TokenKind::OrOr; }

// Lets expression notice an operator left over after everything it could read, which is how a
// mixture without parentheses shows up.
bool is_binary_operator(TokenKind kind) noexcept {
    return is_comparison(kind) || is_multiplicative(kind) || is_additive(kind) || is_shift(kind) ||
           is_bitwise(kind) || is_short_circuit(kind);
}

// `-`, `&` and `*` are binary operators as well. Position decides: unary asks this only where an
// operand may begin.
bool is_unary_operator(TokenKind kind) noexcept {
    return kind == TokenKind::Minus || kind == TokenKind::Bang || kind == TokenKind::Tilde ||
           kind == TokenKind::And || kind == TokenKind::Star;
}

class WgslParser {
public:
    // tokens must not be empty and has to end with an End token: peek and advance stay on the last
    // token, and parse_module loops until it meets End.
    WgslParser(std::string_view source, std::vector<Token> tokens) : tokens_(std::move(tokens)) {
        tree_.source = source;
        // A first guess at the size, not a bound. The vector may still grow and move its nodes, so
        // hold a NodeId rather than a reference across a call that can add one.
        tree_.nodes.reserve(tokens_.size());
    }

    // Good for one call, since the error or the tree is moved out. The index is built only after a
    // parse without errors, because a failed directive leaves kNoNode among the declarations.
    Result<SyntaxTree, ParseError> run() {
        parse_module();
        if (error_) return unexpected(std::move(*error_));
        tree_.index_declarations();
        return std::move(tree_);
    }

private:
    // ---- Tokens.

    const Token& peek(std::size_t ahead = 0) const {
        // Clamped to the last token, so looking one ahead from the end gives that token again
        // instead of reading past the vector.
        return tokens_[std::min(at_ + ahead, tokens_.size() - 1)];
    }
    bool at(TokenKind kind) const { return peek().kind == kind; }
    std::string_view text(const Token& token) const {
        return tree_.source.substr(token.span.begin, token.span.end - token.span.begin);
    }
    // Keywords share one token kind and differ only in their text, so the word itself has to be
    // compared.
    bool at_keyword(std::string_view word, std::size_t ahead = 0) const {
        return peek(ahead).kind == TokenKind::Keyword && text(peek(ahead)) == word;
    }
    // Records where the consumed token ended, from which node spans take their end. On the last
    // token the position does not move, so a loop cannot rely on advancing alone to finish.
    const Token& advance() {
        const Token& token = tokens_[at_];
        if (at_ + 1 < tokens_.size()) ++at_;
        last_end_ = token.span.end;
        return token;
    }
    bool accept(TokenKind kind) {
        if (!at(kind)) return false;
        advance();
        return true;
    }
    bool accept_keyword(std::string_view word) {
        if (!at_keyword(word)) return false;
        advance();
        return true;
    }

    // End has no text worth quoting in a message, so it is put into words.
    std::string found() const {
        const Token& token = peek();
        if (token.kind == TokenKind::End) return "end of text";
        return "'" + std::string(text(token)) + "'";
    }

    // ---- Errors: the first one is kept; every parse function returns
    // kNoNode (or false) once it is set, and callers stop.

    bool failed() const { return error_.has_value(); }
    // A later error is dropped, since it is usually a consequence of the first. Returning kNoNode
    // lets a parse function report and leave in one statement.
    NodeId fail(Span span, std::string message) {
        if (!error_) error_ = ParseError{std::move(message), span};
        return kNoNode;
    }
    NodeId fail_here(std::string_view expected) {
        return fail(peek().span, "expected " + std::string(expected) + ", found " + found());
    }
    // On a mismatch nothing is consumed, and the message names both the token wanted and the one
    // found.
    bool expect(TokenKind kind) {
        if (accept(kind)) return true;
        fail_here("'" + std::string(token_spelling(kind)) + "'");
        return false;
    }

    // Brackets, template lists, blocks and prefix operators count towards
    // one nesting limit, checked where each level opens.
    bool enter(const Token& opening) {
        // Counts up even when it refuses, so that the leave() in ~NestingLevel balances it in both
        // cases.
        if (++nesting_ > kMaxNesting) {
            fail(opening.span, "nesting exceeds " + std::to_string(kMaxNesting) + " levels");
            return false;
        }
        return true;
    }
    void leave() { --nesting_; }

    // Holds one level for the life of a scope, so early returns give it back too. A copy would
    // give it back twice, hence no copying. Test entered before parsing on, or the recursion goes
    // past the limit that was just reported.
    struct NestingLevel {
        WgslParser& parser;
        bool entered;
        NestingLevel(WgslParser& p, const Token& opening) : parser(p), entered(p.enter(opening)) {}
        ~NestingLevel() { parser.leave(); }
        NestingLevel(const NestingLevel&) = delete;
        NestingLevel& operator=(const NestingLevel&) = delete;
    };

    // ---- Nodes.

    std::uint16_t depth_of(NodeId id) const { return id == kNoNode ? 0 : tree_.nodes[id].depth; }

    // Depth is kept apart from nesting_ because loops can build deep trees without recursing: `a +
    // b + c + d` opens no level here, yet its names have depth 1 and the three operators 2, 3 and
    // 4. An absent child counts as 0, so an empty slot adds nothing.
    NodeId add(Node node) {
        // After an error nothing more is stored, so a parent assembled from the kNoNode of a
        // failed step is dropped here. This is why many callers add a node without testing first.
        if (failed()) return kNoNode;
        std::uint16_t below = std::max(depth_of(node.type), depth_of(node.value));
        for (const auto* list : {&node.children, &node.attributes, &node.result_attributes})
            for (NodeId child : *list) below = std::max(below, depth_of(child));
        if (below + 1u > kMaxTreeDepth)
            return fail(node.span, "expression nesting exceeds " + std::to_string(kMaxTreeDepth) + " levels");
        // The check above keeps this within kMaxTreeDepth, which must itself fit 16 bits for the
        // cast to hold the value.
        node.depth = static_cast<std::uint16_t>(below + 1);
        tree_.nodes.push_back(std::move(node));
        return static_cast<NodeId>(tree_.nodes.size() - 1);
    }

    // Called once a construct has been read, this gives its complete span, as last_end_ is then
    // its end. Called earlier, the span covers just what has been consumed since begin, or is
    // empty if nothing has, and the caller must set span.end later.
    Node make(NodeKind kind, std::uint32_t begin) const {
        Node node;
        node.kind = kind;
        node.span = {begin, std::max(begin, last_end_)};
        return node;
    }

    Span span_of(NodeId id) const { return tree_.nodes[id].span; }

    // ---- Names.

    std::optional<std::string_view> identifier(std::string_view what) {
        // `what` serves the error message alone. The name returned is a view into the source text,
        // not a copy.
        if (at(TokenKind::Identifier)) return text(advance());
        fail_here(what);
        return std::nullopt;
    }

    // ---- Attributes.

    std::vector<NodeId> attributes() {
        std::vector<NodeId> out;
        while (!failed() && at(TokenKind::At)) {
            const std::uint32_t begin = advance().span.begin;
            // Some attribute names are keywords, such as `@const` and `@diagnostic`, so both token
            // kinds are accepted.
            if (!at(TokenKind::Identifier) && !at(TokenKind::Keyword)) {
                fail_here("attribute name");
                break;
            }
            const std::string_view name = text(advance());
            std::vector<NodeId> arguments;
            // The parentheses are optional: `@vertex` has no children, `@location(0)` has one.
            if (at(TokenKind::LeftParen)) arguments = argument_list();
            Node node = make(NodeKind::Attribute, begin);
            node.name = name;
            node.children = std::move(arguments);
            out.push_back(add(std::move(node)));
        }
        return out;
    }

    // ---- Expressions.

    // `( [e {, e} [,]] )`
    std::vector<NodeId> argument_list() {
        // Serves calls, attributes and the `diagnostic` directive. After a comma the loop tests
        // for `)` again, which is what allows a trailing comma: `f(a, b,)` gives two ids. After an
        // error the list may contain kNoNode, so callers test failed() or leave it to add to
        // refuse the parent.
        std::vector<NodeId> out;
        const NestingLevel level(*this, peek());
        if (!level.entered || !expect(TokenKind::LeftParen)) return out;
        while (!failed() && !at(TokenKind::RightParen)) {
            out.push_back(expression());
            if (failed() || !accept(TokenKind::Comma)) break;
        }
        if (!failed()) expect(TokenKind::RightParen);
        return out;
    }

    // `< e {, e} [,] >` after a name the lexer found a template list for.
    std::vector<NodeId> template_list() {
        // Callers have tested for TemplateStart, so the opening token is taken unchecked. The
        // closing `>` has a token kind of its own, TemplateEnd, so an expression in the list stops
        // there instead of reading it as a comparison.
        std::vector<NodeId> out;
        const NestingLevel level(*this, peek());
        if (!level.entered) return out;
        advance();
        while (!failed() && !at(TokenKind::TemplateEnd)) {
            out.push_back(expression());
            if (failed() || !accept(TokenKind::Comma)) break;
        }
        if (!failed()) expect(TokenKind::TemplateEnd);
        return out;
    }

    // A name with its template list, as types and callees are written.
    NodeId templated_name() {
        // The caller must have tested for an identifier, as the token is consumed whatever it is.
        // make runs before the name is read, so the end is set afterwards and lies past the
        // closing `>` if there is a list.
        const std::uint32_t begin = peek().span.begin;
        Node node = make(NodeKind::Identifier, begin);
        node.name = text(advance());
        if (at(TokenKind::TemplateStart)) node.children = template_list();
        node.span.end = last_end_;
        return add(std::move(node));
    }

    NodeId type_specifier() {
        if (!at(TokenKind::Identifier)) return fail_here("type");
        return templated_name();
    }

    // Reads an operand without its prefix and postfix operators. A constructor needs no case of
    // its own: `vec3<f32>(1, 2, 3)` is a Call whose value is the templated name and which has
    // three children.
    NodeId primary() {
        const Token& token = peek();
        switch (token.kind) {
        case TokenKind::IntLiteral:
        case TokenKind::FloatLiteral: {
            Node node = make(token.kind == TokenKind::IntLiteral ? NodeKind::IntLiteral : NodeKind::FloatLiteral,
                             token.span.begin);
            node.name = text(advance());
            node.span.end = last_end_;
            return add(std::move(node));
        }
        case TokenKind::Keyword:
            // These are the only two keywords that can begin an expression; another one is
            // reported where an expression was expected.
            if (at_keyword("true") || at_keyword("false")) {
                Node node = make(NodeKind::BoolLiteral, token.span.begin);
                node.name = text(advance());
                node.span.end = last_end_;
                return add(std::move(node));
            }
            return fail_here("expression");
        case TokenKind::Identifier: {
            const std::uint32_t begin = token.span.begin;
            const NodeId name = templated_name();
            if (failed() || !at(TokenKind::LeftParen)) return name;
            std::vector<NodeId> arguments = argument_list();
            Node node = make(NodeKind::Call, begin);
            node.value = name;
            node.children = std::move(arguments);
            return add(std::move(node));
        }
        case TokenKind::LeftParen: {
            // Parentheses recurse into expression, so a pair has to count as a level.
            const NestingLevel level(*this, token);
            if (!level.entered) return kNoNode;
            const std::uint32_t begin = advance().span.begin;
            const NodeId inner = expression();
            if (failed() || !expect(TokenKind::RightParen)) return kNoNode;
            // Kept as a node of its own, so expression does not take an operator inside the
            // parentheses for the top operator of its result.
            Node node = make(NodeKind::Paren, begin);
            node.value = inner;
            return add(std::move(node));
        }
        default:
            return fail_here("expression");
        }
    }

    // Member access, swizzles and indexing after a primary expression.
    NodeId postfix(NodeId base, std::uint32_t begin) {
        // Each round wraps the base in a new node: `a.b[i]` becomes an Index over a MemberAccess
        // over `a`, both starting where `a` starts. The level of a bracket is given back at the
        // end of its round, so `a[0][1]` needs one level at a time while `a[b[0]]` needs two.
        while (!failed()) {
            if (accept(TokenKind::Period)) {
                if (!at(TokenKind::Identifier)) return fail_here("member name");
                Node node = make(NodeKind::MemberAccess, begin);
                node.name = text(advance());
                node.value = base;
                node.span.end = last_end_;
                base = add(std::move(node));
            } else if (at(TokenKind::LeftBracket)) {
                const NestingLevel level(*this, peek());
                if (!level.entered) return kNoNode;
                advance();
                const NodeId index = expression();
                if (failed() || !expect(TokenKind::RightBracket)) return kNoNode;
                Node node = make(NodeKind::Index, begin);
                // The base has to stay child 0, because is_reference follows that child.
                node.children = {base, index};
                base = add(std::move(node));
            } else {
                break;
            }
        }
        return base;
    }

    // Prefix operators are gathered in a loop and each counts as a level.
    NodeId unary() {
        // For `!-x` the loop gathers `!` and `-`, then reads x. The nodes are built from the
        // innermost prefix outwards: `-` over x, then `!` over that. postfix runs before either,
        // so `-a.b` negates the member and not `a`.
        std::vector<Token> prefixes;
        while (!failed() && is_unary_operator(peek().kind)) {
            if (!enter(peek())) break;
            prefixes.push_back(advance());
        }
        NodeId operand = kNoNode;
        if (!failed()) {
            const std::uint32_t begin = peek().span.begin;
            operand = primary();
            if (!failed()) operand = postfix(operand, begin);
        }
        for (auto it = prefixes.rbegin(); it != prefixes.rend(); ++it) {
            // Done before the failure test, so that each gathered prefix gives back its level even
            // when no node is built for it.
            leave();
            if (failed()) continue;
            Node node = make(NodeKind::Unary, it->span.begin);
            node.op = it->kind;
            node.value = operand;
            operand = add(std::move(node));
        }
        return operand;
    }

    // The right operand is parsed while the arguments of this call are evaluated, so an error in
    // it is first seen here. The test must come before span_of, which would otherwise index the
    // nodes with kNoNode.
    NodeId binary(TokenKind op, NodeId left, NodeId right) {
        if (failed()) return kNoNode;
        Node node = make(NodeKind::Binary, span_of(left).begin);
        node.op = op;
        node.children = {left, right};
        return add(std::move(node));
    }

    // The `_from` functions take an operand that is already parsed and go on with the operators
    // after it. expression can thus read one operand, look at the next token and choose a path
    // without backing up. Folding into left makes `a * b / c` mean `(a * b) / c`.
    NodeId multiplicative_from(NodeId left) {
        while (!failed() && is_multiplicative(peek().kind)) {
            const TokenKind op = advance().kind;
            left = binary(op, left, unary());
        }
        return left;
    }

    // In `a + b * c` nothing multiplicative follows a, so `+` is taken and multiplicative_from
    // reads `b * c` as its right side. That is how `*` binds tighter.
    NodeId additive_from(NodeId left) {
        left = multiplicative_from(left);
        while (!failed() && is_additive(peek().kind)) {
            const TokenKind op = advance().kind;
            left = binary(op, left, multiplicative_from(unary()));
        }
        return left;
    }

    // A shift takes unary operands only: `a << b + c` needs parentheses.
    NodeId shift_from(NodeId left) {
        // Looks at the operator right after the first operand. After `a << b` it returns, and a
        // following `+ c` is left for expression to refuse. In `a + b << c` the first operator is
        // `+`, so additive_from takes `a + b` and the `<<` is left over in the same way.
        if (!is_shift(peek().kind)) return additive_from(left);
        const TokenKind op = advance().kind;
        return binary(op, left, unary());
    }

    // Either side may be a sum or a shift: `a < b + c` compares a with `b + c`, because shift_from
    // continues from the right operand as it did from the left.
    NodeId relational_from(NodeId left) {
        left = shift_from(left);
        if (failed() || !is_comparison(peek().kind)) return left;
        const TokenKind op = advance().kind;
        const NodeId right = unary();
        if (failed()) return kNoNode;
        left = binary(op, left, shift_from(right));
        // Caught here so that `a < b < c` gets a message of its own; expression would report the
        // leftover operator as a mixture.
        if (!failed() && is_comparison(peek().kind))
            return fail(peek().span, "comparisons cannot be chained without parentheses");
        return left;
    }

    NodeId relational() { return relational_from(unary()); }

    // WGSL gives the binary operators no precedence between the families
    // `&`, `|`, `^`, `&&`, `||` and the rest: a mixture must be
    // parenthesised, and is refused at the operator that mixes.
    NodeId expression() {
        // The token after the first operand chooses the path. `&`, `|` or `^` folds unary operands
        // for as long as the same operator repeats. Otherwise a relational expression is read, and
        // `&&` or `||` may join further ones, as in `a < b && c < d`.
        const NodeId first = unary();
        if (failed()) return kNoNode;
        TokenKind family = peek().kind;
        NodeId result = kNoNode;
        if (is_bitwise(family)) {
            result = first;
            while (!failed() && peek().kind == family) {
                advance();
                result = binary(family, result, unary());
            }
        } else {
            result = relational_from(first);
            if (failed()) return kNoNode;
            family = peek().kind;
            if (is_short_circuit(family)) {
                while (!failed() && peek().kind == family) {
                    advance();
                    result = binary(family, result, relational());
                }
            } else {
                // Without a chain the family is the operator at the top of the result, needed for
                // the message below; End stands for no operator.
                family = tree_.nodes[result].kind == NodeKind::Binary ? tree_.nodes[result].op : TokenKind::End;
            }
        }
        if (failed()) return kNoNode;
        // An operator still waiting here is one that the chosen path could not take. `a & b | c`
        // stops at `|` and reports mixing '&' and '|'; `a + b & c` stops at `&` and reports '+'
        // and '&'.
        if (is_binary_operator(peek().kind)) {
            if (family == TokenKind::End)
                return fail(peek().span, "unexpected '" + std::string(text(peek())) + "'");
            return fail(peek().span, "mixing '" + std::string(token_spelling(family)) + "' and '" +
                                         std::string(text(peek())) + "' needs parentheses");
        }
        return result;
    }

    // ---- Statements.

    // What may stand left of an assignment: a name, a member, an element,
    // or a dereference, possibly parenthesised.
    bool is_reference(NodeId id) const {
        // Follows the expression down to its root. `(*p).x[2]` goes from Index through
        // MemberAccess, Paren and Unary to the name p and is accepted, while `f().x` ends at a
        // Call and is refused.
        while (true) {
            const Node& node = tree_.nodes[id];
            switch (node.kind) {
            case NodeKind::Identifier:
                // A name with a template list denotes a type or a constructor, not a variable.
                return node.children.empty();
            case NodeKind::MemberAccess:
            case NodeKind::Paren:
                id = node.value;
                break;
            case NodeKind::Index:
                id = node.children[0];
                break;
            case NodeKind::Unary:
                if (node.op != TokenKind::Star && node.op != TokenKind::And) return false;
                id = node.value;
                break;
            default:
                return false;
            }
        }
    }

    // `let`, `var` or `const` with its initializer, without the `;`.
    NodeId variable_declaration() {
        // The caller has tested for one of the three keywords; a word that is neither `let` nor
        // `var` is taken as `const`.
        const std::uint32_t begin = peek().span.begin;
        const std::string_view keyword = text(advance());
        const NodeKind kind = keyword == "let" ? NodeKind::Let : keyword == "var" ? NodeKind::Var : NodeKind::Const;
        Node node = make(kind, begin);
        // In `var<storage, read_write>` the address space and the access mode become the children.
        // `let` and `const` take no such list.
        if (kind == NodeKind::Var && at(TokenKind::TemplateStart)) node.children = template_list();
        if (failed()) return kNoNode;
        const auto name = identifier("identifier");
        if (!name) return kNoNode;
        node.name = *name;
        if (accept(TokenKind::Colon)) node.type = type_specifier();
        if (failed()) return kNoNode;
        // `var x: i32;` may go without a value, so accept lets a missing `=` pass. For `let` and
        // `const` expect turns it into an error.
        if (kind == NodeKind::Var ? accept(TokenKind::Equal) : expect(TokenKind::Equal)) node.value = expression();
        if (failed()) return kNoNode;
        node.span.end = last_end_;
        return add(std::move(node));
    }

    // An assignment, `++`, `--`, `_ = e` or a call, without the `;`.
    NodeId simple_statement() {
        // The left side is read as a whole expression first, since only the token after it tells
        // an assignment from an increment or a call.
        const std::uint32_t begin = peek().span.begin;
        if (accept(TokenKind::Underscore)) {
            if (!expect(TokenKind::Equal)) return kNoNode;
            Node node = make(NodeKind::PhonyAssign, begin);
            node.value = expression();
            node.span.end = last_end_;
            return add(std::move(node));
        }
        const NodeId target = expression();
        if (failed()) return kNoNode;
        const TokenKind op = peek().kind;
        if (op == TokenKind::Equal || is_compound_assignment(op) || op == TokenKind::PlusPlus ||
            op == TokenKind::MinusMinus) {
            // Reported at the span of the target rather than of the operator: for `f() = 1` that
            // is `f()`.
            if (!is_reference(target)) return fail(span_of(target), "cannot assign to this expression");
            advance();
            if (op == TokenKind::PlusPlus || op == TokenKind::MinusMinus) {
                Node node = make(op == TokenKind::PlusPlus ? NodeKind::Increment : NodeKind::Decrement, begin);
                node.value = target;
                return add(std::move(node));
            }
            const NodeId value = expression();
            Node node = make(NodeKind::Assign, begin);
            // `=` and the compound forms share the Assign kind and are told apart by op.
            node.op = op;
            node.children = {target, value};
            return add(std::move(node));
        }
        // Among bare expressions only a call is a statement: `a + b;` is refused at its `;`.
        if (tree_.nodes[target].kind == NodeKind::Call) {
            Node node = make(NodeKind::CallStatement, begin);
            node.value = target;
            return add(std::move(node));
        }
        return fail_here("assignment, increment or call");
    }

    // `{ statements }`
    NodeId block(std::vector<NodeId> attrs = {}) {
        // The level is opened on the token where the brace should stand, before the statements
        // recurse. Attributes come from the caller, which has to read them before the brace.
        const NestingLevel level(*this, peek());
        if (!level.entered) return kNoNode;
        const std::uint32_t begin = peek().span.begin;
        if (!expect(TokenKind::LeftBrace)) return kNoNode;
        std::vector<NodeId> statements;
        while (!failed() && !at(TokenKind::RightBrace)) {
            // Without this test an unclosed block would be reported as a missing statement instead
            // of a missing `}`.
            if (at(TokenKind::End)) return fail_here("'}'");
            // An empty statement leaves no node behind.
            if (accept(TokenKind::Semicolon)) continue;
            statements.push_back(statement());
        }
        if (failed() || !expect(TokenKind::RightBrace)) return kNoNode;
        Node node = make(NodeKind::Block, begin);
        node.children = std::move(statements);
        node.attributes = std::move(attrs);
        return add(std::move(node));
    }

    // Wraps the call that reads the statement. The argument is evaluated first, so an error in it
    // is seen here and no `;` is asked for.
    NodeId with_semicolon(NodeId id) {
        if (failed() || !expect(TokenKind::Semicolon)) return kNoNode;
        return id;
    }

    // Attributes are read before the kind of statement is known. A block takes them itself; `if`,
    // `switch`, `loop`, `for` and `while` have them attached to the finished node at the end. The
    // test for attributes that are still left must stand after those branches and before the
    // others, which do not take any.
    NodeId statement() {
        const std::uint32_t begin = peek().span.begin;
        std::vector<NodeId> attrs = attributes();
        if (failed()) return kNoNode;
        NodeId id = kNoNode;
        if (at(TokenKind::LeftBrace)) {
            return block(std::move(attrs));
        } else if (at_keyword("if")) {
            id = if_statement(begin);
        } else if (at_keyword("switch")) {
            id = switch_statement(begin);
        } else if (at_keyword("loop")) {
            id = loop_statement(begin);
        } else if (at_keyword("for")) {
            id = for_statement(begin);
        } else if (at_keyword("while")) {
            advance();
            Node node = make(NodeKind::While, begin);
            node.value = expression();
            if (!failed()) node.children = {block()};
            node.span.end = last_end_;
            id = add(std::move(node));
        } else if (!attrs.empty()) {
            return fail_here("statement after attributes");
        } else if (at_keyword("return")) {
            advance();
            Node node = make(NodeKind::Return, begin);
            if (!at(TokenKind::Semicolon)) node.value = expression();
            node.span.end = last_end_;
            return with_semicolon(add(std::move(node)));
        } else if (at_keyword("break") || at_keyword("continue") || at_keyword("discard")) {
            const std::string_view word = text(advance());
            // continuing_block reads `break if` itself, so one that reaches this point stands in
            // the wrong place.
            if (word == "break" && at_keyword("if"))
                return fail(peek().span, "'break if' must be the last statement of a continuing block");
            const NodeKind kind = word == "break" ? NodeKind::Break
                                  : word == "continue" ? NodeKind::Continue : NodeKind::Discard;
            return with_semicolon(add(make(kind, begin)));
        } else if (at_keyword("const_assert")) {
            return with_semicolon(const_assert());
        } else if (at_keyword("let") || at_keyword("var") || at_keyword("const")) {
            return with_semicolon(variable_declaration());
        } else if (at(TokenKind::Identifier) || at(TokenKind::Underscore) || at(TokenKind::Star) ||
                   at(TokenKind::And) || at(TokenKind::LeftParen)) {
            return with_semicolon(simple_statement());
        } else {
            return fail_here("statement");
        }
        // if_statement returns the outermost `if`, so the attributes of a chain land on its first
        // arm. An error leaves kNoNode, which must not be used as an index.
        if (id != kNoNode) tree_.nodes[id].attributes = std::move(attrs);
        return id;
    }

    // In `const_assert(x > 0);` the parentheses belong to the expression, so the form without them
    // is read as well.
    NodeId const_assert() {
        const std::uint32_t begin = advance().span.begin;
        Node node = make(NodeKind::ConstAssert, begin);
        node.value = expression();
        node.span.end = last_end_;
        return add(std::move(node));
    }

    // `if c {…} else if d {…} else {…}`: the chain is read in a loop and
    // built from its end.
    NodeId if_statement(std::uint32_t begin) {
        // Because of the loop an `else if` arm opens no further level, though the tree still gets
        // one deeper per arm and add limits that. An If has its body as child 0 and, where there
        // is more, the next If or the last block as child 1. With arms a and b and a final `else`,
        // b is added first with the else block, then a with b as its second child.
        struct Arm {
            std::uint32_t begin;
            NodeId condition;
            NodeId body;
        };
        std::vector<Arm> arms;
        NodeId otherwise = kNoNode;
        std::uint32_t arm_begin = begin;
        while (!failed()) {
            advance();  // `if`
            const NodeId condition = expression();
            if (failed()) return kNoNode;
            std::vector<NodeId> attrs = attributes();
            arms.push_back({arm_begin, condition, block(std::move(attrs))});
            if (failed() || !at_keyword("else")) break;
            advance();  // `else`
            // A later arm starts at its own `if` and not at the `else`. The first one starts where
            // the statement does, attributes included.
            arm_begin = peek().span.begin;
            if (!at_keyword("if")) {
                otherwise = block(attributes());
                break;
            }
        }
        if (failed()) return kNoNode;
        NodeId next = otherwise;
        for (auto it = arms.rbegin(); it != arms.rend() && !failed(); ++it) {
            // last_end_ now stands at the end of the whole chain, so the span of an arm also
            // covers the arms after it, which are its descendants.
            Node node = make(NodeKind::If, it->begin);
            node.value = it->condition;
            node.children = {it->body};
            if (next != kNoNode) node.children.push_back(next);
            next = add(std::move(node));
        }
        return next;
    }

    // Each clause holds its selectors first and its body block last: `case 1, 2: { }` has three
    // children. A clause written as a bare `default` gets a Default node as its selector, so both
    // forms have the same shape.
    NodeId switch_statement(std::uint32_t begin) {
        advance();
        Node node = make(NodeKind::Switch, begin);
        node.value = expression();
        if (failed()) return kNoNode;
        std::vector<NodeId> body_attrs = attributes();
        const NestingLevel level(*this, peek());
        if (!level.entered || !expect(TokenKind::LeftBrace)) return kNoNode;
        while (!failed() && !at(TokenKind::RightBrace)) {
            const std::uint32_t clause_begin = peek().span.begin;
            Node clause = make(NodeKind::SwitchClause, clause_begin);
            if (accept_keyword("case")) {
                while (!failed()) {
                    const std::uint32_t selector_begin = peek().span.begin;
                    if (accept_keyword("default")) {
                        clause.children.push_back(add(make(NodeKind::Default, selector_begin)));
                    } else {
                        clause.children.push_back(expression());
                    }
                    if (failed() || !accept(TokenKind::Comma)) break;
                    // Allows a comma after the last selector, as in `case 1, 2,: { }`: a token
                    // that may follow the selectors ends the list.
                    if (at(TokenKind::Colon) || at(TokenKind::LeftBrace) || at(TokenKind::At)) break;
                }
            } else if (accept_keyword("default")) {
                clause.children.push_back(add(make(NodeKind::Default, clause_begin)));
            } else {
                return fail_here("'case' or 'default'");
            }
            if (failed()) return kNoNode;
            // The colon is optional, so the result is not looked at.
            accept(TokenKind::Colon);
            clause.children.push_back(block(attributes()));
            clause.span.end = last_end_;
            node.children.push_back(add(std::move(clause)));
        }
        if (failed() || !expect(TokenKind::RightBrace)) return kNoNode;
        node.span.end = last_end_;
        (void)body_attrs;
        return add(std::move(node));
    }

    // `loop { statements [continuing { statements [break if c;] }] }`
    NodeId loop_statement(std::uint32_t begin) {
        // Reads the body by hand rather than through block, because a `continuing` block may stand
        // in it and has to be its last part. The Loop node gets the body as child 0 and the
        // Continuing node, if there is one, as child 1.
        advance();
        std::vector<NodeId> body_attrs = attributes();
        const NestingLevel level(*this, peek());
        if (failed() || !level.entered) return kNoNode;
        const std::uint32_t body_begin = peek().span.begin;
        if (!expect(TokenKind::LeftBrace)) return kNoNode;
        Node body = make(NodeKind::Block, body_begin);
        body.attributes = std::move(body_attrs);
        NodeId continuing = kNoNode;
        while (!failed() && !at(TokenKind::RightBrace)) {
            if (at(TokenKind::End)) return fail_here("'}'");
            if (accept(TokenKind::Semicolon)) continue;
            if (at_keyword("continuing")) {
                // The Continuing node is a sibling of the body, so the span of the body stops at
                // the last token before the keyword.
                body.span.end = last_end_;
                continuing = continuing_block();
                if (!failed() && !at(TokenKind::RightBrace)) return fail_here("'}' after the continuing block");
                break;
            }
            body.children.push_back(statement());
        }
        if (failed()) return kNoNode;
        // The closing `}` is not consumed yet, so its end comes from peek and not from last_end_.
        if (continuing == kNoNode) body.span.end = peek().span.end;
        if (!expect(TokenKind::RightBrace)) return kNoNode;
        Node node = make(NodeKind::Loop, begin);
        node.children = {add(std::move(body))};
        if (continuing != kNoNode) node.children.push_back(continuing);
        return add(std::move(node));
    }

    // `break if c;` is not stored as a statement. Its condition becomes the value of the
    // Continuing node, while the other statements go into the Block that is its child. The value
    // stays unset when no `break if` is written.
    NodeId continuing_block() {
        const std::uint32_t begin = advance().span.begin;
        std::vector<NodeId> attrs = attributes();
        const NestingLevel level(*this, peek());
        if (failed() || !level.entered) return kNoNode;
        const std::uint32_t body_begin = peek().span.begin;
        if (!expect(TokenKind::LeftBrace)) return kNoNode;
        Node body = make(NodeKind::Block, body_begin);
        body.attributes = std::move(attrs);
        Node node = make(NodeKind::Continuing, begin);
        while (!failed() && !at(TokenKind::RightBrace)) {
            if (at(TokenKind::End)) return fail_here("'}'");
            if (accept(TokenKind::Semicolon)) continue;
            // Two tokens are needed to tell it from a plain `break`, which is left to statement.
            if (at_keyword("break") && at_keyword("if", 1)) {
                advance();
                advance();
                node.value = expression();
                if (failed() || !expect(TokenKind::Semicolon)) return kNoNode;
                if (!at(TokenKind::RightBrace)) return fail_here("'}' after 'break if'");
                break;
            }
            body.children.push_back(statement());
        }
        if (failed() || !expect(TokenKind::RightBrace)) return kNoNode;
        body.span.end = last_end_;
        node.children = {add(std::move(body))};
        node.span.end = last_end_;
        return add(std::move(node));
    }

    NodeId for_statement(std::uint32_t begin) {
        advance();
        // This level lasts to the end of the function, so the block of the body opens a second one
        // inside it.
        const NestingLevel level(*this, peek());
        if (!level.entered || !expect(TokenKind::LeftParen)) return kNoNode;
        Node node = make(NodeKind::For, begin);
        NodeId init = kNoNode, condition = kNoNode, update = kNoNode;
        // The three parts are read without their `;`, which is checked here, because the update
        // ends at `)` instead.
        if (!at(TokenKind::Semicolon)) {
            init = (at_keyword("let") || at_keyword("var") || at_keyword("const")) ? variable_declaration()
                                                                                   : simple_statement();
        }
        if (failed() || !expect(TokenKind::Semicolon)) return kNoNode;
        if (!at(TokenKind::Semicolon)) condition = expression();
        if (failed() || !expect(TokenKind::Semicolon)) return kNoNode;
        if (!at(TokenKind::RightParen)) update = simple_statement();
        if (failed() || !expect(TokenKind::RightParen)) return kNoNode;
        const NodeId body = block(attributes());
        // Four fixed places: a part that is not written is stored as kNoNode. `for (;;) { }` has
        // three such places before its body, so whoever walks the children has to test for it.
        node.children = {init, condition, update, body};
        node.span.end = last_end_;
        return add(std::move(node));
    }

    // ---- Module scope.

    std::vector<NodeId> name_list() {
        // Stops after a comma that is followed by `;`, which allows `enable f16,;`. At least one
        // name is required, since an empty list fails in identifier.
        std::vector<NodeId> names;
        while (!failed()) {
            const std::uint32_t begin = peek().span.begin;
            const auto name = identifier("name");
            if (!name) break;
            Node node = make(NodeKind::Identifier, begin);
            node.name = *name;
            names.push_back(add(std::move(node)));
            if (!accept(TokenKind::Comma) || at(TokenKind::Semicolon)) break;
        }
        return names;
    }

    // `enable` and `requires` take bare names. The pair of a `diagnostic` is read as expressions,
    // so a rule written `a.b` arrives as a MemberAccess node.
    NodeId directive(std::uint32_t begin) {
        const std::string_view word = text(advance());
        Node node = make(word == "enable" ? NodeKind::Enable : word == "requires" ? NodeKind::Requires
                                                                                  : NodeKind::Diagnostic, begin);
        if (node.kind == NodeKind::Diagnostic) {
            node.children = argument_list();
            if (!failed() && node.children.size() != 2)
                return fail(node.span, "a diagnostic directive takes a severity and a rule name");
        } else {
            node.children = name_list();
        }
        if (failed() || !expect(TokenKind::Semicolon)) return kNoNode;
        node.span.end = last_end_;
        return add(std::move(node));
    }

    // Commas separate the members and one may follow the last; after a member without a comma the
    // `}` has to come. The `;` after the brace is optional, unlike after an alias or a variable.
    NodeId struct_declaration(std::uint32_t begin) {
        advance();
        Node node = make(NodeKind::Struct, begin);
        const auto name = identifier("struct name");
        if (!name) return kNoNode;
        node.name = *name;
        const NestingLevel level(*this, peek());
        if (!level.entered || !expect(TokenKind::LeftBrace)) return kNoNode;
        while (!failed() && !at(TokenKind::RightBrace)) {
            const std::uint32_t member_begin = peek().span.begin;
            std::vector<NodeId> attrs = attributes();
            const auto member_name = identifier("member name");
            if (!member_name || !expect(TokenKind::Colon)) return kNoNode;
            Node member = make(NodeKind::StructMember, member_begin);
            member.name = *member_name;
            member.attributes = std::move(attrs);
            member.type = type_specifier();
            member.span.end = last_end_;
            node.children.push_back(add(std::move(member)));
            if (failed() || !accept(TokenKind::Comma)) break;
        }
        if (failed() || !expect(TokenKind::RightBrace)) return kNoNode;
        // Tested after the closing brace, once it is certain that `struct S { }` is complete and
        // simply has no members.
        if (node.children.empty()) return fail(node.span, "a struct needs at least one member");
        accept(TokenKind::Semicolon);
        node.span.end = last_end_;
        return add(std::move(node));
    }

    // Parameters become the children, the result type goes into type and the body into value.
    // Attributes after `->` belong to the result and are kept apart from the function's own. begin
    // comes from the caller, so the span covers the attributes read there.
    NodeId function_declaration(std::uint32_t begin, std::vector<NodeId> attrs) {
        advance();
        Node node = make(NodeKind::Function, begin);
        node.attributes = std::move(attrs);
        const auto name = identifier("function name");
        if (!name) return kNoNode;
        node.name = *name;
        {
            // The inner scope gives back the level of the parameter list before the body opens its
            // own; otherwise the body would start one level deeper.
            const NestingLevel level(*this, peek());
            if (!level.entered || !expect(TokenKind::LeftParen)) return kNoNode;
            while (!failed() && !at(TokenKind::RightParen)) {
                const std::uint32_t parameter_begin = peek().span.begin;
                std::vector<NodeId> parameter_attrs = attributes();
                const auto parameter_name = identifier("parameter name");
                if (!parameter_name || !expect(TokenKind::Colon)) return kNoNode;
                Node parameter = make(NodeKind::Parameter, parameter_begin);
                parameter.name = *parameter_name;
                parameter.attributes = std::move(parameter_attrs);
                parameter.type = type_specifier();
                parameter.span.end = last_end_;
                node.children.push_back(add(std::move(parameter)));
                if (failed() || !accept(TokenKind::Comma)) break;
            }
            if (failed() || !expect(TokenKind::RightParen)) return kNoNode;
        }
        if (accept(TokenKind::Arrow)) {
            node.result_attributes = attributes();
            if (!failed()) node.type = type_specifier();
        }
        if (failed()) return kNoNode;
        node.value = block(attributes());
        node.span.end = last_end_;
        return add(std::move(node));
    }

    // Functions and structures return directly because they need no `;`; the kinds that go on
    // share the check at the end. Functions, `var`, `const` and `override` accept attributes. The
    // test for leftover attributes stands after them and ahead of the other kinds, so moving a
    // branch across it changes what that kind accepts.
    NodeId global_declaration() {
        const std::uint32_t begin = peek().span.begin;
        std::vector<NodeId> attrs = attributes();
        if (failed()) return kNoNode;
        if (at_keyword("fn")) return function_declaration(begin, std::move(attrs));
        NodeId id = kNoNode;
        if (at_keyword("var") || at_keyword("const")) {
            id = variable_declaration();
        } else if (at_keyword("override")) {
            advance();
            Node node = make(NodeKind::Override, begin);
            const auto name = identifier("identifier");
            if (!name) return kNoNode;
            node.name = *name;
            if (accept(TokenKind::Colon)) node.type = type_specifier();
            if (!failed() && accept(TokenKind::Equal)) node.value = expression();
            node.span.end = last_end_;
            id = add(std::move(node));
        } else if (!attrs.empty()) {
            return fail_here("declaration after attributes");
        } else if (at_keyword("struct")) {
            return struct_declaration(begin);
        } else if (at_keyword("alias")) {
            advance();
            Node node = make(NodeKind::Alias, begin);
            const auto name = identifier("alias name");
            if (!name || !expect(TokenKind::Equal)) return kNoNode;
            node.name = *name;
            node.type = type_specifier();
            node.span.end = last_end_;
            id = add(std::move(node));
        } else if (at_keyword("const_assert")) {
            id = const_assert();
        } else if (at_keyword("enable") || at_keyword("requires") || at_keyword("diagnostic")) {
            // parse_module takes directives itself while they are still allowed, so reaching this
            // branch usually means that one came after a declaration.
            return fail(peek().span, "directives must come before every declaration");
        } else {
            return fail_here("declaration");
        }
        if (failed() || !expect(TokenKind::Semicolon)) return kNoNode;
        // variable_declaration starts its span at the keyword, so the start is moved back to cover
        // the attributes read before it.
        if (id != kNoNode && !attrs.empty()) {
            tree_.nodes[id].attributes = std::move(attrs);
            tree_.nodes[id].span.begin = begin;
        }
        return id;
    }

    void parse_module() {
        bool directives_allowed = true;
        while (!failed() && !at(TokenKind::End)) {
            // Skipped before directives_allowed is cleared, so a stray `;` between directives does
            // not end the part where they may stand.
            if (accept(TokenKind::Semicolon)) continue;
            const std::uint32_t begin = peek().span.begin;
            // `diagnostic` is taken as a directive only with `(` after it, which is what the extra
            // look ahead is for.
            if (directives_allowed && (at_keyword("enable") || at_keyword("requires") ||
                                       (at_keyword("diagnostic") && peek(1).kind == TokenKind::LeftParen))) {
                tree_.declarations.push_back(directive(begin));
                continue;
            }
            directives_allowed = false;
            // A closing bracket at module scope usually has no partner; naming it says more than a
            // missing declaration would.
            if (at(TokenKind::RightBrace) || at(TokenKind::RightParen) || at(TokenKind::RightBracket)) {
                fail(peek().span, "unexpected " + found());
                break;
            }
            const NodeId id = global_declaration();
            if (id != kNoNode) tree_.declarations.push_back(id);
        }
    }

    // Not changed after construction, so the references that peek and advance return stay valid
    // while parsing goes on.
    std::vector<Token> tokens_;
    std::size_t at_ = 0;
    // End offset of the last token consumed, 0 before the first one.
    std::uint32_t last_end_ = 0;
    // Levels open at this moment, raised by enter and lowered by leave.
    std::size_t nesting_ = 0;
    // Empty while the parse succeeds; once set it is not replaced, and run moves it out.
    std::optional<ParseError> error_;
    SyntaxTree tree_;
};

}  // namespace

// The tree keeps views into source, so the text has to stay alive for as long as the tree is used.
// An error from the lexer is returned before any parsing starts, so parse errors are seen only for
// text that splits into tokens.
Result<SyntaxTree, ParseError> parse(std::string_view source) {
    auto tokens = lex(source);
    if (!tokens) return unexpected(std::move(tokens).error());
    return WgslParser(source, std::move(*tokens)).run();
}

}  // namespace qv::shader_check::wgsl
