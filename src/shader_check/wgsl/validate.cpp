/*
 * Checks a lowered module and returns either the first error found or each function's expression
 * types together with the entry points. validate_module drives it: handles and types of the
 * module's arena first, then each function's statements, indices and control flow, then the call
 * graph, then the entry points. The order matters, since later checks index tables by handles that
 * earlier ones have proved to be in range. The module constants are folded once and shared by the
 * function checks, and the call lists these gather feed the last two steps. Blocks and calls are
 * walked with explicit stacks, not by recursion.
 */
#include "shader_check/wgsl/validate.hpp"

#include <array>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "shader_check/wgsl/const_fold.hpp"

namespace qv::shader_check::wgsl {
namespace {

ParseError validate_error(Span span, std::string message) { return ParseError{std::move(message), span}; }

// Every expression an expression reads: the handle fields a kind leaves at
// their default are no use.
template <typename Visit>
void for_each_operand(const Expression& e, Visit&& visit) {
    // A handle field added to Expression has to be listed here as well: the ordering check in
    // ArenaCheck and the availability check of an Emit see an expression's operands only through
    // this visit.
    for (const ExpressionHandle h : {e.base, e.index_expression, e.operand, e.image, e.sampler, e.coordinate,
                                     e.array_index, e.offset, e.level, e.gradient_x, e.gradient_y, e.depth_ref,
                                     e.sample, e.condition, e.accept, e.reject})
        if (h != kNoExpression) visit(h);
    for (const ExpressionHandle h : e.operands) visit(h);
}

// Every expression a statement reads where it stands (its result expression
// is defined, not read). A loop's break-if is read at the end of its
// continuing block, after the statements that evaluate it.
template <typename Visit>
void for_each_statement_use(const Statement& s, Visit&& visit) {
    // statement() runs this visit before the check for the statement's kind, so store, call and
    // return_value can use the handles that are set as indices into expression_types. A new field
    // that holds a read has to be added here.
    for (const ExpressionHandle h : {s.condition, s.selector, s.value, s.pointer, s.image, s.coordinate,
                                     s.array_index, s.compare})
        if (h != kNoExpression) visit(h);
    for (const ExpressionHandle h : s.arguments) visit(h);
}

// Expressions that are values without an evaluation point: constants,
// handles of arguments and variables.
bool validate_needs_no_emit(ExpressionKind kind) {
    // FunctionCheck::run marks these as available from the start. The other kinds become available
    // by an Emit or by the statement that yields them.
    switch (kind) {
        case ExpressionKind::Literal:
        case ExpressionKind::NamedConstant:
        case ExpressionKind::ZeroValue:
        case ExpressionKind::FunctionArgument:
        case ExpressionKind::GlobalVariable:
        case ExpressionKind::LocalVariable: return true;
        default: return false;
    }
}

// Expressions whose value a statement defines.
bool validate_is_statement_result(ExpressionKind kind) {
    // An Emit refuses these kinds and define() accepts no others, so the value of a call or an
    // atomic becomes available at its own statement and nowhere else.
    return kind == ExpressionKind::CallResult || kind == ExpressionKind::AtomicResult ||
           kind == ExpressionKind::WorkgroupUniformLoadResult || kind == ExpressionKind::RayQueryProceedResult;
}

std::string validate_handle(ExpressionHandle h) { return "[" + std::to_string(h) + "]"; }

// Deepest chain of indices into a constant composite that is read as a
// constant; a longer one is evaluated at run time.
inline constexpr std::size_t kMaxConstantPartDepth = 64;

// The handle of the scalar that `h`, a chain of indices and member
// selections (`v.y`, `m[1][0]`, `a[2]`, `v.yx.x`), reads out of a composite
// written in place or copied from a function `const`: a compose, a splat or
// a zero value, or a swizzle of one. `index_of` gives a constant index's value; `named` marks the
// values a `let` names, which are run-time values. Zero values give
// `zero` instead of a handle.
struct ConstantPart {
    // Holds a handle only while `zero` is false; a part of a zero value has no expression of its
    // own to point at.
    ExpressionHandle scalar = kNoExpression;
    bool zero = false;
};

// Works in two passes. The first goes from `h` down through the index expressions and collects
// their indices; the second starts at the composite this ends on and applies the indices from the
// innermost outwards. For `m[1][0]` the path is filled as 0, 1 and read backwards: column 1 first,
// then lane 0 of that column. Whatever it cannot follow gives none, which the caller treats as a
// run-time value.
template <typename IndexOf>
std::optional<ConstantPart> constant_part(const Module& module, const ExpressionArena& arena,
                                          const std::vector<TypeHandle>& types, const std::vector<bool>& named,
                                          ExpressionHandle h, IndexOf&& index_of) {
    std::vector<std::uint64_t> path;  // the outermost index last
    ExpressionHandle at = h;
    while (arena[at].kind == ExpressionKind::AccessIndex || arena[at].kind == ExpressionKind::Access) {
        const Expression& e = arena[at];
        // A base lies at a lower handle than its reader, so the walk goes strictly down and ends.
        // An equal or higher base gives no result, instead of an endless loop or a read past the
        // arena.
        if (path.size() >= kMaxConstantPartDepth || e.base >= at) return std::nullopt;
        if (e.kind == ExpressionKind::AccessIndex) {
            path.push_back(e.index);
        } else {
            const auto index = index_of(e.index_expression, at);
            if (!index) return std::nullopt;
            path.push_back(*index);
        }
        at = e.base;
    }
    // Looks up the resolved type of an expression; null means its handle or its type is out of
    // range, and the walk below then gives up.
    const auto type_at = [&](ExpressionHandle x) -> const Type* {
        if (x >= types.size() || types[x] >= module.types.size()) return nullptr;
        return &module.types[types[x]];
    };
    for (auto step = path.rbegin(); step != path.rend(); ++step) {
        // `k` is the index still to be resolved in the current step. Passing through a swizzle or
        // a nested vector may rewrite it without using the step up; `taken` is set once the step
        // has reached the part it selects.
        std::uint64_t k = *step;
        // A vector's lanes may come from vectors inside its compose.
        for (bool taken = false; !taken;) {
            // A composite bound by a `let` is a run-time value even if its lanes are literals, so
            // the walk stops at it.
            if (named[at]) return std::nullopt;
            const ExpressionHandle reader = at;
            const Expression& e = arena[at];
            const Type* t = type_at(at);
            if (!t) return std::nullopt;
            // Each part of a zero value is zero, so the remaining indices need not be followed.
            if (e.kind == ExpressionKind::ZeroValue) return ConstantPart{kNoExpression, true};
            if (e.kind == ExpressionKind::Swizzle) {
                if (k >= e.lanes || k >= e.pattern.size()) return std::nullopt;
                // For `v.yx.x` the index 0 becomes pattern[0], which is lane 1 of `v`; the same
                // step goes on there with `k` = 1.
                k = e.pattern[k];
                at = e.base;
            } else if (e.kind == ExpressionKind::Splat) {
                // The lanes of a splat are all the one operand, so after the bounds test `k` is
                // spent.
                if (t->kind != TypeKind::Vector || k >= t->lanes) return std::nullopt;
                at = e.operand;
                taken = true;
            } else if (e.kind == ExpressionKind::Compose && t->kind == TypeKind::Vector) {
                // Operands fill the vector's lanes from left to right, a vector operand taking as
                // many as it has. For lane 2 of `vec3(vec2(a, b), c)` the first operand covers 2
                // lanes, `k` drops to 0 and `c` is chosen; for lane 1 the walk enters `vec2(a, b)`
                // with `k` still 1.
                bool found = false;
                for (const ExpressionHandle o : e.operands) {
                    const Type* ot = type_at(o);
                    if (!ot) return std::nullopt;
                    const std::uint64_t lanes = ot->kind == TypeKind::Vector ? ot->lanes : 1;
                    if (k < lanes) {
                        at = o;
                        taken = ot->kind != TypeKind::Vector;
                        found = true;
                        break;
                    }
                    k -= lanes;
                }
                if (!found) return std::nullopt;
            } else if (e.kind == ExpressionKind::Compose) {
                // Outside vectors each operand is one whole part, so `k` picks it directly: index
                // 2 of `array(1, 2, 3)` is the operand 3.
                if (k >= e.operands.size()) return std::nullopt;
                at = e.operands[k];
                taken = true;
            } else {
                return std::nullopt;
            }
            if (at >= reader) return std::nullopt;  // operands come first; this also ends the walk
        }
    }
    if (path.empty()) return std::nullopt;
    return ConstantPart{at, false};
}

// The value of every expression of an arena that is a constant scalar: a
// literal, a named constant (not an override), an operator, a math
// built-in, a select or a value conversion on constant scalars, and a
// scalar part of a constant composite, each at the type its expression
// resolves to. `constants` holds the module constants' values by the handle of their
// initialiser (none while the module's own arena is read). One pass in
// handle order suffices, as operands come before the expressions reading
// them; what WGSL makes an error (an overflow, a division by zero) stays
// unknown here, the lowering refuses it. A named value (`let a = 2;`) is a
// constant where it is read itself, but no operand of a constant operation:
// `a + 5` is evaluated at run time. A function `const` is no named value
// here: each of its uses reads a copy of its value.
std::vector<std::optional<Literal>> constant_scalars(const Module& module, const ExpressionArena& arena,
                                                     const std::vector<TypeHandle>& types,
                                                     const std::vector<std::optional<Literal>>* constants,
                                                     const std::vector<std::pair<ExpressionHandle, std::string>>& names) {
    // Sized once and never grown, which lets `operand` hand out references into it.
    std::vector<std::optional<Literal>> values(arena.size());
    std::vector<bool> named(arena.size(), false);
    for (const auto& [h, name] : names)
        if (h < named.size()) named[h] = true;
    // Reads an operand's value for the cases below. `o < h` keeps to values this pass has already
    // worked out, and a named operand counts as unknown: with `let a = 2;`, `a` itself has a value
    // but `a + 5` gets none.
    const auto operand = [&](ExpressionHandle o, ExpressionHandle h) -> const std::optional<Literal>& {
        static const std::optional<Literal> kUnknown;
        return o < h && !named[o] ? values[o] : kUnknown;
    };
    // Brings a folded value to the scalar type resolved for its expression, so that an abstract
    // literal resolved to u32 is stored as a u32 and the operators reading it see an operand of
    // that kind. Vectors and other non-scalars get no value.
    const auto at_type = [&](std::optional<Literal> v, ExpressionHandle h) -> std::optional<Literal> {
        if (!v || h >= types.size() || types[h] >= module.types.size()) return std::nullopt;
        const Type& t = module.types[types[h]];
        if (t.kind != TypeKind::Scalar) return std::nullopt;
        return convert_literal(*v, t.scalar);
    };
    for (ExpressionHandle h = 0; h < arena.size(); ++h) {
        const Expression& e = arena[h];
        std::optional<Literal> v;
        switch (e.kind) {
            case ExpressionKind::Literal: v = e.literal; break;
            case ExpressionKind::NamedConstant: {
                // An override's value can be set when the pipeline is created, so it stays unknown
                // here even if it has an initialiser.
                if (e.index >= module.constants.size() || module.constants[e.index].is_override) break;
                const ExpressionHandle init = module.constants[e.index].init;
                // For a function's arena the initialiser's handle belongs to the module's arena
                // and is looked up in the finished values of that one. When the module's arena
                // itself is read, the handle points into `values`, where just the entries before
                // `h` are filled in.
                if (constants) {
                    if (init < constants->size()) v = (*constants)[init];
                } else if (init < h) {
                    v = values[init];
                }
                break;
            }
            case ExpressionKind::Unary:
                if (const auto& o = operand(e.operand, h)) v = fold_unary(e.unary, *o);
                break;
            case ExpressionKind::Binary:
                if (e.operands.size() == 2)
                    if (const auto& l = operand(e.operands[0], h))
                        if (const auto& r = operand(e.operands[1], h)) v = fold_binary(e.binary, *l, *r);
                break;
            case ExpressionKind::Math: {
                // Stops at the first unknown argument; the size comparison below then fails, so
                // the built-in is folded with all its arguments or not at all.
                std::vector<Literal> args;
                for (const ExpressionHandle o : e.operands) {
                    const std::optional<Literal>& arg = operand(o, h);
                    if (!arg) break;
                    args.push_back(*arg);
                }
                if (!args.empty() && args.size() == e.operands.size()) v = fold_math(e.math, args);
                break;
            }
            case ExpressionKind::Select:
                // Both arms have to be known although one is chosen: `select(f, 2, true)` with a
                // run-time `f` stays a run-time value.
                if (const auto& condition = operand(e.condition, h))
                    if (operand(e.accept, h) && operand(e.reject, h))
                        v = condition->bits != 0 ? operand(e.accept, h) : operand(e.reject, h);
                break;
            case ExpressionKind::AccessIndex:
            case ExpressionKind::Access: {
                // Turns an index operand into an unsigned position for constant_part, with
                // `reader` as the limit for its handle. Negative indices and values that are no
                // integer give none.
                const auto index_of = [&](ExpressionHandle o, ExpressionHandle reader) -> std::optional<std::uint64_t> {
                    const std::optional<Literal>& index = operand(o, reader);
                    if (!index) return std::nullopt;
                    if (index->scalar.kind == ScalarKind::Uint) return index->bits & 0xFFFFFFFFu;
                    const auto signed_index = static_cast<std::int64_t>(index->bits);
                    if (index->scalar.kind == ScalarKind::Sint) {
                        // An i32 is judged in its own width: stored bits 0xFFFFFFFF are -1 here,
                        // not 4294967295.
                        const auto lane = static_cast<std::int32_t>(static_cast<std::uint32_t>(index->bits));
                        if (lane < 0) return std::nullopt;
                        return static_cast<std::uint64_t>(lane);
                    }
                    if (index->scalar.kind != ScalarKind::AbstractInt || signed_index < 0) return std::nullopt;
                    return static_cast<std::uint64_t>(signed_index);
                };
                if (const auto part = constant_part(module, arena, types, named, h, index_of)) {
                    // A zero part is given the type this access resolves to; when that is a
                    // composite, as for a column of a zero matrix, no scalar is stored.
                    if (part->zero) {
                        if (h < types.size() && types[h] < module.types.size() &&
                            module.types[types[h]].kind == TypeKind::Scalar)
                            v = Literal{module.types[types[h]].scalar, 0};
                    } else {
                        // Read through `operand`, so a part that is itself named by a `let` is
                        // refused here too. If the path stops at a composite, that one has no
                        // value and neither does this access.
                        v = operand(part->scalar, h);
                    }
                }
                break;
            }
            case ExpressionKind::Conversion:
                // A bitcast is left unknown even on a constant operand; just value conversions to
                // a scalar are folded.
                if (const auto& o = operand(e.operand, h);
                    o && !e.bitcast && h < types.size() && types[h] < module.types.size() &&
                    module.types[types[h]].kind == TypeKind::Scalar)
                    v = fold_conversion(*o, module.types[types[h]].scalar);
                break;
            default: break;
        }
        values[h] = at_type(v, h);
    }
    return values;
}

class ArenaCheck {
public:
    ArenaCheck(const Module& module, const ExpressionArena& arena, const std::vector<TypeHandle>& types,
               const Function* function)
        : module_(module), arena_(arena), types_(types), function_(function) {}

    // Handles in range, operands before the expressions that read them, one
    // resolved type each.
    Result<void, ParseError> run() const {
        // The types are a parallel array indexed by expression handle, and the checks after this
        // index it without a test, so the lengths have to agree first.
        if (types_.size() != arena_.size())
            return unexpected(validate_error(Span{}, "an expression arena has " + std::to_string(arena_.size()) +
                                                         " expressions but " + std::to_string(types_.size()) +
                                                         " types"));
        for (ExpressionHandle h = 0; h < arena_.size(); ++h) {
            const Expression& e = arena_[h];
            const Span span = arena_.span(h);
            if (types_[h] >= module_.types.size())
                return unexpected(validate_error(span, "expression " + validate_handle(h) + " has no resolved type"));
            // This is the type the expression itself names, apart from the resolved type tested
            // above; kNoType means it names none and is allowed.
            if (e.type != kNoType && e.type >= module_.types.size())
                return unexpected(validate_error(span, "expression " + validate_handle(h) + " names no type"));
            std::optional<ExpressionHandle> late;
            for_each_operand(e, [&](ExpressionHandle operand) {
                // `>=` also catches an expression that reads itself and an operand past the end of
                // the arena. The single forward pass of constant_scalars rests on this order.
                if (operand >= h && !late) late = operand;
            });
            if (late)
                return unexpected(validate_error(span, "expression " + validate_handle(h) + " reads " +
                                                           validate_handle(*late) + ", which does not come before it"));
            QV_TRY(index_in_range(e, h, span));
        }
        return {};
    }

private:
    // Each of these kinds keeps an index into a table of the module or the function. For the
    // module's own arena `function_` is null and the bound is 0, so a function argument or a local
    // variable there is refused whatever its index. Later code can therefore use the index of an
    // argument without testing it.
    Result<void, ParseError> index_in_range(const Expression& e, ExpressionHandle h, Span span) const {
        std::size_t bound = 0;
        switch (e.kind) {
            case ExpressionKind::NamedConstant: bound = module_.constants.size(); break;
            case ExpressionKind::GlobalVariable: bound = module_.globals.size(); break;
            case ExpressionKind::FunctionArgument: bound = function_ ? function_->arguments.size() : 0; break;
            case ExpressionKind::LocalVariable: bound = function_ ? function_->locals.size() : 0; break;
            default: return {};
        }
        if (e.index >= bound)
            return unexpected(validate_error(span, "expression " + validate_handle(h) + " names a missing " +
                                                       std::string(expression_kind_name(e.kind))));
        return {};
    }

    const Module& module_;
    const ExpressionArena& arena_;
    const std::vector<TypeHandle>& types_;
    const Function* function_;
};

// Follows a function's statements and tracks in `available_` which expressions have a value so
// far. run() has to come first: it fills calls(), and it proves the expression handles and the
// tree of blocks that indices() and control_flow() then rely on.
class FunctionCheck {
public:
    // `constants`: the module constants' values by initialiser handle.
    FunctionCheck(const Module& module, const Function& function, const std::vector<std::optional<Literal>>& constants)
        : module_(module), fn_(function), constants_(constants) {}

    Result<void, ParseError> run() {
        // Comes first, since the code below indexes expressions and types by handles that this
        // call proves to be in range.
        QV_TRY(ArenaCheck(module_, fn_.expressions, fn_.expression_types, &fn_).run());
        for (const FunctionArgument& a : fn_.arguments)
            if (a.type >= module_.types.size()) return unexpected(validate_error(fn_.span, "an argument names no type"));
        if (fn_.result && fn_.result->type >= module_.types.size())
            return unexpected(validate_error(fn_.span, "the result names no type"));
        for (const LocalVariable& l : fn_.locals) {
            if (l.type >= module_.types.size()) return unexpected(validate_error(fn_.span, "a local names no type"));
            if (l.init != kNoExpression && l.init >= fn_.expressions.size())
                return unexpected(validate_error(fn_.span, "a local's initialiser is out of range"));
        }
        if (fn_.blocks.empty()) return unexpected(validate_error(fn_.span, fn_.name + " has no body"));
        // Constants and the handles of arguments and variables can be read anywhere; the remaining
        // entries turn true as the walk meets their Emit or statement.
        available_.assign(fn_.expressions.size(), false);
        for (ExpressionHandle h = 0; h < fn_.expressions.size(); ++h)
            available_[h] = validate_needs_no_emit(fn_.expressions[h].kind);
        // Blocks in source order with an explicit stack; each block once.
        std::vector<bool> visited(fn_.blocks.size(), false);
        // A loop's break-if, read when its continuing block ends.
        std::vector<std::pair<ExpressionHandle, Span>> read_at_end(fn_.blocks.size(), {kNoExpression, Span{}});
        // Each entry is a block and the position of its next statement. A nested block is pushed
        // on top and finished before its parent goes on, so availability is built up in the order
        // of the text.
        std::vector<std::pair<BlockHandle, std::size_t>> stack{{0, 0}};
        visited[0] = true;
        while (!stack.empty()) {
            auto& [block, next] = stack.back();
            if (next == fn_.blocks[block].size()) {
                // Copied out before pop_back, because `block` refers into the stack entry being
                // removed.
                const auto [condition, span] = read_at_end[block];
                stack.pop_back();
                // By now the statements of the continuing block have made their values available,
                // so a condition evaluated there is accepted; a check at the Loop statement would
                // refuse it.
                if (condition != kNoExpression) QV_TRY(use(condition, span));
                continue;
            }
            const Statement& s = fn_.blocks[block][next++];
            // The statement's own reads are checked before its blocks are entered: the condition
            // of an if cannot use a value evaluated in its branches.
            QV_TRY(statement(s));
            if (s.kind == StatementKind::Loop && s.break_if != kNoExpression && s.continuing < fn_.blocks.size())
                read_at_end[s.continuing] = {s.break_if, s.span};
            std::vector<BlockHandle> nested;
            switch (s.kind) {
                case StatementKind::Block: nested = {s.body}; break;
                case StatementKind::If: nested = {s.accept, s.reject}; break;
                // The loop body is walked before the continuing block, which may read values
                // evaluated in the body.
                case StatementKind::Loop: nested = {s.body, s.continuing}; break;
                case StatementKind::Switch:
                    for (const SwitchCase& c : s.cases) nested.push_back(c.body);
                    break;
                default: break;
            }
            // Pushed in reverse so the first nested block is walked first.
            for (auto it = nested.rbegin(); it != nested.rend(); ++it) {
                // Each block has one parent. This refuses an if whose two branches are the same
                // block, and a statement that leads back to a block already entered, so the walk
                // ends and control_flow() can go through the blocks without a visited list.
                if (*it >= fn_.blocks.size() || visited[*it])
                    return unexpected(validate_error(s.span, "a statement names a missing or shared block"));
                visited[*it] = true;
                stack.emplace_back(*it, 0);
            }
        }
        QV_TRY(indices());
        QV_TRY(control_flow());
        return {};
    }

    // One entry per accepted call statement, in the order of the walk; complete once run() has
    // succeeded.
    const std::vector<std::pair<std::uint32_t, Span>>& calls() const { return calls_; }

private:
    const Type& type(TypeHandle t) const { return module_.types[t]; }
    std::string render(TypeHandle t) const { return module_.types.render(t); }

    // Indices are integers; a constant index of a sized array, a vector or a
    // matrix lies inside it (out of it is a shader-creation error, not a
    // run-time clamp), whether it is a literal or an expression of constants
    // (`a[2 + 5]`, `a[N - 1]` with `const N = 9`).
    Result<void, ParseError> indices() const {
        // The module's constants come in through `constants_`, so `a[N - 1]` with a module `const
        // N = 9` has the index 8 here.
        const std::vector<std::optional<Literal>> values =
            constant_scalars(module_, fn_.expressions, fn_.expression_types, &constants_, fn_.named_expressions);
        // A `let` is never a constant expression, whatever its initialiser:
        // an index that reads one is a run-time index.
        std::set<ExpressionHandle> named;
        // constant_scalars gives `let i = 2;` a value at `i` itself, so the test of an index has
        // to leave out named handles separately.
        for (const auto& [handle, name] : fn_.named_expressions) named.insert(handle);
        for (ExpressionHandle h = 0; h < fn_.expressions.size(); ++h) {
            const Expression& e = fn_.expressions[h];
            if (e.kind != ExpressionKind::Access && e.kind != ExpressionKind::AccessIndex) continue;
            std::optional<std::int64_t> constant;
            if (e.kind == ExpressionKind::Access) {
                const TypeHandle it = fn_.expression_types[e.index_expression];
                const Type& index_type = type(it);
                const bool integer = index_type.kind == TypeKind::Scalar &&
                                     (index_type.scalar.kind == ScalarKind::Sint ||
                                      index_type.scalar.kind == ScalarKind::Uint ||
                                      index_type.scalar.kind == ScalarKind::AbstractInt);
                if (!integer)
                    return unexpected(validate_error(fn_.expressions.span(h), "an index must be i32 or u32, not " +
                                                                                  render(it)));
                if (const std::optional<Literal>& index = values[e.index_expression];
                    index && !named.count(e.index_expression))
                    constant = index_type.scalar.kind == ScalarKind::Uint
                                   ? static_cast<std::int64_t>(index->bits & 0xFFFFFFFFu)
                                   : static_cast<std::int64_t>(index->bits);
                // Sign-extended from 32 bits, so stored bits 0xFFFFFFFF become -1: they fail the
                // lower bound, and the error speaks of index -1, not of 4294967295.
                if (constant && index_type.scalar.kind == ScalarKind::Sint)
                    constant = static_cast<std::int32_t>(static_cast<std::uint32_t>(*constant));
            } else {
                constant = e.index;
            }
            if (!constant) continue;
            TypeHandle base = fn_.expression_types[e.base];
            if (type(base).kind == TypeKind::Pointer) base = type(base).base;
            const Type& b = type(base);
            std::optional<std::int64_t> count;
            // An array sized at run time has no count, so there is no bound to compare a constant
            // index with.
            if ((b.kind == TypeKind::Array || b.kind == TypeKind::BindingArray) && b.count) count = *b.count;
            if (b.kind == TypeKind::Vector) count = b.lanes;
            if (b.kind == TypeKind::Matrix) count = b.columns;
            // With `array<i32, 9>`, `a[2 + 5]` gives 7 and passes, while `a[9]` is refused.
            if (count && (*constant < 0 || *constant >= *count))
                return unexpected(validate_error(fn_.expressions.span(h), "index " + std::to_string(*constant) +
                                                                              " is out of bounds of " + render(base) +
                                                                              ", which has " + std::to_string(*count) +
                                                                              " elements"));
        }
        return {};
    }

    // What a statement may do next: go on, return, break out, continue.
    enum Behavior : std::uint8_t { kNext = 1, kReturn = 2, kBreak = 4, kContinue = 8 };

    // break inside a loop or switch only, continue inside a loop only, a
    // default in every switch, and a function with a result returns on
    // every path. A loop's continuing block is left only at its end or by
    // its break-if: no break or continue that would leave it (one inside a
    // loop nested in it, or a break out of a switch in it, stays inside),
    // and no return at any depth. Blocks are walked with an explicit stack;
    // each block's behaviour is formed after those of the blocks it holds.
    Result<void, ParseError> control_flow() const {
        // The rules a block inherits from what surrounds it; each push below derives a child's
        // frame from its parent's.
        struct Frame {
            BlockHandle block;
            bool in_loop;
            bool in_switch;
            bool break_leaves_continuing;     // the nearest loop or switch is a continuing block
            bool continue_leaves_continuing;  // the nearest loop's part is its continuing block
            bool in_continuing;               // at any depth
        };
        const auto same_context = [](Frame f, BlockHandle block) {
            f.block = block;
            return f;
        };
        std::vector<Frame> stack{{0, false, false, false, false, false}};
        std::vector<BlockHandle> order;
        while (!stack.empty()) {
            const Frame f = stack.back();
            stack.pop_back();
            order.push_back(f.block);
            for (const Statement& st : fn_.blocks[f.block]) {
                switch (st.kind) {
                    case StatementKind::Break:
                        if (!f.in_loop && !f.in_switch)
                            return unexpected(validate_error(st.span, "break is only allowed in a loop or a switch"));
                        if (f.break_leaves_continuing)
                            return unexpected(validate_error(st.span, "break cannot leave a continuing block; use "
                                                                      "break if at its end"));
                        break;
                    case StatementKind::Continue:
                        if (!f.in_loop) return unexpected(validate_error(st.span, "continue is only allowed in a loop"));
                        if (f.continue_leaves_continuing)
                            return unexpected(validate_error(st.span, "continue is not allowed in a continuing block"));
                        break;
                    case StatementKind::Return:
                        if (f.in_continuing)
                            return unexpected(validate_error(st.span, "return is not allowed in a continuing block"));
                        break;
                    case StatementKind::Block: stack.push_back(same_context(f, st.body)); break;
                    case StatementKind::If:
                        stack.push_back(same_context(f, st.accept));
                        stack.push_back(same_context(f, st.reject));
                        break;
                    case StatementKind::Loop:
                        // A new loop body is a fresh target for break and continue, so both flags
                        // are cleared even inside a continuing block. `in_continuing` is kept,
                        // because a return would still leave the outer one.
                        stack.push_back({st.body, true, false, false, false, f.in_continuing});
                        stack.push_back({st.continuing, true, false, true, true, true});
                        break;
                    case StatementKind::Switch: {
                        bool has_default = false;
                        for (const SwitchCase& c : st.cases) {
                            has_default = has_default || c.value_kind == SwitchCase::Value::Default;
                            // break now ends the switch, so its flag is cleared, while continue
                            // still aims at the enclosing loop and keeps that loop's flag.
                            stack.push_back(
                                {c.body, f.in_loop, true, false, f.continue_leaves_continuing, f.in_continuing});
                        }
                        if (!has_default) return unexpected(validate_error(st.span, "a switch needs a default case"));
                        break;
                    }
                    default: break;
                }
            }
        }
        // Falling off the end is fine without a result, so the behaviour is worked out just for
        // functions that return a value.
        if (!fn_.result) return {};
        // Inner blocks come after the blocks holding them in `order`.
        std::vector<std::uint8_t> behavior(fn_.blocks.size(), kNext);
        // Reversed, so block_behavior finds the entries of nested blocks already set when it
        // reaches the block holding them.
        for (auto it = order.rbegin(); it != order.rend(); ++it) behavior[*it] = block_behavior(*it, behavior);
        // Block 0 is the body; if it can go on past its last statement, some path may end without
        // a value.
        if (behavior[0] & kNext)
            return unexpected(validate_error(fn_.span, fn_.name + " can end without returning " +
                                                           render(fn_.result->type)));
        return {};
    }

    // Combines statements in sequence. kNext is replaced by what each statement gives, while the
    // other ways out add up. For `if c { return 1; } x = 2;` the if gives kReturn | kNext = 3, and
    // the assignment gives (3 & ~1) | 1 = 3: the end can be reached. Once kNext is gone the rest
    // is unreachable and adds nothing. An empty block gives kNext.
    std::uint8_t block_behavior(BlockHandle block, const std::vector<std::uint8_t>& behavior) const {
        std::uint8_t b = kNext;
        for (const Statement& st : fn_.blocks[block]) {
            if (!(b & kNext)) break;
            b = static_cast<std::uint8_t>((b & ~kNext) | statement_behavior(st, behavior));
        }
        return b;
    }

    std::uint8_t statement_behavior(const Statement& st, const std::vector<std::uint8_t>& behavior) const {
        switch (st.kind) {
            case StatementKind::Break: return kBreak;
            case StatementKind::Continue: return kContinue;
            case StatementKind::Return: return kReturn;
            case StatementKind::Block: return behavior[st.body];
            // An empty else block contributes kNext, so an if without an else does not count as
            // returning on both paths.
            case StatementKind::If: return static_cast<std::uint8_t>(behavior[st.accept] | behavior[st.reject]);
            case StatementKind::Switch: {
                std::uint8_t b = 0;
                // An empty case that falls through runs the next case's block, so it is left out:
                // its own kNext would claim that control leaves the switch there.
                for (const SwitchCase& c : st.cases)
                    if (!(c.fall_through && fn_.blocks[c.body].empty())) b |= behavior[c.body];
                // A break ends at the switch and turns into going on after it: cases giving kBreak
                // and kReturn make 6, which becomes 3, or kReturn | kNext.
                if (b & kBreak) b = static_cast<std::uint8_t>((b & ~kBreak) | kNext);
                return b;
            }
            case StatementKind::Loop: {
                std::uint8_t b = behavior[st.body];
                // The break-if is a way out of the loop like a break in its body. The continuing
                // block's own entry is not consulted, since control_flow() has refused the
                // statements that could leave it otherwise.
                if (st.break_if != kNoExpression) b |= kBreak;
                // break and continue are settled by the loop. With a break, as in `loop { if c {
                // break; } }`, the body's 5 becomes kNext alone.
                if (b & kBreak) return static_cast<std::uint8_t>((b & ~(kBreak | kContinue)) | kNext);
                // Without a break the loop goes round until something returns: `loop { return 1;
                // }` stays kReturn and `loop { continue; }` gives 0, so neither lets control reach
                // what follows.
                return static_cast<std::uint8_t>(b & ~(kNext | kContinue));
            }
            default: return kNext;
        }
    }

    // Tests the range first because `available_` is indexed by the handle. The second error points
    // to the expression itself, not to the statement that reads it.
    Result<void, ParseError> use(ExpressionHandle h, Span span) const {
        if (h >= fn_.expressions.size())
            return unexpected(validate_error(span, "handle " + validate_handle(h) + " is out of range"));
        if (!available_[h])
            return unexpected(validate_error(fn_.expressions.span(h), "expression " + validate_handle(h) +
                                                                         " is used before it is evaluated"));
        return {};
    }

    // Makes a statement's result readable from the next statement on. It is called after the
    // statement's own reads were tested, so a call cannot take its own result as an argument.
    Result<void, ParseError> define(ExpressionHandle h, Span span) {
        if (h >= fn_.expressions.size())
            return unexpected(validate_error(span, "handle " + validate_handle(h) + " is out of range"));
        if (!validate_is_statement_result(fn_.expressions[h].kind))
            return unexpected(validate_error(span, "expression " + validate_handle(h) + " is no statement's result"));
        available_[h] = true;
        return {};
    }

    Result<void, ParseError> statement(const Statement& s) {
        if (s.kind == StatementKind::Emit) {
            // Added in 64 bits, so that a large start plus a count does not wrap round to a small
            // sum and pass.
            if (std::uint64_t(s.first) + s.count > fn_.expressions.size())
                return unexpected(validate_error(s.span, "an evaluation point is out of range"));
            // Expressions are taken in handle order, and each becomes available as soon as its
            // operands are tested, so a later one in the same range may read an earlier one.
            for (ExpressionHandle h = s.first; h < s.first + s.count; ++h) {
                const Expression& e = fn_.expressions[h];
                if (validate_is_statement_result(e.kind))
                    return unexpected(validate_error(fn_.expressions.span(h), "expression " + validate_handle(h) +
                                                                                 " is a statement's result"));
                // The visitor has no way to stop the visit, so the first failure is kept here and
                // returned after it.
                Result<void, ParseError> operands;
                for_each_operand(e, [&](ExpressionHandle operand) {
                    if (operands.ok()) operands = use(operand, fn_.expressions.span(h));
                });
                QV_TRY(std::move(operands));
                available_[h] = true;
            }
            return {};
        }
        Result<void, ParseError> uses;
        for_each_statement_use(s, [&](ExpressionHandle h) {
            if (uses.ok()) uses = use(h, s.span);
        });
        QV_TRY(std::move(uses));
        switch (s.kind) {
            case StatementKind::Store: return store(s);
            case StatementKind::Return: return return_value(s);
            case StatementKind::Call: return call(s);
            case StatementKind::Atomic:
            case StatementKind::WorkgroupUniformLoad:
                if (s.result != kNoExpression) return define(s.result, s.span);
                return {};
            default: return {};
        }
    }

    Result<void, ParseError> store(const Statement& s) const {
        const Type& p = type(fn_.expression_types[s.pointer]);
        if (p.kind != TypeKind::Pointer && p.kind != TypeKind::ValuePointer)
            return unexpected(validate_error(s.span, "cannot store through " + render(fn_.expression_types[s.pointer]) +
                                                         ", which is no pointer"));
        // Tested before the access flag, so that a uniform gets its own message.
        if (p.space == AddressSpace::Uniform)
            return unexpected(validate_error(s.span, "cannot store into the uniform address space"));
        if (!p.access.store || p.space == AddressSpace::Handle)
            return unexpected(validate_error(s.span, "cannot store through the read-only " +
                                                         render(fn_.expression_types[s.pointer])));
        const TypeHandle value = fn_.expression_types[s.value];
        const Type& v = type(value);
        // An atomic takes a store of its scalar (`atomicStore`).
        const bool atomic_store = p.kind == TypeKind::Pointer && type(p.base).kind == TypeKind::Atomic &&
                                  v.kind == TypeKind::Scalar && v.scalar == type(p.base).scalar;
        // A Pointer's type is compared by handle, so a match means the same entry in the module's
        // type table. A ValuePointer is matched by its scalar and lane count instead, with 0 lanes
        // standing for a scalar.
        const bool fits = atomic_store || p.kind == TypeKind::Pointer
                              ? atomic_store || value == p.base
                              : ((p.lanes == 0 && v.kind == TypeKind::Scalar) ||
                                 (p.lanes != 0 && v.kind == TypeKind::Vector && v.lanes == p.lanes)) &&
                                    v.scalar == p.scalar;
        if (!fits)
            return unexpected(validate_error(s.span, "cannot store " + render(value) + " through " +
                                                         render(fn_.expression_types[s.pointer])));
        return {};
    }

    Result<void, ParseError> return_value(const Statement& s) const {
        if (!fn_.result) {
            if (s.value != kNoExpression) return unexpected(validate_error(s.span, fn_.name + " returns no value"));
            return {};
        }
        if (s.value == kNoExpression)
            return unexpected(validate_error(s.span, fn_.name + " must return " + render(fn_.result->type)));
        if (fn_.expression_types[s.value] != fn_.result->type)
            return unexpected(validate_error(s.span, "the returned value is " + render(fn_.expression_types[s.value]) +
                                                         ", not " + render(fn_.result->type)));
        return {};
    }

    // statement() has already proved the arguments' handles readable, so they are used as indices
    // here. A callee that returns a value may be called without a result handle, but a result
    // handle needs a callee that returns one.
    Result<void, ParseError> call(const Statement& s) {
        if (s.function >= module_.functions.size())
            return unexpected(validate_error(s.span, "a call names a missing function"));
        const Function& callee = module_.functions[s.function];
        if (s.arguments.size() != callee.arguments.size())
            return unexpected(validate_error(s.span, callee.name + " takes " + std::to_string(callee.arguments.size()) +
                                                         " arguments, not " + std::to_string(s.arguments.size())));
        for (std::size_t i = 0; i < s.arguments.size(); ++i)
            if (fn_.expression_types[s.arguments[i]] != callee.arguments[i].type)
                return unexpected(validate_error(s.span, "argument " + std::to_string(i + 1) + " of " + callee.name +
                                                             " is " + render(fn_.expression_types[s.arguments[i]]) +
                                                             ", not " + render(callee.arguments[i].type)));
        if (s.result != kNoExpression) {
            if (!callee.result) return unexpected(validate_error(s.span, callee.name + " returns no value"));
            // define() comes before the type comparison because it proves `s.result` to be in
            // range.
            QV_TRY(define(s.result, s.span));
            if (fn_.expression_types[s.result] != callee.result->type)
                return unexpected(validate_error(s.span, "the result of " + callee.name + " is " +
                                                             render(callee.result->type)));
        }
        // Recorded after the checks, so validate_call_graph and validate_entry_point can index
        // their tables by the callee without a test.
        calls_.emplace_back(s.function, s.span);
        return {};
    }

    const Module& module_;
    const Function& fn_;
    const std::vector<std::optional<Literal>>& constants_;
    std::vector<bool> available_;
    std::vector<std::pair<std::uint32_t, Span>> calls_;
};

// The call graph without cycles: a depth-first walk with an explicit stack;
// a call back into a function still on the stack is recursion.
Result<void, ParseError> validate_call_graph(const Module& module,
                                             const std::vector<std::vector<std::pair<std::uint32_t, Span>>>& calls) {
    // Open means still on the stack, Done that no cycle was found from the function on; a Done
    // function met again by another path is not walked a second time.
    enum class Mark : std::uint8_t { New, Open, Done };
    std::vector<Mark> marks(module.functions.size(), Mark::New);
    for (std::uint32_t root = 0; root < module.functions.size(); ++root) {
        if (marks[root] != Mark::New) continue;
        std::vector<std::pair<std::uint32_t, std::size_t>> stack{{root, 0}};
        marks[root] = Mark::Open;
        while (!stack.empty()) {
            auto& [f, next] = stack.back();
            if (next == calls[f].size()) {
                // Set before pop_back, since `f` refers into the entry that goes away.
                marks[f] = Mark::Done;
                stack.pop_back();
                continue;
            }
            // Copied, and `next` advanced, before the emplace_back below, which may move the
            // stack's entries and leave `f` and `next` dangling.
            const auto [callee, span] = calls[f][next++];
            if (marks[callee] == Mark::Open) {
                // Names just the functions on the cycle. With main, a, b on the stack and b
                // calling a, main is skipped and the text reads `a -> b -> a`.
                std::string path;
                bool on_cycle = false;
                for (const auto& frame : stack) {
                    on_cycle = on_cycle || frame.first == callee;
                    if (on_cycle) path += module.functions[frame.first].name + " -> ";
                }
                return unexpected(validate_error(span, "recursion: " + path + module.functions[callee].name));
            }
            if (marks[callee] == Mark::New) {
                marks[callee] = Mark::Open;
                stack.emplace_back(callee, 0);
            }
        }
    }
    return {};
}

struct StageBuiltIn {
    std::string_view name;
    ShaderStage stage;
    bool output;
};

// One row per stage and direction, so a built-in may appear more than once: Position is an output
// of the vertex stage and an input of the fragment stage, SampleMask is both for fragment. A
// built-in without a matching row is refused by bind().
constexpr StageBuiltIn kStageBuiltIns[] = {
    {"VertexIndex", ShaderStage::Vertex, false},
    {"InstanceIndex", ShaderStage::Vertex, false},
    {"Position", ShaderStage::Vertex, true},
    {"ClipDistances", ShaderStage::Vertex, true},
    {"Position", ShaderStage::Fragment, false},
    {"FrontFacing", ShaderStage::Fragment, false},
    {"SampleIndex", ShaderStage::Fragment, false},
    {"SampleMask", ShaderStage::Fragment, false},
    {"PrimitiveIndex", ShaderStage::Fragment, false},
    {"SubgroupInvocationId", ShaderStage::Fragment, false},
    {"SubgroupSize", ShaderStage::Fragment, false},
    {"FragDepth", ShaderStage::Fragment, true},
    {"SampleMask", ShaderStage::Fragment, true},
    {"LocalInvocationId", ShaderStage::Compute, false},
    {"LocalInvocationIndex", ShaderStage::Compute, false},
    {"GlobalInvocationId", ShaderStage::Compute, false},
    {"WorkgroupId", ShaderStage::Compute, false},
    {"NumWorkgroups", ShaderStage::Compute, false},
    {"SubgroupInvocationId", ShaderStage::Compute, false},
    {"SubgroupSize", ShaderStage::Compute, false},
};

// The bindings of one side of an entry point's interface: built-ins the
// stage has on that side, each location and each built-in once.
class InterfaceCheck {
public:
    InterfaceCheck(const Module& module, ShaderStage stage, bool output) : module_(module), stage_(stage), output_(output) {}

    // The sets of used locations and built-ins carry over between calls, so two arguments that
    // claim one location clash. A binding on the value itself decides; without one the type has to
    // be a struct, and each member brings its own.
    Result<void, ParseError> value(TypeHandle type, const std::optional<Binding>& binding, Span span) {
        if (binding) return bind(*binding, type, span);
        const Type& t = module_.types[type];
        if (t.kind != TypeKind::Struct)
            return unexpected(validate_error(span, std::string(output_ ? "an entry point's result" : "an entry point's argument") +
                                                       " needs @location or @builtin"));
        for (const StructMember& m : t.members) {
            if (!m.binding)
                return unexpected(validate_error(span, "member " + m.name + " of " + t.name +
                                                           " needs @location or @builtin in an entry point's interface"));
            QV_TRY(bind(*m.binding, m.type, span));
        }
        return {};
    }

    bool has_builtin(std::string_view name) const { return builtins_.count(std::string(name)) != 0; }

private:
    Result<void, ParseError> bind(const Binding& b, TypeHandle type, Span span) {
        const std::string side = output_ ? "output" : "input";
        const std::string stage(shader_stage_name(stage_));
        if (b.kind == Binding::Kind::Location) {
            if (stage_ == ShaderStage::Compute)
                return unexpected(validate_error(span, "a compute entry point has no @location " + side));
            // What crosses between stages or into a target is numbers: a
            // scalar or vector of f32, f16, i32 or u32.
            if (type < module_.types.size()) {
                const Type& t = module_.types[type];
                const bool numeric = t.scalar.kind == ScalarKind::Float || t.scalar.kind == ScalarKind::Sint ||
                                     t.scalar.kind == ScalarKind::Uint;
                if (!(t.kind == TypeKind::Scalar || t.kind == TypeKind::Vector) || !numeric)
                    return unexpected(validate_error(span, "@location(" + std::to_string(b.location) +
                                                               ") cannot carry " + module_.types.render(type)));
                // Integers are not interpolated: they are flat or nothing.
                const bool integer = t.scalar.kind == ScalarKind::Sint || t.scalar.kind == ScalarKind::Uint;
                // rfind at position 0 tests the prefix, so `flat` with more text after it passes
                // too, and an absent @interpolate is accepted.
                if (integer && !b.interpolation.empty() && b.interpolation.rfind("flat", 0) != 0)
                    return unexpected(validate_error(span, "@interpolate(" + b.interpolation + ") on " +
                                                               module_.types.render(type) +
                                                               ": integers take @interpolate(flat)"));
            }
            if (b.blend_source) {
                if (stage_ != ShaderStage::Fragment || !output_ || b.location != 0 || *b.blend_source > 1)
                    return unexpected(validate_error(span, "@blend_src(0) and @blend_src(1) are for fragment "
                                                           "outputs at @location(0) only"));
                bool enabled = false;
                for (const std::string& e : module_.enables) enabled = enabled || e == "dual_source_blending";
                if (!enabled)
                    return unexpected(validate_error(span, "@blend_src needs enable dual_source_blending"));
            }
            // The second half keeps dual-source outputs apart: 0 means no blend source, so
            // @blend_src(0) and @blend_src(1) at location 0 are stored as (0, 1) and (0, 2) and do
            // not clash with each other.
            if (!locations_.insert({b.location, b.blend_source ? *b.blend_source + 1 : 0u}).second)
                return unexpected(validate_error(span, "@location(" + std::to_string(b.location) + ") is used twice as " +
                                                           (output_ ? "an output" : "an input")));
            return {};
        }
        bool allowed = false;
        for (const StageBuiltIn& s : kStageBuiltIns) allowed = allowed || (s.name == b.builtin && s.stage == stage_ && s.output == output_);
        if (!allowed)
            return unexpected(validate_error(span, "built-in " + b.builtin + " is no " + stage + " " + side));
        if (!builtins_.insert(b.builtin).second)
            return unexpected(validate_error(span, "built-in " + b.builtin + " is bound twice"));
        if (type < module_.types.size()) {
            const std::string got = module_.types.render(type);
            const std::string_view wanted = builtin_value_type(b.builtin);
            const Type& t = module_.types[type];
            // Clip distances have no single type to compare with: arrays of 1 to 8 f32 are
            // accepted, and the empty `wanted` text matches no other type.
            const bool clip = b.builtin == "ClipDistances" && t.kind == TypeKind::Array && t.count && *t.count >= 1 &&
                              *t.count <= 8 && module_.types.render(t.base) == "f32";
            if (!clip && got != wanted)
                return unexpected(validate_error(span, "built-in " + b.builtin + " is " +
                                                           (wanted.empty() ? std::string("array<f32, N>")
                                                                           : std::string(wanted)) +
                                                           ", not " + got));
        }
        return {};
    }

    static std::string_view builtin_value_type(std::string_view name) {
        if (name == "Position") return "vec4<f32>";
        if (name == "FrontFacing") return "bool";
        if (name == "FragDepth") return "f32";
        if (name == "LocalInvocationId" || name == "GlobalInvocationId" || name == "WorkgroupId" ||
            name == "NumWorkgroups")
            return "vec3<u32>";
        if (name == "ClipDistances") return "";
        // Reached by the index, mask and subgroup built-ins; bind() refuses names outside
        // kStageBuiltIns before it asks for a type.
        return "u32";
    }

    const Module& module_;
    ShaderStage stage_;
    bool output_;
    std::set<std::pair<std::uint32_t, std::uint32_t>> locations_;  // location, blend source + 1 or 0
    std::set<std::string> builtins_;
};

// What only fragment code may do: discard, derivatives, sampling with
// implicit derivatives.
std::optional<std::pair<Span, std::string>> validate_fragment_only_use(const Function& f) {
    // The blocks are scanned as a flat list, so nesting needs no walk here.
    for (const Block& block : f.blocks)
        for (const Statement& s : block)
            if (s.kind == StatementKind::Discard) return std::pair{s.span, std::string("discard is only allowed in fragment code")};
    for (ExpressionHandle h = 0; h < f.expressions.size(); ++h) {
        const Expression& e = f.expressions[h];
        if (e.kind == ExpressionKind::Derivative)
            return std::pair{f.expressions.span(h), std::string("derivatives are only allowed in fragment code")};
        // Auto and Bias take the level from how the coordinates differ between neighbouring
        // pixels, which exist for fragment code alone; the other level kinds pass.
        if (e.kind == ExpressionKind::ImageSample &&
            (e.level_kind == SampleLevel::Auto || e.level_kind == SampleLevel::Bias))
            return std::pair{f.expressions.span(h),
                             std::string("sampling with implicit derivatives is only allowed in fragment code")};
    }
    return std::nullopt;
}

// Runs after each function has passed FunctionCheck. It checks the entry's own interface first,
// then walks the functions it can reach, because a rule about a stage or a binding can be broken
// in a helper several calls away.
Result<void, ParseError> validate_entry_point(const Module& module, const EntryPoint& entry,
                                              const std::vector<std::vector<std::pair<std::uint32_t, Span>>>& calls) {
    if (entry.function >= module.functions.size())
        return unexpected(validate_error(Span{}, "entry point " + entry.name + " names a missing function"));
    const Function& f = module.functions[entry.function];
    // A zero in any of the three dimensions counts as no size, so {8, 0, 1} is refused for a
    // compute entry.
    const bool sized = entry.workgroup_size[0] != 0 && entry.workgroup_size[1] != 0 && entry.workgroup_size[2] != 0;
    if (entry.stage == ShaderStage::Compute && !sized)
        return unexpected(validate_error(f.span, "a compute entry point needs @workgroup_size"));
    if (entry.stage != ShaderStage::Compute && entry.workgroup_size != std::array<std::uint32_t, 3>{0, 0, 0})
        return unexpected(validate_error(f.span, "@workgroup_size is only for compute entry points"));
    InterfaceCheck inputs(module, entry.stage, false);
    // Arguments are found through the expressions that stand for them, so each is expected to have
    // one FunctionArgument expression; a second would be reported as a location or built-in bound
    // twice.
    for (ExpressionHandle h = 0; h < f.expressions.size(); ++h) {
        const Expression& e = f.expressions[h];
        if (e.kind != ExpressionKind::FunctionArgument) continue;
        const FunctionArgument& a = f.arguments[e.index];
        QV_TRY(inputs.value(a.type, a.binding, f.expressions.span(h)));
    }
    InterfaceCheck outputs(module, entry.stage, true);
    if (f.result) {
        QV_TRY(outputs.value(f.result->type, f.result->binding, f.span));
        if (entry.stage == ShaderStage::Compute)
            return unexpected(validate_error(f.span, "a compute entry point returns no value"));
    }
    // Relies on outputs.value() above having recorded the built-ins; a vertex entry without a
    // result has none and is refused here as well.
    if (entry.stage == ShaderStage::Vertex && !outputs.has_builtin("Position"))
        return unexpected(validate_error(f.span, "a vertex entry point must output @builtin(position)"));
    // Every function the entry reaches, walked with an explicit stack.
    std::vector<bool> reached(module.functions.size(), false);
    std::vector<std::uint32_t> stack{entry.function};
    // Marked when pushed, not when popped, so a function called from several places is put on the
    // stack once.
    reached[entry.function] = true;
    // Each resource the entry uses has its own group and binding.
    std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t>> bound;
    while (!stack.empty()) {
        const std::uint32_t g = stack.back();
        stack.pop_back();
        const Function& reached_function = module.functions[g];
        for (ExpressionHandle h = 0; h < reached_function.expressions.size(); ++h) {
            const Expression& e = reached_function.expressions[h];
            if (e.kind != ExpressionKind::GlobalVariable || e.index >= module.globals.size()) continue;
            const GlobalVariable& global = module.globals[e.index];
            if (!global.binding) continue;
            const std::pair<std::uint32_t, std::uint32_t> key{global.binding->group, global.binding->binding};
            // The same variable may be read many times, hence the comparison of indices. Two
            // different variables on one pair are refused just within one entry point; another
            // entry may use the pair for something else.
            for (const auto& [other_key, other] : bound)
                if (other_key == key && other != e.index)
                    return unexpected(validate_error(
                        reached_function.expressions.span(h),
                        module.globals[other].name + " and " + global.name + " are both @group(" +
                            std::to_string(key.first) + ") @binding(" + std::to_string(key.second) +
                            ") in the entry point " + entry.name));
            bound.emplace_back(key, e.index);
        }
        if (entry.stage != ShaderStage::Compute)
            for (const Block& block : reached_function.blocks)
                for (const Statement& st : block)
                    if (st.kind == StatementKind::Barrier)
                        return unexpected(validate_error(st.span, "barriers are only allowed in compute code, not in "
                                                                  "the " + std::string(shader_stage_name(entry.stage)) +
                                                                  " entry point " + entry.name));
        // Fragment code may use discard and derivatives, so the walk just queues the callees and
        // skips the test below.
        if (entry.stage == ShaderStage::Fragment) {
            for (const auto& [callee, span] : calls[g])
                if (!reached[callee]) {
                    reached[callee] = true;
                    stack.push_back(callee);
                }
            continue;
        }
        if (auto fault = validate_fragment_only_use(reached_function))
            return unexpected(validate_error(fault->first, fault->second + ", not in the " +
                                                               std::string(shader_stage_name(entry.stage)) +
                                                               " entry point " + entry.name));
        for (const auto& [callee, span] : calls[g])
            if (!reached[callee]) {
                reached[callee] = true;
                stack.push_back(callee);
            }
    }
    return {};
}

}  // namespace

std::string_view shader_stage_name(ShaderStage stage) noexcept {
    switch (stage) {
        case ShaderStage::Vertex: return "vertex";
        case ShaderStage::Fragment: return "fragment";
        case ShaderStage::Compute: return "compute";
    }
    return "compute";
}

Result<ModuleInfo, ParseError> validate_module(const Module& module) {
    QV_TRY(ArenaCheck(module, module.constant_expressions, module.constant_expression_types, nullptr).run());
    for (const NamedConstant& c : module.constants) {
        if (c.type != kNoType && c.type >= module.types.size())
            return unexpected(validate_error(Span{}, "constant " + c.name + " names no type"));
        if (c.init != kNoExpression && c.init >= module.constant_expressions.size())
            return unexpected(validate_error(Span{}, "constant " + c.name + " has an initialiser out of range"));
    }
    for (const GlobalVariable& g : module.globals) {
        if (g.type >= module.types.size()) return unexpected(validate_error(Span{}, "global " + g.name + " names no type"));
        const bool resource = g.space == AddressSpace::Uniform || g.space == AddressSpace::Storage ||
                              g.space == AddressSpace::Handle;
        if (resource && !g.binding)
            return unexpected(validate_error(Span{}, "the resource " + g.name + " needs @group and @binding"));
        // Push constants are let through with or without a binding.
        if (!resource && g.binding && g.space != AddressSpace::PushConstant)
            return unexpected(validate_error(Span{}, "the variable " + g.name + " is no resource and takes no "
                                                     "@group or @binding"));
        if (g.init != kNoExpression && g.init >= module.constant_expressions.size())
            return unexpected(validate_error(Span{}, "global " + g.name + " has an initialiser out of range"));
    }
    ModuleInfo info;
    std::vector<std::vector<std::pair<std::uint32_t, Span>>> calls;
    // Folded once; the check of each function looks up a constant here by the handle of its
    // initialiser.
    const std::vector<std::optional<Literal>> constants =
        constant_scalars(module, module.constant_expressions, module.constant_expression_types, nullptr, {});
    for (const Function& f : module.functions) {
        FunctionCheck check(module, f, constants);
        QV_TRY(check.run());
        // Entry i belongs to function i, here and in `info.functions`; the walks over the call
        // graph and the entry points index `calls` by function.
        calls.push_back(check.calls());
        info.functions.push_back(FunctionInfo{f.expression_types});
    }
    // Needs the call lists of all functions, so it waits until the loop is done.
    QV_TRY(validate_call_graph(module, calls));
    for (const EntryPoint& entry : module.entry_points) {
        QV_TRY(validate_entry_point(module, entry, calls));
        info.entry_points.push_back(EntryPointInfo{entry.name, entry.stage, entry.function});
    }
    return info;
}

}  // namespace qv::shader_check::wgsl
