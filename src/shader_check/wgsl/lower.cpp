/*
 * Lowers a parsed WGSL tree to the typed IR module and refuses text that breaks one of the rules
 * checked on the way. The order is fixed: types, constants sorted by dependency, global variables,
 * initialisers, address spaces, function signatures, then bodies. One lowering class serves both
 * initialisers and bodies; flags tell it when to fold and which names may be read. It appends
 * expressions to an arena with a parallel list of types, and statements to numbered blocks.
 * Expressions that are evaluated at a point collect in a contiguous run, whose Emit statement goes
 * out before anything that would break the run. Abstract numbers stay abstract until a use gives
 * them a concrete type, which rewrites the expressions already in the arena.
 */
#include "shader_check/wgsl/lower.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "shader_check/wgsl/builtin_signatures.hpp"
#include "shader_check/wgsl/const_fold.hpp"
#include "shader_check/wgsl/declaration_rules.hpp"
#include "shader_check/wgsl/module_types.hpp"
#include "shader_check/wgsl/syntax_constants.hpp"

namespace qv::shader_check::wgsl {
namespace {

ParseError lower_error(const Node& node, std::string message) { return ParseError{std::move(message), node.span}; }

// Expands to several statements and declares two names, the given one and the same with _result
// after it. It therefore needs a braced scope, and each use within a scope needs its own name. The
// value is copied out of the result.
#define QV_LOWER_TRY(var, expr)                                  \
    auto var##_result = (expr);                                  \
    if (!var##_result) return unexpected(std::move(var##_result).error()); \
    auto var = *var##_result

// A single statement, so it can be the body of an unbraced if or for. On failure the enclosing
// function returns at once, without restoring the current block or the open scopes; a lowering
// that has failed is abandoned, not resumed.
#define QV_LOWER_CHECK(expr)                                        \
    do {                                                            \
        auto check_result = (expr);                                 \
        if (!check_result) return unexpected(std::move(check_result).error()); \
    } while (false)

// What a call needs to know of a function before its body is lowered. A result of kNoType marks a
// function that returns nothing, for which a call creates no result expression.
struct FunctionSignature {
    std::vector<TypeHandle> arguments;
    TypeHandle result = kNoType;
};

// The keys are views of names held by the syntax tree, so the tree must outlive the maps. The
// numbers are positions in the module's globals, constants and functions; a function's number is
// its place among the function declarations, fixed before any body is lowered.
struct ModuleNames {
    std::map<std::string_view, std::uint32_t> globals;
    std::map<std::string_view, std::uint32_t> constants;  // module `const` and `override`
    std::map<std::string_view, std::pair<std::uint32_t, FunctionSignature>> functions;
};

// A lowered operand: a value, or a pointer to memory that a read loads.
// One more enclosing loop while it lives.
class LoopDepth {
public:
    explicit LoopDepth(std::uint32_t& depth) : depth_(depth) { ++depth_; }
    // Runs on the early returns hidden in the QV_LOWER macros too, so the count cannot stay raised
    // when a statement inside the loop fails.
    ~LoopDepth() { --depth_; }
    LoopDepth(const LoopDepth&) = delete;
    LoopDepth& operator=(const LoopDepth&) = delete;

private:
    std::uint32_t& depth_;
};

// With `pointer` set, the handle is a reference to memory: value() turns it into a Load, and an
// assignment stores through it. With `pointer` clear, the handle is the value itself, which may
// well be of a pointer type, as `&x` is.
struct Operand {
    ExpressionHandle handle = kNoExpression;
    bool pointer = false;
};

// A compound assignment and an increment map to the plain operator, so `a += b` and `a++` share
// the path of `a + b`. Callers use the answer without testing it, so an operator that can reach
// them in a Binary or Assign node needs a case here.
std::optional<BinaryOperator> lower_binary_operator(TokenKind op) {
    switch (op) {
        case TokenKind::Plus: case TokenKind::PlusEqual: case TokenKind::PlusPlus: return BinaryOperator::Add;
        case TokenKind::Minus: case TokenKind::MinusEqual: case TokenKind::MinusMinus: return BinaryOperator::Subtract;
        case TokenKind::Star: case TokenKind::StarEqual: return BinaryOperator::Multiply;
        case TokenKind::Slash: case TokenKind::SlashEqual: return BinaryOperator::Divide;
        case TokenKind::Percent: case TokenKind::PercentEqual: return BinaryOperator::Modulo;
        case TokenKind::EqualEqual: return BinaryOperator::Equal;
        case TokenKind::NotEqual: return BinaryOperator::NotEqual;
        case TokenKind::Less: return BinaryOperator::Less;
        case TokenKind::LessEqual: return BinaryOperator::LessEqual;
        case TokenKind::Greater: return BinaryOperator::Greater;
        case TokenKind::GreaterEqual: return BinaryOperator::GreaterEqual;
        case TokenKind::And: case TokenKind::AndEqual: return BinaryOperator::And;
        case TokenKind::Xor: case TokenKind::XorEqual: return BinaryOperator::ExclusiveOr;
        case TokenKind::Or: case TokenKind::OrEqual: return BinaryOperator::InclusiveOr;
        case TokenKind::AndAnd: return BinaryOperator::LogicalAnd;
        case TokenKind::OrOr: return BinaryOperator::LogicalOr;
        case TokenKind::ShiftLeft: case TokenKind::ShiftLeftEqual: return BinaryOperator::ShiftLeft;
        case TokenKind::ShiftRight: case TokenKind::ShiftRightEqual: return BinaryOperator::ShiftRight;
        default: return std::nullopt;
    }
}

// Names of WGSL's built-in functions this lowering does not take (an
// unknown name is a different refusal: it is the text's fault). Names are
// matched whole: `atomicFoo` or `textureGather_x` is no built-in.
bool lower_is_builtin_function(std::string_view name) {
    // Looked up last in call(), after the branches that do lower something. A name that has such a
    // branch gets this far only if the branch let it pass, as `bitcast` does when it is not given
    // exactly one argument.
    static constexpr std::string_view kUntaken[] = {
        "textureStore", "textureBarrier", "storageBarrier", "workgroupBarrier",
        "pack4x8snorm", "pack4x8unorm", "pack2x16snorm", "pack2x16unorm", "pack2x16float", "pack4xI8", "pack4xU8",
        "pack4xI8Clamp", "pack4xU8Clamp", "unpack4x8snorm", "unpack4x8unorm", "unpack2x16snorm", "unpack2x16unorm",
        "unpack2x16float", "unpack4xI8", "unpack4xU8", "dot4U8Packed", "dot4I8Packed",
        "subgroupAdd", "subgroupAll", "subgroupAnd", "subgroupAny", "subgroupBallot", "subgroupBroadcast",
        "subgroupBroadcastFirst", "subgroupElect", "subgroupExclusiveAdd", "subgroupExclusiveMul",
        "subgroupInclusiveAdd", "subgroupInclusiveMul", "subgroupMax", "subgroupMin", "subgroupMul", "subgroupOr",
        "subgroupShuffle", "subgroupShuffleDown", "subgroupShuffleUp", "subgroupShuffleXor", "subgroupXor",
        "quadBroadcast", "quadSwapDiagonal", "quadSwapX", "quadSwapY",
        "isNan", "isInf", "arrayLength", "select", "all", "any", "bitcast"};
    for (const std::string_view known : kUntaken)
        if (name == known) return true;
    return false;
}

// The texture built-ins a call lowers to an image read.
bool lower_is_texture_read(std::string_view name) {
    // A name added here also needs a branch in texture_call, which otherwise refuses it as
    // unsupported.
    static constexpr std::string_view kReads[] = {
        "textureSample", "textureSampleBias", "textureSampleCompare", "textureSampleCompareLevel",
        "textureSampleGrad", "textureSampleLevel", "textureSampleBaseClampToEdge", "textureGather",
        "textureGatherCompare", "textureLoad"};
    for (const std::string_view known : kReads)
        if (name == known) return true;
    return false;
}

// The atomic read-modify-write built-ins.
bool lower_is_atomic_update(std::string_view name) {
    // Each of these names also needs its row in atomic_call's table. atomicLoad and atomicStore
    // are absent because they are lowered as a plain load and a plain store.
    static constexpr std::string_view kUpdates[] = {
        "atomicAdd", "atomicSub", "atomicAnd", "atomicXor", "atomicOr", "atomicMin", "atomicMax",
        "atomicExchange", "atomicCompareExchangeWeak"};
    for (const std::string_view known : kUpdates)
        if (name == known) return true;
    return false;
}

// vec2 .. vec4, bare or with the f, i, u or h suffix.
bool lower_is_vector_constructor(std::string_view name) {
    if (name.size() < 4 || name.size() > 5 || name.substr(0, 3) != "vec" || name[3] < '2' || name[3] > '4')
        return false;
    // `vec3` and `vec3f` pass, `vec3b` does not. A name that passes has its lane count as a digit
    // at position 3, which vector_constructor reads.
    return name.size() == 4 || name[4] == 'f' || name[4] == 'i' || name[4] == 'u' || name[4] == 'h';
}

// matCxR, bare or with the f or h suffix.
bool lower_is_matrix_constructor(std::string_view name) {
    // The length is tested first, so the character tests after it stay inside the name. In
    // `mat4x3f` position 3 holds the columns, 4, and position 5 the rows, 3.
    if (name.size() < 6 || name.size() > 7 || name.substr(0, 3) != "mat" || name[4] != 'x') return false;
    if (name[3] < '2' || name[3] > '4' || name[5] < '2' || name[5] > '4') return false;
    return name.size() == 6 || name[6] == 'f' || name[6] == 'h';
}

// Whether the type or a type it holds (the element of an array, a member of
// a structure, at any depth) meets `is`, walked with a stack.
template <class Predicate>
bool lower_type_holds(const TypeArena& types, TypeHandle root, Predicate is) {
    std::vector<TypeHandle> stack{root};
    std::set<TypeHandle> seen;
    while (!stack.empty()) {
        const TypeHandle t = stack.back();
        stack.pop_back();
        // A handle outside the arena, such as one that stands for no type, is skipped. The set
        // keeps a type that several members share from being walked more than once.
        if (t >= types.size() || !seen.insert(t).second) continue;
        const Type& type = types[t];
        if (is(type)) return true;
        // Arrays and structures are the two kinds looked into; a pointer's target or a binding
        // array's element is not followed.
        if (type.kind == TypeKind::Array) stack.push_back(type.base);
        if (type.kind == TypeKind::Struct)
            for (const StructMember& m : type.members) stack.push_back(m.type);
    }
    return false;
}

// Whether the type is or holds a bool (a scalar or a vector of them).
bool lower_holds_bool(const TypeArena& types, TypeHandle root) {
    return lower_type_holds(types, root, [](const Type& type) {
        return (type.kind == TypeKind::Scalar || type.kind == TypeKind::Vector) && type.scalar.kind == ScalarKind::Bool;
    });
}

// Abstract scalars are the types of numbers written without a suffix. The value forms of the IR
// take a concrete scalar from concretize at their use, or are folded before one is needed.
bool lower_is_abstract(Scalar s) { return s.kind == ScalarKind::AbstractInt || s.kind == ScalarKind::AbstractFloat; }

// Whether the type is or holds an atomic.
bool lower_holds_atomic(const TypeArena& types, TypeHandle root) {
    return lower_type_holds(types, root, [](const Type& type) { return type.kind == TypeKind::Atomic; });
}


// Lowers one function body, or all the module's initialisers, into the Function it is given. Three
// things hold throughout: expression_types has one entry for each expression in the arena, in the
// same order; new statements go to the block numbered block_; and the expressions from pending_ to
// the end of the arena are ones that still need an Emit. The referenced Function must stay where
// it is for the lowering's lifetime.
class FunctionLowering {
public:
    FunctionLowering(const SyntaxTree& tree, ModuleTypes& types, Module& module, const ModuleNames& names,
                     Function& function)
        : tree_(tree), types_(types), module_(module), names_(names), fn_(function) {}

    // Lowers constant initialisers (module constants, overrides' defaults,
    // global initialisers) into `function`'s arena, which becomes the
    // module's constant arena: no globals are in reach, and constant
    // arithmetic folds.
    static FunctionLowering for_constants(const SyntaxTree& tree, ModuleTypes& types, Module& module,
                                          const ModuleNames& names, Function& arena) {
        FunctionLowering lowering(tree, types, module, names, arena);
        lowering.module_constants_ = true;
        lowering.const_context_ = true;
        // A constructor in an initialiser is an emitted expression, so flush needs a block to
        // write to. lower_module keeps the arena's expressions and types and drops these
        // statements.
        arena.blocks.emplace_back();
        lowering.scopes_.emplace_back();
        return lowering;
    }

    // A module `const` or `override`: its type and initialiser.
    Result<void, ParseError> lower_constant(const Node& decl, NamedConstant& constant) {
        TypeHandle declared = kNoType;
        if (decl.type != kNoNode) {
            QV_LOWER_TRY(t, resolve_in_scope(decl.type));
            declared = t;
        }
        if (decl.value == kNoNode) {
            // An override without a default: the pipeline must set it.
            if (declared == kNoType) return unexpected(lower_error(decl, "an override needs a type or a default"));
            // The type is all that is recorded, since there is no initialiser to lower. Uses read
            // such an override as a NamedConstant of this type.
            constant.type = declared;
            return {};
        }
        // An override's default may read other overrides; a const may not,
        // since overrides are unknown until a pipeline sets them.
        const_only_ = !constant.is_override;
        // Not wrapped in QV_LOWER_TRY, because the flag has to be cleared before a failure
        // returns.
        auto initialiser = value(decl.value);
        const_only_ = false;
        if (!initialiser) return unexpected(std::move(initialiser).error());
        const ExpressionHandle h = *initialiser;
        // A `const` without a type keeps its abstract value: `const K = 4;` can serve as an i32 in
        // one place and an f32 in another. An override has to have one concrete type, so `override
        // n = 4;` becomes an i32.
        if (declared != kNoType) {
            QV_LOWER_CHECK(take_type(h, declared, decl, "constant " + constant.name));
        } else if (constant.is_override) {
            QV_LOWER_CHECK(concretize_default(h, decl));
        }
        // Read after the conversions above, which may have changed the initialiser's type in
        // place.
        constant.type = declared != kNoType ? declared : type_of(h);
        constant.init = h;
        return {};
    }

    // `const_assert`: the expression must fold to a constant bool, and true.
    Result<void, ParseError> lower_const_assert(const Node& node) {
        // Both flags are saved, not merely cleared afterwards: the assertion may stand in a
        // function body or at module scope, where const_context_ is already set.
        const bool saved_context = const_context_;
        const_context_ = true;
        const bool saved_only = const_only_;
        const_only_ = true;
        auto asserted = value(node.value);
        const_context_ = saved_context;
        const_only_ = saved_only;
        if (!asserted) return unexpected(std::move(asserted).error());
        // The operators inside have been folded by now, so a constant condition such as `4 > 3` is
        // a single literal here. Anything left as an operation was not constant.
        const auto literal = literal_value(*asserted);
        if (!literal || literal->scalar.kind != ScalarKind::Bool)
            return unexpected(lower_error(node, "const_assert needs a constant bool expression"));
        // A bool literal keeps its value in the bits, 0 for false and 1 for true.
        if (literal->bits == 0) return unexpected(lower_error(node, "const_assert failed"));
        return {};
    }

    // A global variable's initialiser, concretised to the declared type;
    // the variable's type when none is declared.
    Result<TypeHandle, ParseError> lower_global_init(const Node& decl, GlobalVariable& global) {
        // const_only_ is not set here, so a global's initialiser may read an override, which a
        // module `const` may not.
        QV_LOWER_TRY(h, value(decl.value));
        if (global.type != kNoType) {
            QV_LOWER_CHECK(take_type(h, global.type, decl, "variable " + global.name));
        } else {
            // `var<private> n = 1;` makes n an i32: a variable has a single type, so its value
            // cannot stay abstract as a constant's can.
            QV_LOWER_CHECK(concretize_default(h, decl));
        }
        global.init = h;
        return global.type != kNoType ? global.type : type_of(h);
    }

    // Arguments come first and so have the lowest handles, in declaration order. The result type
    // is recorded before the body because each `return` in it converts its value to that type.
    Result<void, ParseError> lower(const Node& decl) {
        fn_.name = std::string(decl.name);
        fn_.span = decl.span;
        fn_.blocks.emplace_back();
        // The parameters have a scope of their own, around the one that block_statements opens for
        // the body.
        scopes_.emplace_back();
        for (std::size_t i = 0; i < decl.children.size(); ++i) {
            const Node& p = tree_.node(decl.children[i]);
            QV_LOWER_TRY(type, resolve_in_scope(p.type));
            QV_LOWER_TRY(binding, interface_binding(tree_, p.attributes));
            fn_.arguments.push_back({std::string(p.name), type, std::move(binding)});
            Expression e;
            e.kind = ExpressionKind::FunctionArgument;
            e.index = static_cast<std::uint32_t>(i);
            QV_LOWER_TRY(h, add(std::move(e), type, p.span, false));
            // A parameter is a value even when its type is a pointer; through_pointer lets it be
            // indexed or have its members selected as memory.
            scopes_.back().emplace(p.name, Operand{h, false});
        }
        if (decl.type != kNoNode) {
            QV_LOWER_TRY(type, resolve_in_scope(decl.type));
            QV_LOWER_TRY(binding, interface_binding(tree_, decl.result_attributes));
            fn_.result = FunctionResult{type, std::move(binding)};
        }
        // The body goes into block 0, created above. Every other block is reached from a statement
        // that holds its number.
        auto body = block_statements(tree_.node(decl.value), 0);
        if (!body) return unexpected(std::move(body).error());
        return {};
    }

private:
    // ---- Arena and evaluation points.

    Result<ExpressionHandle, ParseError> add(Expression e, TypeHandle type, Span span, bool emitted) {
        // An Emit covers a contiguous range of handles, so an expression that is not emitted has
        // to close the open range before it is appended. With a sum at handle 5 and a literal
        // next, Emit(5, count 1) goes out first, the literal takes handle 6, and the next sum
        // starts a new range at 7.
        if (!emitted) flush();
        auto h = fn_.expressions.append(std::move(e), span);
        if (!h) return unexpected(ParseError{std::move(h).error(), span});
        // Must follow each append: type_of looks a type up by the expression's handle.
        fn_.expression_types.push_back(type);
        // Opens a range at the first emitted expression; those that follow extend it simply by
        // being next in the arena.
        if (emitted && pending_ == kNoExpression) pending_ = *h;
        return *h;
    }

    // Closes the open range with an Emit in the current block. It has to run before block_
    // changes, or the expressions would be evaluated in a block other than the one their text
    // belongs to.
    void flush() {
        if (pending_ == kNoExpression) return;
        Statement s;
        s.kind = StatementKind::Emit;
        s.first = pending_;
        // Everything from pending_ to the end of the arena is an emitted expression, since add
        // closes the range before it appends any other kind.
        s.count = static_cast<std::uint32_t>(fn_.expressions.size() - pending_);
        pending_ = kNoExpression;
        fn_.blocks[block_].push_back(std::move(s));
    }

    void push(Statement s) {
        // The statement's operands may still be waiting for evaluation, so their Emit has to come
        // before the statement that reads them.
        flush();
        // A statement made without a span takes that of the source statement being lowered, so
        // that later reports can point at text.
        if (s.span == Span{}) s.span = statement_span_;
        fn_.blocks[block_].push_back(std::move(s));
    }

    // Hands out a number, not a reference: the vector may move its elements when it grows, and
    // lowering a nested block adds more of them.
    BlockHandle new_block() {
        fn_.blocks.emplace_back();
        return static_cast<BlockHandle>(fn_.blocks.size() - 1);
    }

    // Checked access: asking for the type of kNoExpression throws instead of reading past the
    // list, so test optional handles before calling this.
    TypeHandle type_of(ExpressionHandle h) const { return fn_.expression_types.at(h); }
    const Type& type(TypeHandle t) const { return types_.arena[t]; }
    TypeHandle scalar_type(Scalar s) { return *types_.arena.scalar(s); }
    // Keeps the shape and replaces the component: vec3<f32> with bool gives vec3<bool>. A type
    // that is not a vector becomes the plain scalar.
    TypeHandle with_scalar(TypeHandle t, Scalar s) {
        const Type& ty = type(t);
        if (ty.kind == TypeKind::Vector) return *types_.arena.vector(s, ty.lanes);
        return scalar_type(s);
    }
    // Doubles as the test for "made of numbers or booleans": structures, arrays, pointers, atomics
    // and textures have no scalar here, and callers skip the conversion of abstract numbers for
    // them.
    std::optional<Scalar> scalar_of(TypeHandle t) const {
        const Type& ty = type(t);
        if (ty.kind == TypeKind::Scalar || ty.kind == TypeKind::Vector || ty.kind == TypeKind::Matrix) return ty.scalar;
        return std::nullopt;
    }

    // ---- Abstract numbers.

    // Gives an abstract expression the concrete scalar its use asks for:
    // a literal is rewritten in place, a constructor of abstract components
    // passes the scalar on to them (walked with a stack, not recursion).
    Result<void, ParseError> concretize(ExpressionHandle root, Scalar target, const Node& where) {
        // An abstract target asks for nothing, so callers may pass whatever scalar their context
        // has.
        if (lower_is_abstract(target)) return {};
        std::vector<ExpressionHandle> stack{root};
        while (!stack.empty()) {
            const ExpressionHandle h = stack.back();
            stack.pop_back();
            const auto s = scalar_of(type_of(h));
            // Parts that already have a concrete type are passed over unchanged, even where it
            // differs from the target. Comparing the final types is left to the caller.
            if (!s || !lower_is_abstract(*s)) continue;
            Expression& e = fn_.expressions.at(h);
            // For `vec3(1, 2, 3)` used as vec3<f32>, the constructor's type is changed first and
            // its three literals are pushed; each then becomes an f32 literal in its own turn of
            // the loop.
            if (e.kind == ExpressionKind::Compose || e.kind == ExpressionKind::Splat) {
                const Type& t = type(type_of(h));
                fn_.expression_types[h] = *types_.arena.vector(target, t.lanes);
                if (e.kind == ExpressionKind::Compose) {
                    // A Compose carries its type in the expression as well as in the list of
                    // types, and the two have to agree.
                    e.type = fn_.expression_types[h];
                    for (const auto o : e.operands) stack.push_back(o);
                } else {
                    stack.push_back(e.operand);
                }
                continue;
            }
            // A named abstract constant keeps its value; this use of it
            // takes the concrete type.
            if (e.kind == ExpressionKind::NamedConstant) {
                const NamedConstant& c = module_.constants[e.index];
                // While initialisers are being lowered they still sit in this lowering's own
                // arena. lower_module moves them into the module only afterwards, and function
                // bodies then find them there.
                const ExpressionArena& arena = module_constants_ ? fn_.expressions : module_.constant_expressions;
                // A literal initialiser is tried against the target at the use. `const K =
                // 3000000000;` can be read as a u32, but reading it as an i32 is refused here,
                // where the error can point at the use.
                if (!c.is_override && c.init < arena.size() && arena[c.init].kind == ExpressionKind::Literal &&
                    !convert_literal(arena[c.init].literal, target))
                    return unexpected(lower_error(where, "the value of " + c.name + " does not fit " +
                                                             render_scalar(target)));
                // Only this use's entry in the list of types changes. The constant and its
                // initialiser stay abstract for the other uses.
                fn_.expression_types[h] = with_scalar(type_of(h), target);
                continue;
            }
            // Operations are given concrete operands before they are built, so any other kind of
            // expression that is still abstract has no rewrite here.
            if (e.kind != ExpressionKind::Literal)
                return unexpected(lower_error(where, "unsupported construct: abstract expression"));
            // Tested apart from the range check below so that the message names the cause: `1.0`
            // is refused as an integer although its value is whole.
            if (s->kind == ScalarKind::AbstractFloat &&
                (target.kind == ScalarKind::Sint || target.kind == ScalarKind::Uint))
                return unexpected(lower_error(where, "a float literal cannot become an integer"));
            const auto converted = convert_literal(e.literal, target);
            if (!converted) {
                if (target.kind == ScalarKind::Sint || target.kind == ScalarKind::Uint)
                    return unexpected(lower_error(where, "the value does not fit " + render_scalar(target)));
                return unexpected(lower_error(where, "a number cannot become " + render_scalar(target)));
            }
            // The literal and its entry in the list of types change together; readers take the
            // scalar from either one.
            e.literal = *converted;
            fn_.expression_types[h] = scalar_type(target);
        }
        return {};
    }

    // An abstract integer literal mixed with abstract floats becomes one.
    Result<void, ParseError> float_literal(ExpressionHandle h) {
        Expression& e = fn_.expressions.at(h);
        // In `vec2(1, 2.5)` the 1 has to become 1.0, since one vector has one component type. Its
        // bits change from the integer 1 to the pattern of the double 1.0; other expressions are
        // left as they are.
        if (e.kind == ExpressionKind::Literal && e.literal.scalar == kAbstractInt) {
            e.literal = Literal{kAbstractFloat,
                                std::bit_cast<std::uint64_t>(static_cast<double>(static_cast<std::int64_t>(e.literal.bits)))};
            fn_.expression_types[h] = scalar_type(kAbstractFloat);
        }
        return {};
    }

    // A value where the text names its type (a declaration's type, a
    // parameter, a function's result, the memory stored to): abstract
    // numbers take the type's scalar, then the types must be the same.
    Result<void, ParseError> take_type(ExpressionHandle h, TypeHandle want, const Node& where,
                                       const std::string& what) {
        // Structures, arrays and pointers have no scalar to pass on, so for them the comparison of
        // types below is the whole check.
        if (const auto s = scalar_of(want)) QV_LOWER_CHECK(concretize(h, *s, where));
        // Types are compared by handle, which relies on the arena giving one handle to equal
        // types.
        if (type_of(h) != want)
            return unexpected(lower_error(where, what + " is " + types_.arena.render(want) + ", not " +
                                                     types_.arena.render(type_of(h))));
        return {};
    }

    // The types WGSL falls back on when nothing else decides: `let a = 1;` is an i32 and `let b =
    // 1.5;` an f32. A concrete value passes through unchanged, so this may be called on any
    // operand.
    Result<void, ParseError> concretize_default(ExpressionHandle h, const Node& where) {
        const auto s = scalar_of(type_of(h));
        if (!s || !lower_is_abstract(*s)) return {};
        return concretize(h, s->kind == ScalarKind::AbstractInt ? kI32 : kF32, where);
    }

    // ---- Names.

    // A type expression of this scope: a function `const` of integer value
    // sizes an array (`const K = 4; var a: array<f32, K>;`), any other local
    // name of the scope is not a count.
    Result<TypeHandle, ParseError> resolve_in_scope(NodeId node) {
        // Answers two questions about a name: whether the function declares it at all, and what
        // integer it stands for. A `let`, a `var` or a parameter answers the first with yes and
        // gives no value.
        const ScopedCounts scoped = [this](std::string_view name) {
            ScopedCount out;
            const Operand* found = lookup(name);
            if (!found) return out;
            out.in_scope = true;
            if (found->pointer || !function_constants_.count(found->handle)) return out;
            const auto v = literal_value(found->handle);
            if (!v) return out;
            // The bits hold an unsigned pattern, so a signed value goes through int32: 0xFFFFFFFF
            // comes out as -1 and not as 4294967295.
            if (v->scalar.kind == ScalarKind::Sint) out.value = std::int32_t(std::uint32_t(v->bits));
            else if (v->scalar.kind == ScalarKind::Uint) out.value = std::uint32_t(v->bits);
            else if (v->scalar.kind == ScalarKind::AbstractInt) out.value = std::int64_t(v->bits);
            return out;
        };
        return resolve_type(tree_, types_, node, scoped);
    }

    const Operand* lookup(std::string_view name) const {
        // From the innermost scope outwards, so a name declared in a nested block hides the outer
        // one until that block's scope is popped.
        for (auto scope = scopes_.rbegin(); scope != scopes_.rend(); ++scope)
            if (const auto found = scope->find(name); found != scope->end()) return &found->second;
        return nullptr;
    }

    // One expression per global variable in the function, reused by every
    // reference to it.
    Result<Operand, ParseError> global(std::uint32_t index, Span span) {
        // The cache belongs to this lowering, and so to one function: a handle is an index into
        // that function's arena and means nothing in another's.
        if (const auto found = global_handles_.find(index); found != global_handles_.end()) return found->second;
        const GlobalVariable& g = module_.globals[index];
        Expression e;
        e.kind = ExpressionKind::GlobalVariable;
        e.index = index;
        // Textures and samplers are values themselves. Any other global is reached through a
        // pointer that carries its address space and access, and a read of it becomes a Load.
        const bool handle_space = g.space == AddressSpace::Handle;
        TypeHandle t = g.type;
        if (!handle_space) {
            auto p = types_.arena.pointer(g.type, g.space, g.access);
            if (!p) return unexpected(ParseError{std::move(p).error(), span});
            t = *p;
        }
        QV_LOWER_TRY(h, add(std::move(e), t, span, false));
        const Operand op{h, !handle_space};
        global_handles_.emplace(index, op);
        return op;
    }

    // A module constant or override by name; constants are not evaluated
    // at a point, so each use is its own expression (an abstract one takes
    // the type of its use).
    Result<Operand, ParseError> named_constant(std::uint32_t index, const Node& node) {
        const NamedConstant& c = module_.constants[index];
        // Set while a `const` or `const_assert` is evaluated, but not for an override's default or
        // a global's initialiser, which may depend on overrides.
        if (c.is_override && const_only_)
            return unexpected(lower_error(node, "a constant expression cannot read override " + c.name));
        // lower_constant records the type once the initialiser is lowered, so a missing type means
        // that has not happened yet.
        if (c.type == kNoType)
            return unexpected(lower_error(node, "constant " + c.name + " is used before its value is known"));
        Expression e;
        e.kind = ExpressionKind::NamedConstant;
        e.index = index;
        QV_LOWER_TRY(h, add(std::move(e), c.type, node.span, false));
        return Operand{h, false};
    }

    // The literal value of a constant scalar expression, as the scalar its
    // use has given it: a literal, or a module constant whose initialiser is
    // one (overrides are not constant).
    std::optional<Literal> literal_value(ExpressionHandle h) const {
        // Answers for scalars alone; lane_literals is the counterpart for vectors. An empty answer
        // means that the value is not known now, not that anything is wrong.
        const Expression& e = fn_.expressions[h];
        const Type& t = type(type_of(h));
        if (t.kind != TypeKind::Scalar) return std::nullopt;
        if (e.kind == ExpressionKind::Literal) return e.literal;
        if (e.kind != ExpressionKind::NamedConstant) return std::nullopt;
        const NamedConstant& c = module_.constants[e.index];
        if (c.is_override || c.init == kNoExpression) return std::nullopt;
        // Initialisers stay in this lowering's arena until lower_module has finished with all of
        // them.
        const bool same_arena = module_constants_;
        const Expression& init = same_arena ? fn_.expressions[c.init] : module_.constant_expressions[c.init];
        if (init.kind != ExpressionKind::Literal) return std::nullopt;
        // Converted to the type this use was given: with `const K = 4;`, a use that became an f32
        // yields the literal 4.0, not the integer.
        return convert_literal(init.literal, t.scalar);
    }

    // A folded constant replaces the operation it came from.
    Result<ExpressionHandle, ParseError> folded_literal(const Literal& literal, Span span) {
        // No kind is set: a fresh Expression counts as a Literal, here and wherever else only the
        // literal field is filled in.
        Expression e;
        e.literal = literal;
        return add(std::move(e), scalar_type(literal.scalar), span, false);
    }

    // Each use of a concrete function `const` reads its own copy of the
    // value, as a use of an abstract one does. The copy is a constant
    // expression in its own right, so `i + 5` folds and is checked like
    // `2 + 5`, and a `let` naming one use (`let j = i;`) makes that copy a
    // run-time value without making the constant one. Values of literals,
    // constructors and zero values of at most kMaxConstantCopy expressions
    // are copied (walked with a stack, not recursion); any other is read
    // through its declaration.
    static constexpr std::size_t kMaxConstantCopy = 64;

    // Works in two passes. The first walks the value without touching the arena and may give up
    // with an empty answer; the second appends the copies. Giving up therefore leaves nothing
    // behind, and the caller uses the declared expression instead.
    Result<std::optional<ExpressionHandle>, ParseError> constant_copy(ExpressionHandle root, Span span) {
        std::vector<ExpressionHandle> order;  // operands before the expressions reading them
        // The flag tells a first visit from the return to an expression whose operands are already
        // listed.
        std::vector<std::pair<ExpressionHandle, bool>> stack{{root, false}};
        std::set<ExpressionHandle> seen;
        while (!stack.empty()) {
            const auto [h, operands_done] = stack.back();
            stack.pop_back();
            if (operands_done) {
                order.push_back(h);
                continue;
            }
            // An operand used twice is listed once, and both uses later refer to the same copy.
            if (!seen.insert(h).second) continue;
            if (seen.size() > kMaxConstantCopy) return std::optional<ExpressionHandle>{};
            const Expression& e = fn_.expressions[h];
            std::vector<ExpressionHandle> operands;
            switch (e.kind) {
                case ExpressionKind::Literal:
                case ExpressionKind::ZeroValue:
                case ExpressionKind::NamedConstant: break;
                case ExpressionKind::Compose: operands = e.operands; break;
                case ExpressionKind::Splat: operands = {e.operand}; break;
                // A load, a call or a run-time operation is not repeated: the value it gave at the
                // declaration is the one to read.
                default: return std::optional<ExpressionHandle>{};
            }
            // The expression goes on the stack beneath its operands, and those in reverse. For a
            // constructor of a and b the list comes out as a, b, constructor, which is the order
            // the arena needs.
            stack.emplace_back(h, true);
            for (auto o = operands.rbegin(); o != operands.rend(); ++o) stack.emplace_back(*o, false);
        }
        std::map<ExpressionHandle, ExpressionHandle> copies;
        for (const ExpressionHandle h : order) {
            // Taken by value: appending the copy may move the arena's storage while the source is
            // still being read.
            Expression e = fn_.expressions[h];
            for (ExpressionHandle& o : e.operands) o = copies.at(o);
            // Remapped for a Splat alone, since in the other kinds copied here the operand field
            // refers to nothing in the map.
            if (e.kind == ExpressionKind::Splat) e.operand = copies.at(e.operand);
            // Matches how these kinds are added elsewhere: constructors take part in an Emit
            // range, while literals, zero values and named constants do not.
            const bool emitted = e.kind == ExpressionKind::Compose || e.kind == ExpressionKind::Splat;
            QV_LOWER_TRY(copy, add(std::move(e), type_of(h), span, emitted));
            copies[h] = copy;
        }
        const ExpressionHandle copy = copies.at(root);
        // Marked as constant, so that is_constant_value treats this use like the declaration. A
        // `let` that names the copy later overrides the mark.
        function_constants_.insert(copy);
        return std::optional<ExpressionHandle>{copy};
    }

    // The literal value of a constant scalar an operation outside a constant
    // expression may fold: a `let` names a run-time value, whatever its
    // initialiser, so `f32(i)` of `let i = 2;` is evaluated at run time.
    std::optional<Literal> foldable_value(ExpressionHandle h) const {
        if (let_values_.count(h)) return std::nullopt;
        return literal_value(h);
    }

    // Whether the expression is a constant expression's value: a literal or
    // constant written in place, a module or function `const`; a `let`'s
    // value is not, whatever its initialiser.
    bool is_constant_value(ExpressionHandle h) const {
        if (module_constants_) return true;
        // Must come before the next test. In `let j = i;` with a constant i, the copy that j names
        // is in both sets, and it has to count as a run-time value.
        if (let_values_.count(h)) return false;
        if (function_constants_.count(h)) return true;
        const Expression& e = fn_.expressions[h];
        if (e.kind == ExpressionKind::NamedConstant) return !module_.constants[e.index].is_override;
        if (e.kind == ExpressionKind::Literal) return true;
        if (e.kind == ExpressionKind::Splat) return is_constant_value(e.operand);
        // A constructor is constant when each of its components is, and an empty operand list is
        // not taken as one.
        if (e.kind != ExpressionKind::Compose || e.operands.empty()) return false;
        for (const ExpressionHandle o : e.operands)
            if (fn_.expressions[o].kind != ExpressionKind::Literal && !is_constant_value(o)) return false;
        return true;
    }

    // Why an operation on two constant values makes the shader invalid
    // (division by zero, overflow), lane by lane for vectors.
    std::optional<std::string> binary_refusal(BinaryOperator op, ExpressionHandle l, ExpressionHandle r,
                                              TypeHandle result) const {
        // Dividing by a run-time zero does not invalidate a shader, so nothing is judged unless
        // both sides are known constants.
        if (!is_constant_value(l) || !is_constant_value(r)) return std::nullopt;
        if (type(result).kind == TypeKind::Scalar) {
            const auto operands = constant_binary_operands(op, l, r);
            if (!operands) return std::nullopt;
            return binary_fold_refusal(op, operands->first, operands->second);
        }
        if (type(result).kind != TypeKind::Vector) return std::nullopt;
        // A scalar operand is repeated for each lane, so `vec2(6, 4) / 0` is judged as 6 / 0 and 4
        // / 0. The first lane with a refusal supplies the message.
        const auto lv = lane_literals(l, type(result).lanes);
        const auto rv = lane_literals(r, type(result).lanes);
        if (!lv || !rv) return std::nullopt;
        for (std::size_t i = 0; i < lv->size(); ++i)
            if (auto refusal = binary_fold_refusal(op, (*lv)[i], (*rv)[i])) return refusal;
        return std::nullopt;
    }

    // Constant arithmetic on two scalar constants, at abstract precision
    // while both are abstract.
    std::optional<Literal> try_fold_binary(BinaryOperator op, ExpressionHandle l, ExpressionHandle r) const {
        const auto operands = constant_binary_operands(op, l, r);
        if (!operands) return std::nullopt;
        return fold_binary(op, operands->first, operands->second);
    }

    // Two scalar constants as literals of the kinds their operation meets at.
    std::optional<std::pair<Literal, Literal>> constant_binary_operands(BinaryOperator op, ExpressionHandle l,
                                                                        ExpressionHandle r) const {
        auto lv = literal_value(l);
        auto rv = literal_value(r);
        if (!lv || !rv) return std::nullopt;
        Scalar ls = lv->scalar, rs = rv->scalar;
        // The two sides of a shift do not meet at one type: the amount becomes a u32 and the
        // shifted value keeps its own.
        if (op == BinaryOperator::ShiftLeft || op == BinaryOperator::ShiftRight) {
            rs = lower_is_abstract(rs) ? kU32 : rs;
        } else if (lower_is_abstract(ls) && lower_is_abstract(rs)) {
            // `1 + 2` stays an abstract integer, while `1 + 2.5` meets at abstract float, so
            // constants keep 64-bit precision until they are used.
            ls = rs = ls.kind == ScalarKind::AbstractFloat || rs.kind == ScalarKind::AbstractFloat ? kAbstractFloat
                                                                                                   : kAbstractInt;
        } else if (lower_is_abstract(ls)) {
            // With one concrete side the other follows it: in `2 * k` with an f32 constant k, the
            // 2 becomes 2.0 in f32 before the product is taken.
            ls = rs;
        } else if (lower_is_abstract(rs)) {
            rs = ls;
        }
        lv = convert_literal(*lv, ls);
        rv = convert_literal(*rv, rs);
        // A value that does not fit the other side's type only prevents folding here. The
        // conversion that binary_of performs afterwards reports it.
        if (!lv || !rv) return std::nullopt;
        return std::pair{*lv, *rv};
    }

    // A math built-in whose arguments are all scalar constants, folded; with
    // abstract_only, only when every argument is abstract (mixed abstract
    // kinds meet at abstract float).
    std::optional<Literal> try_fold_math(MathFunction math, const std::vector<ExpressionHandle>& args,
                                         bool abstract_only) {
        // Any argument without a known value ends the attempt, as does a function that fold_math
        // has no answer for. The caller then builds the call as an ordinary Math expression.
        std::vector<Literal> values;
        bool any_float = false;
        for (const ExpressionHandle a : args) {
            auto v = foldable_value(a);
            if (!v) return std::nullopt;
            if (abstract_only && !lower_is_abstract(v->scalar)) return std::nullopt;
            any_float = any_float || v->scalar.kind == ScalarKind::AbstractFloat;
            values.push_back(*v);
        }
        // For `max(1, 2.5)` the 1 is converted to 1.0 first, so both values reach fold_math as the
        // same kind.
        if (abstract_only && any_float)
            for (Literal& v : values) {
                const auto converted = convert_literal(v, kAbstractFloat);
                if (!converted) return std::nullopt;
                v = *converted;
            }
        return fold_math(math, values);
    }

    // The lane values of a constant scalar (repeated), splat or compose of
    // scalar literals.
    std::optional<std::vector<Literal>> lane_literals(ExpressionHandle h, std::uint8_t lanes) const {
        // A scalar answers for every lane, which is what lets `v * 2.0` be folded lane by lane.
        if (const auto v = literal_value(h)) return std::vector<Literal>(lanes, *v);
        const Expression& e = fn_.expressions[h];
        if (e.kind == ExpressionKind::NamedConstant) return named_lane_literals(h, lanes);
        if (e.kind == ExpressionKind::Splat) {
            const auto v = literal_value(e.operand);
            // A splat of another width is refused rather than stretched.
            if (!v || e.lanes != lanes) return std::nullopt;
            return std::vector<Literal>(lanes, *v);
        }
        // One operand per lane is required. `vec3(v2, 1.0)` has two operands for three lanes and
        // gives no answer, even if v2 is constant.
        if (e.kind != ExpressionKind::Compose || e.operands.size() != lanes) return std::nullopt;
        std::vector<Literal> out;
        for (const ExpressionHandle o : e.operands) {
            const auto v = literal_value(o);
            if (!v) return std::nullopt;
            out.push_back(*v);
        }
        return out;
    }

    // The lanes of a module constant vector whose initialiser is a compose
    // or splat of literals, in the scalar its use has given it.
    std::optional<std::vector<Literal>> named_lane_literals(ExpressionHandle h, std::uint8_t lanes) const {
        const Expression& e = fn_.expressions[h];
        const NamedConstant& c = module_.constants[e.index];
        const Type& t = type(type_of(h));
        // An override has no value yet, and a constant of another shape cannot supply the lanes
        // asked for.
        if (c.is_override || c.init == kNoExpression || t.kind != TypeKind::Vector || t.lanes != lanes)
            return std::nullopt;
        const ExpressionArena& arena = module_constants_ ? fn_.expressions : module_.constant_expressions;
        const Expression& init = arena[c.init];
        // A splat is spread into `lanes` references to its one operand, so both forms go through
        // the same loop below. An initialiser of any other kind leaves the list empty and fails
        // the size test.
        std::vector<ExpressionHandle> parts;
        if (init.kind == ExpressionKind::Splat) parts.assign(lanes, init.operand);
        else if (init.kind == ExpressionKind::Compose) parts = init.operands;
        if (parts.size() != lanes) return std::nullopt;
        std::vector<Literal> out;
        for (const ExpressionHandle part : parts) {
            if (part >= arena.size() || arena[part].kind != ExpressionKind::Literal) return std::nullopt;
            // As for scalars, the stored value may be abstract while this use already has a
            // concrete type; each lane is converted to the latter.
            const auto v = convert_literal(arena[part].literal, t.scalar);
            if (!v) return std::nullopt;
            out.push_back(*v);
        }
        return out;
    }

    // Constant vector arithmetic lane by lane (`vec3(1.0) * 2.0`), once both
    // operands have their concrete types; every lane must fold.
    std::optional<std::vector<Literal>> try_fold_lanes(BinaryOperator op, ExpressionHandle l, ExpressionHandle r,
                                                       std::uint8_t lanes) const {
        // `lanes` is the width of the result, so a scalar on either side is repeated to match the
        // vector on the other.
        const auto lv = lane_literals(l, lanes);
        const auto rv = lane_literals(r, lanes);
        if (!lv || !rv) return std::nullopt;
        std::vector<Literal> out;
        for (std::uint8_t i = 0; i < lanes; ++i) {
            const auto folded = fold_binary(op, (*lv)[i], (*rv)[i]);
            if (!folded) return std::nullopt;
            out.push_back(*folded);
        }
        return out;
    }

    // ---- Expressions.

    Result<ExpressionHandle, ParseError> value(NodeId id) {
        // The read side of operand(): memory references are loaded, anything else is passed on.
        // Use operand() directly where the memory itself is wanted, as for an assignment or `&`.
        QV_LOWER_TRY(op, operand(id));
        if (!op.pointer) return op.handle;
        return load(op.handle, tree_.node(id).span);
    }

    Result<ExpressionHandle, ParseError> load(ExpressionHandle pointer, Span span) {
        const Type& pt = type(type_of(pointer));
        TypeHandle pointee = pt.base;
        // Reading an atomic<u32> gives a u32; the atomic type belongs to the memory, not to the
        // value.
        if (type(pointee).kind == TypeKind::Atomic) pointee = scalar_type(type(pointee).scalar);
        Expression e;
        e.kind = ExpressionKind::Load;
        e.base = pointer;
        // Emitted, so the read happens at a fixed point in the block. A store that follows flushes
        // first, so a value loaded before the store is the old one.
        return add(std::move(e), pointee, span, true);
    }

    // Lowers one expression node without forcing a read, so `a[i].b` builds up a reference that
    // can be either loaded or stored to. Sub-expressions are appended before the expression that
    // uses them.
    Result<Operand, ParseError> operand(NodeId id) {
        const Node& node = tree_.node(id);
        switch (node.kind) {
            case NodeKind::Paren: return operand(node.value);
            case NodeKind::IntLiteral: return literal_int(node);
            case NodeKind::FloatLiteral: return literal_float(node);
            case NodeKind::BoolLiteral: {
                Expression e;
                e.literal = Literal{kBool, node.name == "true" ? 1u : 0u};
                QV_LOWER_TRY(h, add(std::move(e), scalar_type(kBool), node.span, false));
                return Operand{h, false};
            }
            case NodeKind::Identifier: {
                // A name with template arguments, such as `array<f32, 4>`, is a type and not a
                // value, and leaves the switch as unsupported.
                if (!node.children.empty()) break;
                // Names resolve in the order local, global variable, module constant. The module's
                // own names cannot clash with each other, so it is the locals' place at the front
                // that matters.
                if (const Operand* op = lookup(node.name)) {
                    if (const auto abstract = abstract_constants_.find(op->handle);
                        !op->pointer && abstract != abstract_constants_.end()) {
                        const Literal value = abstract->second;
                        // A new abstract literal for each use, because concretize rewrites
                        // literals in place: with `const N = 2;`, one use may become an i32 and
                        // another an f32.
                        QV_LOWER_TRY(copy, folded_literal(value, node.span));
                        function_constants_.insert(copy);
                        return Operand{copy, false};
                    }
                    if (!op->pointer && function_constants_.count(op->handle) && !let_values_.count(op->handle)) {
                        QV_LOWER_TRY(copy, constant_copy(op->handle, node.span));
                        // Without a copy, because the value is too large or of another kind, the
                        // declared expression itself is the operand.
                        if (copy) return Operand{*copy, false};
                    }
                    return *op;
                }
                if (const auto g = names_.globals.find(node.name); g != names_.globals.end()) {
                    // Module-level initialisers are fixed before the shader runs, so the contents
                    // of a variable are not available to them.
                    if (module_constants_)
                        return unexpected(lower_error(node, "a constant expression cannot read " + std::string(node.name)));
                    return global(g->second, node.span);
                }
                if (const auto c = names_.constants.find(node.name); c != names_.constants.end())
                    return named_constant(c->second, node);
                return unexpected(lower_error(node, "unknown name " + std::string(node.name)));
            }
            case NodeKind::Unary: return unary(node);
            case NodeKind::Binary: {
                // The left operand is lowered before the right one, and both may append several
                // expressions ahead of the operator.
                QV_LOWER_TRY(h, binary(node, *lower_binary_operator(node.op), node.children[0], node.children[1]));
                return Operand{h, false};
            }
            case NodeKind::MemberAccess: return member(node);
            case NodeKind::Index: return index(node);
            case NodeKind::Call: {
                QV_LOWER_TRY(h, call(node));
                // A call of a function without a result is a statement only.
                if (h == kNoExpression)
                    return unexpected(lower_error(node, std::string(tree_.node(node.value).name) + " returns no value"));
                return Operand{h, false};
            }
            default: break;
        }
        return unexpected(lower_error(node, "unsupported construct: " + std::string(node_kind_name(node.kind))));
    }

    Result<Operand, ParseError> literal_int(const Node& node) {
        // The token's text still has its suffix, which fixes the type: `4u` is a u32, `4i` an i32
        // and a bare `4` is abstract.
        std::string_view text = node.name;
        Scalar scalar = kAbstractInt;
        if (text.back() == 'u') scalar = kU32;
        if (text.back() == 'i') scalar = kI32;
        if (!lower_is_abstract(scalar)) text.remove_suffix(1);
        // strtoull needs a terminated string, which a view into the source does not give.
        const std::string digits(text);
        errno = 0;
        // Base 0 lets the prefix decide, so `0x1F` reads as 31. A decimal literal with a leading
        // zero, which would be taken as octal, has been refused by the lexer.
        const unsigned long long v = std::strtoull(digits.c_str(), nullptr, 0);
        // errno reports a value beyond 64 bits. The suffixed types have the tighter limits
        // 4294967295 for u32 and 2147483647 for i32; a minus sign is a separate operator and plays
        // no part here.
        if (errno != 0 || (!lower_is_abstract(scalar) && v > (scalar == kU32 ? 0xFFFFFFFFull : 0x7FFFFFFFull)))
            return unexpected(lower_error(node, "integer literal out of range"));
        Expression e;
        e.literal = Literal{scalar, v};
        QV_LOWER_TRY(h, add(std::move(e), scalar_type(scalar), node.span, false));
        return Operand{h, false};
    }

    Result<Operand, ParseError> literal_float(const Node& node) {
        std::string text(node.name);
        Scalar scalar = kAbstractFloat;
        if (text.back() == 'f') scalar = kF32;
        if (text.back() == 'h') scalar = kF16;
        if (!lower_is_abstract(scalar) && text.rfind("0x", 0) != 0) text.pop_back();
        const double v = std::strtod(text.c_str(), nullptr);
        // A literal names a finite value of its type: 1e39f has none.
        const bool fits = scalar == kF32   ? std::isfinite(static_cast<float>(v))
                          : scalar == kF16 ? std::isfinite(v) && std::fabs(v) < 65520.0
                                           : std::isfinite(v);
        // The f16 bound follows from rounding: the largest finite value is 65504, and from 65520,
        // halfway to 65536, a number would round to infinity.
        if (!fits)
            return unexpected(lower_error(node, "the literal " + std::string(node.name) + " is out of range for " +
                                                    render_scalar(scalar)));
        // An f32 is stored as the 32-bit pattern of the float; f16 and abstract floats are stored
        // as the pattern of a double. Code that reads the bits has to look at the scalar first.
        Expression e;
        e.literal = scalar == kF32 ? Literal{scalar, std::bit_cast<std::uint32_t>(static_cast<float>(v))}
                                   : Literal{scalar, std::bit_cast<std::uint64_t>(v)};
        QV_LOWER_TRY(h, add(std::move(e), scalar_type(scalar), node.span, false));
        return Operand{h, false};
    }

    Result<Operand, ParseError> unary(const Node& node) {
        if (node.op == TokenKind::And) {  // address-of: the pointer itself
            QV_LOWER_TRY(op, operand(node.value));
            if (!op.pointer) return unexpected(lower_error(node, "cannot take the address of a value"));
            // Same expression, but no longer marked as memory, so value() hands the pointer on
            // instead of loading through it.
            return Operand{op.handle, false};
        }
        if (node.op == TokenKind::Star) {
            QV_LOWER_TRY(h, value(node.value));
            if (type(type_of(h)).kind != TypeKind::Pointer)
                return unexpected(lower_error(node, "cannot dereference " + types_.arena.render(type_of(h))));
            // The reverse of address-of: the pointer value becomes a memory reference, which a
            // read loads and an assignment stores to.
            return Operand{h, true};
        }
        QV_LOWER_TRY(h, value(node.value));
        Expression& operand_e = fn_.expressions.at(h);
        // A negated abstract literal stays a literal, so it can still take
        // the type its use gives.
        if (node.op == TokenKind::Minus && operand_e.kind == ExpressionKind::Literal &&
            lower_is_abstract(operand_e.literal.scalar)) {
            // Rewriting in place does not disturb other uses, since the literal was appended for
            // this operand: a use of an abstract constant gets a copy of its own.
            if (operand_e.literal.scalar.kind == ScalarKind::AbstractInt)
                operand_e.literal.bits = static_cast<std::uint64_t>(-static_cast<std::int64_t>(operand_e.literal.bits));
            else
                operand_e.literal.bits = std::bit_cast<std::uint64_t>(-std::bit_cast<double>(operand_e.literal.bits));
            // The literal now stands for the sign and the number together, and errors about it
            // should mark both.
            fn_.expressions.set_span(h, node.span);
            return Operand{h, false};
        }
        const UnaryOperator op = node.op == TokenKind::Minus ? UnaryOperator::Negate
                                 : node.op == TokenKind::Bang ? UnaryOperator::LogicalNot
                                                              : UnaryOperator::BitwiseNot;
        // Folding is limited to constant contexts. Elsewhere the operation stays in the IR as a
        // Unary expression.
        if (const_context_)
            if (const auto v = literal_value(h))
                if (const auto folded = fold_unary(op, *v)) {
                    QV_LOWER_TRY(f, folded_literal(*folded, node.span));
                    return Operand{f, false};
                }
        // A constant vector negates or inverts lane by lane, once it has its
        // concrete type.
        if (const_context_ && type(type_of(h)).kind == TypeKind::Vector) {
            QV_LOWER_CHECK(concretize_default(h, node));
            const TypeHandle vt = type_of(h);
            if (const auto lanes = lane_literals(h, type(vt).lanes)) {
                std::vector<Literal> folded;
                for (const Literal& lane : *lanes)
                    if (const auto f = fold_unary(op, lane)) folded.push_back(*f);
                // A lane that does not fold is missing from the list, so a shorter list means that
                // the whole operation is built as an ordinary one.
                if (folded.size() == lanes->size()) {
                    Expression e;
                    e.kind = ExpressionKind::Compose;
                    e.type = vt;
                    for (const Literal& lane : folded) {
                        QV_LOWER_TRY(l, folded_literal(lane, node.span));
                        e.operands.push_back(l);
                    }
                    QV_LOWER_TRY(r, add(std::move(e), vt, node.span, true));
                    return Operand{r, false};
                }
            }
        }
        // An operand that is still abstract takes its default type now: outside a constant context
        // `-vec2(1, 2)` becomes a negation of a vec2<i32>.
        QV_LOWER_CHECK(concretize_default(h, node));
        {
            // - of signed integers and floats, ! of booleans, ~ of integers;
            // each on a scalar or a vector of it.
            const Type& t = type(type_of(h));
            const ScalarKind k = t.scalar.kind;
            // The scalar alone is not enough to judge by, since a matrix has one too.
            const bool shape = t.kind == TypeKind::Scalar || t.kind == TypeKind::Vector;
            const bool fits = shape && (op == UnaryOperator::Negate       ? k == ScalarKind::Sint || k == ScalarKind::Float
                                        : op == UnaryOperator::LogicalNot ? k == ScalarKind::Bool
                                                                          : k == ScalarKind::Sint || k == ScalarKind::Uint);
            if (!fits) {
                const char* symbol = op == UnaryOperator::Negate ? "-" : op == UnaryOperator::LogicalNot ? "!" : "~";
                return unexpected(lower_error(node, std::string("cannot apply ") + symbol + " to " +
                                                        types_.arena.render(type_of(h))));
            }
        }
        // The result has the operand's own type for all three operators.
        Expression e;
        e.kind = ExpressionKind::Unary;
        e.unary = op;
        e.operand = h;
        QV_LOWER_TRY(r, add(std::move(e), type_of(h), node.span, true));
        return Operand{r, false};
    }

    // Arithmetic result types: vector with scalar gives the vector; the
    // matrix products give what linear algebra gives.
    TypeHandle arithmetic_type(BinaryOperator op, TypeHandle l, TypeHandle r) {
        const Type& lt = type(l);
        const Type& rt = type(r);
        // In the type, `lanes` is a matrix's row count. A mat4x3 times a vec4 gives a vec3, one
        // component for each row.
        if (op == BinaryOperator::Multiply && lt.kind == TypeKind::Matrix && rt.kind == TypeKind::Vector)
            return *types_.arena.vector(lt.scalar, lt.lanes);
        // A vector on the left is taken as a row: a vec3 times a mat4x3 gives a vec4, one
        // component for each column.
        if (op == BinaryOperator::Multiply && lt.kind == TypeKind::Vector && rt.kind == TypeKind::Matrix)
            return *types_.arena.vector(rt.scalar, rt.columns);
        // The result has the right side's columns and the left side's rows: mat2x3 times mat4x2
        // gives mat4x3.
        if (op == BinaryOperator::Multiply && lt.kind == TypeKind::Matrix && rt.kind == TypeKind::Matrix)
            return *types_.arena.matrix(lt.scalar, rt.columns, lt.lanes);
        // `2.0 * v` has the type of v. Shifts are excluded, because their result follows the
        // shifted value and not the amount.
        if (lt.kind == TypeKind::Scalar && rt.kind != TypeKind::Scalar &&
            op != BinaryOperator::ShiftLeft && op != BinaryOperator::ShiftRight)
            return r;
        return l;
    }

    Result<ExpressionHandle, ParseError> binary(const Node& node, BinaryOperator op, NodeId left, NodeId right) {
        // Both sides are read as values here; a compound assignment has its old value loaded
        // already and enters at binary_of.
        QV_LOWER_TRY(l, value(left));
        QV_LOWER_TRY(r, value(right));
        return binary_of(node, op, l, r);
    }

    Result<ExpressionHandle, ParseError> binary_of(const Node& node, BinaryOperator op, ExpressionHandle l,
                                                   ExpressionHandle r) {
        // The steps below depend on their order. Scalar constants are folded or refused while
        // still abstract, then abstract operands take types, then the types are checked against
        // the operator, and only then is a result type derived and a vector folded.
        const auto ls = scalar_of(type_of(l));
        const auto rs = scalar_of(type_of(r));
        if (!ls || !rs) return unexpected(lower_error(node, "operands of a binary operator must be numbers or booleans"));
        // `const X = 2 * 3;` ends here with a single literal 6, still abstract, and no Binary
        // expression is built.
        if (const_context_)
            if (const auto folded = try_fold_binary(op, l, r)) return folded_literal(*folded, node.span);
        // Scalars are judged at the precision they meet at, before an
        // abstract operand takes a type.
        if (type(type_of(l)).kind == TypeKind::Scalar && type(type_of(r)).kind == TypeKind::Scalar)
            if (auto refusal = binary_refusal(op, l, r, type_of(l)))
                return unexpected(lower_error(node, std::move(*refusal)));
        const bool shift = op == BinaryOperator::ShiftLeft || op == BinaryOperator::ShiftRight;
        if (shift) {
            // The left side follows no one in a shift and takes its default type, while the amount
            // is a u32 whatever the left side is.
            QV_LOWER_CHECK(concretize_default(l, node));
            QV_LOWER_CHECK(concretize(r, kU32, node));
            // The abstract left operand has its type now: `1 << 32u` shifts
            // an i32 past its width.
            if (type(type_of(l)).kind == TypeKind::Scalar && type(type_of(r)).kind == TypeKind::Scalar)
                if (auto refusal = binary_refusal(op, l, r, type_of(l)))
                    return unexpected(lower_error(node, std::move(*refusal)));
        } else if (lower_is_abstract(*ls) && !lower_is_abstract(*rs)) {
            // In `2 * x` with an f32 x, the literal is rewritten to the f32 2.0 before the product
            // is built.
            QV_LOWER_CHECK(concretize(l, *rs, node));
        } else if (lower_is_abstract(*rs) && !lower_is_abstract(*ls)) {
            QV_LOWER_CHECK(concretize(r, *ls, node));
        } else if (lower_is_abstract(*ls) && lower_is_abstract(*rs)) {
            // Both sides are abstract and were not folded, as in `1 + 2.5` outside a constant
            // context: one float among them makes both f32, otherwise both are i32.
            const Scalar s = ls->kind == ScalarKind::AbstractFloat || rs->kind == ScalarKind::AbstractFloat ? kF32 : kI32;
            QV_LOWER_CHECK(concretize(l, s, node));
            QV_LOWER_CHECK(concretize(r, s, node));
        }
        // Checked once both sides are concrete, so that the message names the types the operator
        // would really see.
        if (!binary_operands_fit(types_.arena, op, type_of(l), type_of(r)))
            return unexpected(lower_error(node, "cannot apply " + std::string(binary_operator_symbol(op)) + " to " +
                                                    types_.arena.render(type_of(l)) + " and " +
                                                    types_.arena.render(type_of(r))));
        TypeHandle result = arithmetic_type(op, type_of(l), type_of(r));
        // Relies on the six comparisons standing next to each other in the enumeration. Comparing
        // two vec3<f32> gives a vec3<bool>, so the shape is kept and only the component changes.
        if (op >= BinaryOperator::Equal && op <= BinaryOperator::GreaterEqual) result = with_scalar(result, kBool);
        if (op == BinaryOperator::LogicalAnd || op == BinaryOperator::LogicalOr) result = scalar_type(kBool);
        // Vectors are judged this late because their lanes may have been abstract until the
        // conversions above.
        if (type(result).kind == TypeKind::Vector)
            if (auto refusal = binary_refusal(op, l, r, result))
                return unexpected(lower_error(node, std::move(*refusal)));
        // A constant vector becomes a constructor of literals, a form lane_literals can read again
        // when it is an operand of a further constant expression.
        if (const_context_ && type(result).kind == TypeKind::Vector)
            if (const auto lanes = try_fold_lanes(op, l, r, type(result).lanes)) {
                Expression e;
                e.kind = ExpressionKind::Compose;
                e.type = result;
                for (const Literal& lane : *lanes) {
                    QV_LOWER_TRY(h, folded_literal(lane, node.span));
                    e.operands.push_back(h);
                }
                return add(std::move(e), result, node.span, true);
            }
        Expression e;
        e.kind = ExpressionKind::Binary;
        e.binary = op;
        e.operands = {l, r};
        return add(std::move(e), result, node.span, true);
    }

    static std::optional<std::uint8_t> lane_of(char c) {
        // Both letter sets give the same lanes; member() refuses a swizzle that mixes them.
        switch (c) {
            case 'x': case 'r': return 0;
            case 'y': case 'g': return 1;
            case 'z': case 'b': return 2;
            case 'w': case 'a': return 3;
            default: return std::nullopt;
        }
    }

    // The element type of an indexable type: array element, vector
    // component, matrix column.
    std::optional<TypeHandle> element_of(TypeHandle t) {
        // A matrix is indexed by column, so its element is a vector with as many lanes as the
        // matrix has rows. Structures have no element type: their members differ and are selected
        // by name.
        const Type& ty = type(t);
        if (ty.kind == TypeKind::Array || ty.kind == TypeKind::BindingArray) return ty.base;
        if (ty.kind == TypeKind::Vector) return scalar_type(ty.scalar);
        if (ty.kind == TypeKind::Matrix) return *types_.arena.vector(ty.scalar, ty.lanes);
        return std::nullopt;
    }

    // A pointer value (an argument, a `let` of `&x`) indexes and selects
    // members like the memory it points at.
    Operand through_pointer(Operand op) const {
        // This makes `p.x` and `p[i]` on a pointer p mean `(*p).x` and `(*p)[i]`. An operand
        // already marked as memory is unchanged.
        if (!op.pointer && type(type_of(op.handle)).kind == TypeKind::Pointer) op.pointer = true;
        return op;
    }

    // Indexing memory yields memory: `a[i]` is a pointer to the element, with the address space
    // and access of the whole, and nothing is loaded until a value is asked for. Indexing a plain
    // value yields the element's value.
    Result<Operand, ParseError> index(const Node& node) {
        QV_LOWER_TRY(base_operand, operand(node.children[0]));
        const Operand base = through_pointer(base_operand);
        const Type& bt = type(type_of(base.handle));
        // For memory the type in hand is the pointer's, so the type it points at decides whether
        // it can be indexed.
        const auto element = element_of(base.pointer ? bt.base : type_of(base.handle));
        if (!element) return unexpected(lower_error(node, "cannot index " + types_.arena.render(type_of(base.handle))));
        TypeHandle t = *element;
        if (base.pointer) {
            auto p = types_.arena.pointer(t, bt.space, bt.access);
            if (!p) return unexpected(lower_error(node, std::move(p).error()));
            t = *p;
        }
        Expression e;
        e.base = base.handle;
        const Node& index_node = tree_.node(node.children[1]);
        if (index_node.kind == NodeKind::IntLiteral) {
            // A literal index is stored as a number in the AccessIndex itself. The literal is
            // appended to the arena all the same; only its bits are used.
            QV_LOWER_TRY(lit, literal_int(index_node));
            e.kind = ExpressionKind::AccessIndex;
            e.index = static_cast<std::uint32_t>(fn_.expressions[lit.handle].literal.bits);
        } else {
            QV_LOWER_TRY(i, value(node.children[1]));
            // An abstract index, for instance a module constant without a type, becomes an i32.
            QV_LOWER_CHECK(concretize_default(i, node));
            e.kind = ExpressionKind::Access;
            e.index_expression = i;
        }
        QV_LOWER_TRY(h, add(std::move(e), t, node.span, true));
        return Operand{h, base.pointer};
    }

    // Handles swizzles of vectors and members of structures, on values and on memory alike. What
    // comes back is memory only when the base was memory and a single component or member was
    // selected.
    Result<Operand, ParseError> member(const Node& node) {
        QV_LOWER_TRY(base_operand, operand(node.value));
        const Operand base = through_pointer(base_operand);
        TypeHandle base_type = type_of(base.handle);
        const Type* bt = &type(base_type);
        const Type* pointee = base.pointer ? &type(bt->base) : bt;
        if (pointee->kind == TypeKind::Vector) {
            std::array<std::uint8_t, 4> pattern{};
            if (node.name.size() > 4) return unexpected(lower_error(node, "invalid swizzle " + std::string(node.name)));
            // Letters of one set only: xyzw or rgba.
            if (node.name.find_first_of("xyzw") != std::string_view::npos &&
                node.name.find_first_of("rgba") != std::string_view::npos)
                return unexpected(lower_error(node, "the swizzle " + std::string(node.name) +
                                                        " mixes xyzw and rgba letters"));
            // For `.zy` the pattern becomes {2, 1}. Asking a vec3 for `.w` fails, as lane 3 is not
            // below its 3 lanes.
            for (std::size_t i = 0; i < node.name.size(); ++i) {
                const auto lane = lane_of(node.name[i]);
                if (!lane || *lane >= pointee->lanes)
                    return unexpected(lower_error(node, "invalid swizzle " + std::string(node.name)));
                pattern[i] = *lane;
            }
            // A constant vector's lanes are read at once.
            if (const_context_ && !base.pointer)
                if (const auto lanes = lane_literals(base.handle, pointee->lanes)) {
                    const std::vector<Literal> values = *lanes;
                    // One letter gives a scalar and not a vector of one lane, so it needs no
                    // constructor.
                    if (node.name.size() == 1) {
                        QV_LOWER_TRY(h, folded_literal(values[pattern[0]], node.span));
                        return Operand{h, false};
                    }
                    const TypeHandle vt = *types_.arena.vector(pointee->scalar, static_cast<std::uint8_t>(node.name.size()));
                    Expression e;
                    e.kind = ExpressionKind::Compose;
                    e.type = vt;
                    for (std::size_t i = 0; i < node.name.size(); ++i) {
                        QV_LOWER_TRY(l, folded_literal(values[pattern[i]], node.span));
                        e.operands.push_back(l);
                    }
                    QV_LOWER_TRY(h, add(std::move(e), vt, node.span, true));
                    return Operand{h, false};
                }
            // On memory this gives a pointer to the one component, so `v.x = 1.0` stores into it
            // and leaves the other lanes alone.
            if (node.name.size() == 1) {
                Expression e;
                e.kind = ExpressionKind::AccessIndex;
                e.base = base.handle;
                e.index = pattern[0];
                TypeHandle t = scalar_type(pointee->scalar);
                if (base.pointer) t = *types_.arena.pointer(t, bt->space, bt->access);
                QV_LOWER_TRY(h, add(std::move(e), t, node.span, true));
                return Operand{h, base.pointer};
            }
            ExpressionHandle vector = base.handle;
            const Scalar s = pointee->scalar;
            // Several lanes have no single address, so the whole vector is loaded and the swizzle
            // works on the value. The result is not memory, which is why `v.xy = ...` is refused
            // by reference().
            if (base.pointer) {
                QV_LOWER_TRY(loaded, load(base.handle, tree_.node(node.value).span));
                vector = loaded;
            }
            Expression e;
            e.kind = ExpressionKind::Swizzle;
            e.base = vector;
            e.lanes = static_cast<std::uint8_t>(node.name.size());
            e.pattern = pattern;
            QV_LOWER_TRY(h, add(std::move(e), *types_.arena.vector(s, e.lanes), node.span, true));
            return Operand{h, false};
        }
        if (pointee->kind == TypeKind::Struct) {
            // The index recorded is the member's position in the structure's declaration. Names
            // are compared in full, and a name that is not found is an error.
            for (std::size_t i = 0; i < pointee->members.size(); ++i) {
                if (pointee->members[i].name != node.name) continue;
                Expression e;
                e.kind = ExpressionKind::AccessIndex;
                e.base = base.handle;
                e.index = static_cast<std::uint32_t>(i);
                TypeHandle t = pointee->members[i].type;
                // A pointer to the member keeps the address space and access of the structure it
                // lies in.
                if (base.pointer) t = *types_.arena.pointer(t, bt->space, bt->access);
                QV_LOWER_TRY(h, add(std::move(e), t, node.span, true));
                return Operand{h, base.pointer};
            }
            return unexpected(lower_error(node, "no member " + std::string(node.name) + " in " + pointee->name));
        }
        return unexpected(lower_error(node, "no member " + std::string(node.name) + " in " + types_.arena.render(base_type)));
    }

    // Texel type of an image read: vec4 of the sampled kind, f32 for a
    // depth texture (vec4<f32> when gathered), the format's channel type
    // for a storage texture.
    TypeHandle texel_type(const ImageInfo& image, bool gather) {
        // A depth texture has one channel, so a plain read is a scalar; gathering takes that
        // channel from four texels and fills a vector.
        if (image.image_class == ImageClass::Depth)
            return gather ? *types_.arena.vector(kF32, 4) : scalar_type(kF32);
        // For a storage texture the channel type is read off the format's name: `r32uint` gives
        // u32, `rgba8sint` gives i32, and formats naming neither, such as `rgba8unorm`, read as
        // f32.
        Scalar s = kF32;
        if (image.image_class == ImageClass::Sampled) s = Scalar{image.sampled_kind, 4};
        else if (image.format.find("uint") != std::string::npos) s = kU32;
        else if (image.format.find("sint") != std::string::npos) s = kI32;
        return *types_.arena.vector(s, 4);
    }

    // The components of a texture's coordinate (and of its texel offsets,
    // which a cube has not).
    static std::uint8_t coordinate_lanes(const ImageInfo& image, bool offset) {
        switch (image.dimension) {
            case ImageDimension::D1: return 1;
            case ImageDimension::D2: return 2;
            case ImageDimension::D3: return 3;
            // Zero lanes fit no type in texture_argument, so any offset given with a cube texture
            // is refused.
            case ImageDimension::Cube: return offset ? 0 : 3;
        }
        return 0;
    }

    // One argument of a texture built-in: an abstract number takes i32 or
    // f32, then the value must be an integer or f32 scalar or vector of the
    // given components.
    Result<void, ParseError> texture_argument(const Node& node, const std::string& fn, const char* role,
                                              ExpressionHandle h, bool integer, std::uint8_t lanes) {
        // Optional arguments that were not given pass; the caller has already refused the call if
        // a required one is missing.
        if (h == kNoExpression) return {};
        QV_LOWER_CHECK(concretize(h, integer ? kI32 : kF32, node));
        const Type& t = type(type_of(h));
        // One lane means a scalar, more mean a vector of exactly that width. With zero neither
        // form matches, and the message then says that the argument must be absent.
        const bool shape = lanes == 1 ? t.kind == TypeKind::Scalar : t.kind == TypeKind::Vector && t.lanes == lanes;
        // Integers may be signed or unsigned, but floats have to be f32: an f16 coordinate is
        // refused.
        const bool kind = integer ? t.scalar.kind == ScalarKind::Sint || t.scalar.kind == ScalarKind::Uint
                                  : t.scalar == kF32;
        if (shape && kind) return {};
        const std::string vec = lanes == 1 ? "" : "vec" + std::to_string(lanes);
        const std::string want = lanes == 0     ? "absent"
                                 : integer      ? (lanes == 1 ? "i32 or u32" : vec + "<i32> or " + vec + "<u32>")
                                 : lanes == 1 ? "f32"
                                              : vec + "<f32>";
        return unexpected(lower_error(node, fn + "'s " + role + " must be " + want + ", not " +
                                                types_.arena.render(type_of(h))));
    }

    Result<ExpressionHandle, ParseError> texture_call(const Node& node, std::string_view name,
                                                      const std::vector<ExpressionHandle>& given) {
        // A copy, because the component that may lead textureGather's arguments is taken out of
        // the list.
        std::vector<ExpressionHandle> args = given;
        const std::string fn(name);
        // textureGather(component, t, s, coords, ...) names the component first.
        std::optional<std::uint8_t> component;
        if (name == "textureGather" && !args.empty() && type(type_of(args[0])).kind != TypeKind::Image) {
            const Expression& c = fn_.expressions[args[0]];
            if (c.kind != ExpressionKind::Literal) return unexpected(lower_error(node, "textureGather's component must be a constant"));
            // The bits are compared as unsigned, so a negative literal is refused as well.
            if (c.literal.bits > 3) return unexpected(lower_error(node, "textureGather's component must be 0, 1, 2 or 3"));
            component = static_cast<std::uint8_t>(c.literal.bits);
            args.erase(args.begin());
        } else if (name == "textureGather") {
            // A gather without a component reads the first channel.
            component = 0;
        }
        if (args.empty() || type(type_of(args[0])).kind != TypeKind::Image)
            return unexpected(lower_error(node, fn + " needs a texture"));
        const ImageInfo image = type(type_of(args[0])).image;
        Expression e;
        e.image = args[0];
        std::size_t next = 1;
        // Running out of arguments yields kNoExpression and is no error yet. The tests further
        // down compare `next` with the count and look at the required fields, which catches calls
        // that are too short or too long in one place.
        const auto take = [&]() -> ExpressionHandle { return next < args.size() ? args[next++] : kNoExpression; };
        // textureLoad takes texel coordinates as integers and no sampler, so it is built apart
        // from the sampling functions.
        if (name == "textureLoad") {
            e.kind = ExpressionKind::ImageLoad;
            e.coordinate = take();
            if (image.arrayed) e.array_index = take();
            bool missing = e.coordinate == kNoExpression || (image.arrayed && e.array_index == kNoExpression);
            // Sampled and depth textures name a level, multisampled ones a sample.
            if (image.image_class != ImageClass::Storage) {
                if (image.multisampled) e.sample = take();
                else e.level = take();
                // A level and a sample index are alternatives; for a texture that is not a storage
                // texture one of them has to be there.
                missing = missing || (e.sample == kNoExpression && e.level == kNoExpression);
            }
            if (missing || next != args.size())
                return unexpected(lower_error(node, fn + " has the wrong number of arguments"));
            QV_LOWER_CHECK(texture_argument(node, fn, "coordinate", e.coordinate, true, coordinate_lanes(image, false)));
            QV_LOWER_CHECK(texture_argument(node, fn, "array index", e.array_index, true, 1));
            QV_LOWER_CHECK(texture_argument(node, fn, "level", e.level, true, 1));
            QV_LOWER_CHECK(texture_argument(node, fn, "sample index", e.sample, true, 1));
            return add(std::move(e), texel_type(image, false), node.span, true);
        }
        // The calls of take() below follow WGSL's order of arguments: sampler, coordinate, array
        // index, what the variant adds, then the offset. Moving one of them would shift the
        // arguments after it into the wrong fields.
        e.kind = ExpressionKind::ImageSample;
        e.sampler = take();
        e.coordinate = take();
        if (image.arrayed) e.array_index = take();
        e.gather = component;
        if (name == "textureSampleLevel") {
            e.level_kind = SampleLevel::Exact;
            e.level = take();
        } else if (name == "textureSampleBias") {
            e.level_kind = SampleLevel::Bias;
            e.level = take();
        } else if (name == "textureSampleGrad") {
            e.level_kind = SampleLevel::Gradient;
            e.gradient_x = take();
            e.gradient_y = take();
        } else if (name == "textureSampleCompare" || name == "textureSampleCompareLevel" ||
                   name == "textureGatherCompare") {
            e.depth_ref = take();
            // The plain comparison picks its level from derivatives; the other two read level 0
            // and need none.
            e.level_kind = name == "textureSampleCompare" ? SampleLevel::Auto : SampleLevel::Zero;
        } else if (name == "textureGather" || name == "textureSampleBaseClampToEdge") {
            e.level_kind = SampleLevel::Zero;
        } else if (name != "textureSample") {
            return unexpected(lower_error(node, "unsupported construct: call of " + fn));
        }
        // Taken last, because the offset is the final and optional argument in each variant.
        e.offset = take();
        if (e.sampler == kNoExpression || e.coordinate == kNoExpression || next != args.size())
            return unexpected(lower_error(node, fn + " has the wrong number of arguments"));
        const Type& sampler = type(type_of(e.sampler));
        const bool compares = e.depth_ref != kNoExpression;
        // The kind of sampler follows from the function: one with a depth reference needs a
        // comparison sampler, the others need an ordinary one.
        if (sampler.kind != TypeKind::Sampler || sampler.comparison != compares)
            return unexpected(lower_error(node, fn + " needs a " + (compares ? "sampler_comparison" : "sampler") +
                                                    ", not " + types_.arena.render(type_of(e.sampler))));
        if (compares && image.image_class != ImageClass::Depth)
            return unexpected(lower_error(node, fn + " needs a depth texture"));
        const std::uint8_t lanes = coordinate_lanes(image, false);
        // Coordinates are f32 here, in contrast to textureLoad, and the gradients have as many
        // components as the coordinate.
        QV_LOWER_CHECK(texture_argument(node, fn, "coordinate", e.coordinate, false, lanes));
        QV_LOWER_CHECK(texture_argument(node, fn, "array index", e.array_index, true, 1));
        // A depth texture's explicit level is a mip index; other levels are f32.
        const bool integer_level = e.level_kind == SampleLevel::Exact && image.image_class == ImageClass::Depth;
        QV_LOWER_CHECK(texture_argument(node, fn, "level", e.level, integer_level, 1));
        QV_LOWER_CHECK(texture_argument(node, fn, "gradient", e.gradient_x, false, lanes));
        QV_LOWER_CHECK(texture_argument(node, fn, "gradient", e.gradient_y, false, lanes));
        QV_LOWER_CHECK(texture_argument(node, fn, "depth reference", e.depth_ref, false, 1));
        QV_LOWER_CHECK(texture_argument(node, fn, "offset", e.offset, true, coordinate_lanes(image, true)));
        // The first 13 characters cover both textureGather and textureGatherCompare.
        const bool gathered = name.substr(0, 13) == "textureGather";
        TypeHandle result = texel_type(image, gathered);
        // A comparison yields one number, the share of the samples that passed; a gathered
        // comparison keeps its four.
        if (e.depth_ref != kNoExpression && !gathered) result = scalar_type(kF32);
        return add(std::move(e), result, node.span, true);
    }

    // A call, by the family its name belongs to. The order is the lookup's
    // precedence: built-ins that read their arguments' pointers or textures,
    // structure constructors, select/all/any/bitcast, the module's own
    // functions, the math built-ins (math_builtins.inc), then conversions and
    // constructors.
    Result<ExpressionHandle, ParseError> call(const Node& node) {
        // The callee is an identifier node, whose children are template arguments such as the
        // `<f32>` in `vec3<f32>(...)`.
        const Node& callee = tree_.node(node.value);
        const std::string_view name = callee.name;
        // Names resolve innermost first: a local or module value of the
        // name hides the built-in (or function) of that name, and a value
        // is not called.
        if (callee.children.empty() && (lookup(name) || names_.globals.count(name) || names_.constants.count(name)))
            return unexpected(lower_error(node, std::string(name) + " is a value, not a function"));
        const auto user = names_.functions.find(name);
        const bool user_function = user != names_.functions.end();
        // With template arguments the name is not looked up among the module's own types, which
        // take none.
        const bool user_type = callee.children.empty() && types_.named.count(name) != 0;
        // A function or type declared in the module hides the built-in of the same name.
        const bool builtin = !user_function && !user_type;
        // atomicLoad/atomicStore are a load and a store of the atomic.
        if (builtin && name == "atomicLoad") return atomic_load_call(node);
        if (builtin && (name == "textureDimensions" || name == "textureNumLevels" || name == "textureNumLayers" ||
                        name == "textureNumSamples"))
            return texture_query_call(node, name);
        // Arguments are lowered from left to right, each to a value, before the function is
        // examined. An argument written `&x` therefore arrives as a pointer, while plain `x` has
        // been loaded.
        std::vector<ExpressionHandle> args;
        for (const NodeId a : node.children) {
            QV_LOWER_TRY(h, value(a));
            args.push_back(h);
        }
        if (user_function)
            return user_function_call(node, name, user->second.first, user->second.second, args);
        // Structure constructors: S(...) composes, S() is the zero value;
        // an alias names the constructor of the type it stands for.
        if (user_type) return named_type_constructor(node, name, types_.named.find(name)->second, args);
        // From here on names can be matched freely: a function or type of the module has returned
        // above.
        if (lower_is_texture_read(name)) return texture_call(node, name, args);
        if (name == "arrayLength") return array_length_call(node, args);
        if (lower_is_atomic_update(name)) return atomic_call(node, name, args);
        if (name == "workgroupUniformLoad") return workgroup_uniform_load_call(node, args);
        if (const auto derivative = derivative_named(name)) return derivative_call(node, name, *derivative, args);
        if (name == "select") return select_call(node, args);
        if (name == "all" || name == "any") return relational_call(node, name, args);
        if (name == "bitcast" && args.size() == 1) return bitcast_call(node, callee, args);
        if (const auto math = math_function_named(name)) return math_call(node, name, *math, args);
        // Scalar conversions f32(x), u32(x), ...: an abstract literal takes
        // the type, any other value converts with the target's width.
        if (name == "f32" || name == "f16" || name == "i32" || name == "u32" || name == "bool")
            return scalar_conversion(node, name, args);
        if (lower_is_matrix_constructor(name)) return matrix_constructor(node, args);
        if (name == "array") return array_constructor(node, args);
        // Vector constructors, written vec3<f32>(...), vec3f(...) or vec3(...).
        if (lower_is_vector_constructor(name)) return vector_constructor(node, callee, name, args);
        // Separates a built-in that exists in WGSL but is not lowered from a name that means
        // nothing, so that the author of the shader gets the right message.
        if (lower_is_builtin_function(name))
            return unexpected(lower_error(node, "unsupported construct: call of " + std::string(name)));
        return unexpected(lower_error(node, "unknown function " + std::string(name)));
    }

    Result<ExpressionHandle, ParseError> atomic_load_call(const Node& node) {
        if (node.children.size() != 1) return unexpected(lower_error(node, "atomicLoad takes 1 argument"));
        // The argument has to be a pointer value such as `&counter`. Written without `&`, it would
        // be loaded here and then fail the pointer test.
        QV_LOWER_TRY(p, value(node.children[0]));
        QV_LOWER_CHECK(atomic_pointer(node, "atomicLoad", p));
        return load(p, node.span);
    }

    // textureDimensions, textureNumLevels, textureNumLayers, textureNumSamples.
    Result<ExpressionHandle, ParseError> texture_query_call(const Node& node, std::string_view name) {
        if (node.children.empty()) return unexpected(lower_error(node, std::string(name) + " needs a texture"));
        QV_LOWER_TRY(image, value(node.children[0]));
        const Type& it = type(type_of(image));
        if (it.kind != TypeKind::Image) return unexpected(lower_error(node, std::string(name) + " needs a texture"));
        Expression e;
        e.kind = ExpressionKind::ImageQuery;
        e.image = image;
        // The count queries return a single u32; the size query widens this below when the texture
        // has more than one dimension.
        TypeHandle result = scalar_type(kU32);
        if (name == "textureDimensions") {
            e.query = ImageQuery::Size;
            // The level is optional, and without it the field stays unset.
            if (node.children.size() > 1) {
                QV_LOWER_TRY(level, value(node.children[1]));
                QV_LOWER_CHECK(concretize(level, kU32, node));
                e.level = level;
            }
            // A cube counts as two-dimensional, since its faces are squares. The layers of an
            // arrayed texture are not part of the size; textureNumLayers gives them.
            const std::uint8_t lanes = it.image.dimension == ImageDimension::D1 ? 1
                                       : it.image.dimension == ImageDimension::D3 ? 3 : 2;
            if (lanes > 1) result = *types_.arena.vector(kU32, lanes);
        } else {
            e.query = name == "textureNumLevels" ? ImageQuery::NumLevels
                      : name == "textureNumLayers" ? ImageQuery::NumLayers : ImageQuery::NumSamples;
            // Layers exist for arrayed textures, samples for multisampled ones, and a count of mip
            // levels for textures that are neither storage nor multisampled.
            const bool fits = e.query == ImageQuery::NumLayers    ? it.image.arrayed
                              : e.query == ImageQuery::NumSamples ? it.image.multisampled
                                                                  : it.image.image_class != ImageClass::Storage &&
                                                                        !it.image.multisampled;
            if (!fits || node.children.size() != 1)
                return unexpected(lower_error(node, std::string(name) + " does not take " +
                                                        types_.arena.render(type_of(image))));
        }
        return add(std::move(e), result, node.span, true);
    }

    Result<ExpressionHandle, ParseError> array_length_call(const Node& node,
                                                           const std::vector<ExpressionHandle>& args) {
        // An array type without a count is runtime-sized. The argument count is tested first
        // because the other conditions read the first argument.
        const bool runtime_array = args.size() == 1 && type(type_of(args[0])).kind == TypeKind::Pointer &&
                                   type(type(type_of(args[0])).base).kind == TypeKind::Array &&
                                   !type(type(type_of(args[0])).base).count;
        if (!runtime_array)
            return unexpected(lower_error(node, "arrayLength needs a pointer to a runtime-sized array"));
        Expression e;
        e.kind = ExpressionKind::ArrayLength;
        e.base = args[0];
        return add(std::move(e), scalar_type(kU32), node.span, true);
    }

    Result<ExpressionHandle, ParseError> workgroup_uniform_load_call(const Node& node,
                                                                     const std::vector<ExpressionHandle>& args) {
        if (args.size() != 1 || type(type_of(args[0])).kind != TypeKind::Pointer ||
            type(type_of(args[0])).space != AddressSpace::Workgroup)
            return unexpected(lower_error(node, "workgroupUniformLoad needs a pointer into workgroup memory"));
        Expression e;
        e.kind = ExpressionKind::WorkgroupUniformLoadResult;
        e.type = type(type_of(args[0])).base;
        // The result expression exists before the statement that defines it, since the statement
        // records its handle. It is not emitted: its value comes from the statement, not from an
        // evaluation range.
        QV_LOWER_TRY(r, add(std::move(e), type(type_of(args[0])).base, node.span, false));
        Statement st;
        st.kind = StatementKind::WorkgroupUniformLoad;
        st.pointer = args[0];
        st.result = r;
        push(std::move(st));
        return r;
    }

    // dpdx, dpdyCoarse, fwidthFine, ...: the axis and the control a
    // derivative's name gives; none for other names.
    static std::optional<std::pair<DerivativeAxis, DerivativeControl>> derivative_named(std::string_view name) {
        for (const auto& [prefix, axis] : {std::pair{std::string_view("dpdx"), DerivativeAxis::X},
                                           std::pair{std::string_view("dpdy"), DerivativeAxis::Y},
                                           std::pair{std::string_view("fwidth"), DerivativeAxis::Width}}) {
            // `dpdyFine` matches the prefix dpdy and leaves "Fine". No prefix in the list begins
            // another, so an unknown rest can be turned down at once.
            if (name.substr(0, prefix.size()) != prefix) continue;
            const std::string_view rest = name.substr(prefix.size());
            if (rest.empty()) return std::pair{axis, DerivativeControl::None};
            if (rest == "Coarse") return std::pair{axis, DerivativeControl::Coarse};
            if (rest == "Fine") return std::pair{axis, DerivativeControl::Fine};
            return std::nullopt;
        }
        return std::nullopt;
    }

    Result<ExpressionHandle, ParseError> derivative_call(const Node& node, std::string_view name,
                                                         std::pair<DerivativeAxis, DerivativeControl> derivative,
                                                         const std::vector<ExpressionHandle>& args) {
        const auto [axis, control] = derivative;
        if (args.size() != 1) return unexpected(lower_error(node, std::string(name) + " takes one argument"));
        // Derivatives are taken of floats, so an abstract argument becomes an f32 even when it is
        // written as an integer.
        QV_LOWER_CHECK(concretize(args[0], kF32, node));
        Expression e;
        e.kind = ExpressionKind::Derivative;
        e.axis = axis;
        e.control = control;
        e.operand = args[0];
        return add(std::move(e), type_of(args[0]), node.span, true);
    }

    // A call of a named type: a structure's constructor, or through an
    // alias the constructor or conversion of the type it names.
    Result<ExpressionHandle, ParseError> named_type_constructor(const Node& node, std::string_view name, TypeHandle t,
                                                                const std::vector<ExpressionHandle>& args) {
        // The handle is the type that the name resolves to, so an alias of a structure is built
        // just like the structure itself.
        switch (type(t).kind) {
            case TypeKind::Struct: return struct_constructor(node, name, t, args);
            case TypeKind::Array: return array_constructor(node, args, true);
            // The lane count is passed along because it cannot be read off an alias's name the way
            // it is from `vec3`.
            case TypeKind::Vector: return vector_constructor(node, tree_.node(node.value), name, args, type(t).lanes);
            case TypeKind::Scalar:
                if (args.empty()) return zero_value(node, t);
                return scalar_conversion(node, name, args);
            default: break;
        }
        // Types without a branch above, a matrix among them, have their zero value and nothing
        // else through a name.
        if (args.empty()) return zero_value(node, t);
        return unexpected(lower_error(node, "unsupported construct: constructor of " + types_.arena.render(t)));
    }

    Result<ExpressionHandle, ParseError> zero_value(const Node& node, TypeHandle t) {
        Expression e;
        e.kind = ExpressionKind::ZeroValue;
        e.type = t;
        // A zero value is a constant and does not have to be evaluated at a point, so it stays
        // outside the Emit ranges.
        return add(std::move(e), t, node.span, false);
    }

    Result<ExpressionHandle, ParseError> struct_constructor(const Node& node, std::string_view name, TypeHandle st,
                                                            const std::vector<ExpressionHandle>& args) {
        const Type& t = type(st);
        Expression e;
        e.type = st;
        // `S()` with no arguments is the zero value whatever members S has; otherwise there must
        // be exactly one argument per member.
        if (args.empty()) {
            e.kind = ExpressionKind::ZeroValue;
            return add(std::move(e), st, node.span, false);
        }
        if (t.kind != TypeKind::Struct || args.size() != t.members.size())
            return unexpected(lower_error(node, std::string(name) + " takes " +
                                                    std::to_string(t.members.size()) + " arguments"));
        for (std::size_t i = 0; i < args.size(); ++i) {
            // A numeric member passes its scalar to an abstract argument, so `S(1)` fits an f32
            // member. Members that are structures or arrays have no scalar and must match as they
            // stand.
            if (const auto ms = scalar_of(t.members[i].type)) QV_LOWER_CHECK(concretize(args[i], *ms, node));
            if (type_of(args[i]) != t.members[i].type)
                return unexpected(lower_error(node, "member " + t.members[i].name + " of " + t.name + " is " +
                                                        types_.arena.render(t.members[i].type) + ", not " +
                                                        types_.arena.render(type_of(args[i]))));
        }
        e.kind = ExpressionKind::Compose;
        // Operands are in the order of the members, which is how an AccessIndex on the result
        // finds them.
        e.operands = args;
        return add(std::move(e), st, node.span, true);
    }

    Result<ExpressionHandle, ParseError> select_call(const Node& node, const std::vector<ExpressionHandle>& args) {
        if (args.size() != 3) return unexpected(lower_error(node, "select takes 3 arguments"));
        // The two values have to agree in type, and either may supply it: in `select(0, x, c)`
        // with an f32 x the 0 follows x, and in `select(x, 0, c)` the 0 follows through the
        // conversion of the second argument below.
        const auto rs = scalar_of(type_of(args[1]));
        if (rs && !lower_is_abstract(*rs)) QV_LOWER_CHECK(concretize(args[0], *rs, node));
        QV_LOWER_CHECK(concretize_default(args[0], node));
        if (const auto s = scalar_of(type_of(args[0]))) QV_LOWER_CHECK(concretize(args[1], *s, node));
        const Type& chosen = type(type_of(args[0]));
        const Type& condition = type(type_of(args[2]));
        // One bool chooses whole values; a vector of bools chooses lane by lane and so needs the
        // same width as the values.
        const bool condition_fits =
            condition.scalar.kind == ScalarKind::Bool &&
            (condition.kind == TypeKind::Scalar ||
             (condition.kind == TypeKind::Vector && chosen.kind == TypeKind::Vector && condition.lanes == chosen.lanes));
        if (type_of(args[0]) != type_of(args[1]) || !condition_fits)
            return unexpected(lower_error(node, "select takes two values of one type and a bool condition, not " +
                                                    types_.arena.render(type_of(args[0])) + ", " +
                                                    types_.arena.render(type_of(args[1])) + " and " +
                                                    types_.arena.render(type_of(args[2]))));
        // Folded only when all three are constant: a `let` among them
        // makes the choice a run-time one.
        if (const auto condition_value = foldable_value(args[2]))
            if (foldable_value(args[0]) && foldable_value(args[1]))
                return folded_literal(*literal_value(args[condition_value->bits != 0 ? 1 : 0]), node.span);
        Expression e;
        e.kind = ExpressionKind::Select;
        // WGSL puts the value for false first and the value for true second.
        e.reject = args[0];
        e.accept = args[1];
        e.condition = args[2];
        return add(std::move(e), type_of(args[0]), node.span, true);
    }

    // all and any.
    Result<ExpressionHandle, ParseError> relational_call(const Node& node, std::string_view name,
                                                         const std::vector<ExpressionHandle>& args) {
        // The argument count comes first in the condition, since the rest reads the first
        // argument. A single bool is accepted as well as a vector.
        const bool fits = args.size() == 1 && type(type_of(args[0])).scalar.kind == ScalarKind::Bool &&
                          (type(type_of(args[0])).kind == TypeKind::Scalar ||
                           type(type_of(args[0])).kind == TypeKind::Vector);
        if (!fits) return unexpected(lower_error(node, std::string(name) + " takes one bool scalar or vector"));
        Expression e;
        e.kind = ExpressionKind::Relational;
        e.relational = name == "all" ? RelationalFunction::All : RelationalFunction::Any;
        e.operand = args[0];
        return add(std::move(e), scalar_type(kBool), node.span, true);
    }

    Result<ExpressionHandle, ParseError> bitcast_call(const Node& node, const Node& callee,
                                                      const std::vector<ExpressionHandle>& args) {
        if (callee.children.size() != 1) return unexpected(lower_error(node, "bitcast needs a target type"));
        // The target comes from the template argument, as in `bitcast<u32>(x)`, and may be an
        // alias or any other type expression of this scope.
        QV_LOWER_TRY(target, resolve_in_scope(callee.children[0]));
        QV_LOWER_CHECK(concretize_default(args[0], node));
        Expression e;
        e.kind = ExpressionKind::Conversion;
        e.bitcast = true;
        e.operand = args[0];
        // The expression holds the target's component; its shape is in the type recorded with it.
        e.scalar = type(target).scalar;
        return add(std::move(e), target, node.span, true);
    }

    // A call of one of the module's functions: a statement, its result an expression.
    Result<ExpressionHandle, ParseError> user_function_call(const Node& node, std::string_view name,
                                                            std::uint32_t index, const FunctionSignature& signature,
                                                            const std::vector<ExpressionHandle>& args) {
        if (args.size() != signature.arguments.size())
            return unexpected(lower_error(node, std::string(name) + " takes " +
                                                    std::to_string(signature.arguments.size()) + " arguments"));
        // Each argument takes the declared type of its parameter, so a bare `1` may be passed for
        // an f32.
        for (std::size_t i = 0; i < args.size(); ++i)
            QV_LOWER_CHECK(take_type(args[i], signature.arguments[i], node,
                                     "argument " + std::to_string(i + 1) + " of " + std::string(name)));
        // Stays kNoExpression for a function without a result. operand() refuses that inside an
        // expression, and a call statement accepts it.
        ExpressionHandle result = kNoExpression;
        if (signature.result != kNoType) {
            Expression e;
            e.kind = ExpressionKind::CallResult;
            e.index = index;
            e.type = signature.result;
            QV_LOWER_TRY(r, add(std::move(e), signature.result, node.span, false));
            result = r;
        }
        Statement st;
        st.kind = StatementKind::Call;
        st.function = index;
        st.arguments = args;
        st.result = result;
        // Flushes first, so the arguments are evaluated before the call, and what is lowered later
        // comes after the call's effects.
        push(std::move(st));
        return result;
    }

    Result<ExpressionHandle, ParseError> math_call(const Node& node, std::string_view name, MathFunction math,
                                                   const std::vector<ExpressionHandle>& args) {
        // An abstract argument may take its type from a neighbour, from the function or from a
        // default. The steps are: find a concrete argument, try to fold at abstract precision,
        // choose a common type, convert, check the overload, fold or refuse the concrete values,
        // and finally build the expression.
        const MathFunctionInfo& info = math_function_info(math);
        if (args.size() != info.arguments)
            return unexpected(lower_error(node, std::string(name) + " takes " + std::to_string(info.arguments) +
                                                    (info.arguments == 1 ? " argument" : " arguments")));
        // Arguments of a fixed integer type: ldexp's exponent, the bit
        // offsets and counts of extractBits and insertBits.
        const auto fixed_scalar = [&](std::size_t i) { return math_fixed_argument_scalar(math, i); };
        // Other abstract arguments take the scalar of the first concrete one.
        std::optional<Scalar> concrete;
        // In `clamp(x, 0, 1)` with an f32 x, the scalar found is f32 and both bounds follow it.
        // Arguments of a fixed type are passed over, since they say nothing about the others.
        for (std::size_t i = 0; i < args.size(); ++i)
            if (const auto s = scalar_of(type_of(args[i])); s && !lower_is_abstract(*s) && !concrete && !fixed_scalar(i))
                concrete = s;
        // Constant arguments that are all abstract fold at abstract
        // precision, so `const R = sqrt(2.0);` keeps a double.
        if (!concrete)
            if (const auto folded = try_fold_math(math, args, /*abstract_only=*/true))
                return folded_literal(*folded, node.span);
        // Abstract arguments alone meet at one type: f32 when one is a
        // float or the function takes floats only (`atan2(1, 1)`), else i32.
        if (!concrete) {
            bool any_float = false;
            // Two trial signatures, one with the free abstract arguments as i32 and one with them
            // as f32. No expression is changed while they are tried.
            std::vector<TypeHandle> as_int, as_float;
            for (std::size_t i = 0; i < args.size(); ++i) {
                const auto s = scalar_of(type_of(args[i]));
                const bool free = s && lower_is_abstract(*s) && !fixed_scalar(i);
                any_float = any_float || (free && s->kind == ScalarKind::AbstractFloat);
                const auto fixed = fixed_scalar(i);
                as_int.push_back(free ? with_scalar(type_of(args[i]), kI32)
                                      : fixed ? with_scalar(type_of(args[i]), *fixed) : type_of(args[i]));
                as_float.push_back(free ? with_scalar(type_of(args[i]), kF32) : as_int.back());
            }
            // `max(1, 2)` has an integer overload, so nothing is set and both arguments default to
            // i32 below. `atan2(1, 1)` has none but fits as floats, so f32 is chosen.
            if (any_float || (math_overload_fault(types_.arena, math, as_int) &&
                              !math_overload_fault(types_.arena, math, as_float)))
                concrete = kF32;
        }
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (const auto fixed = fixed_scalar(i)) QV_LOWER_CHECK(concretize(args[i], *fixed, node));
            else if (concrete) QV_LOWER_CHECK(concretize(args[i], *concrete, node));
            else QV_LOWER_CHECK(concretize_default(args[i], node));
        }
        {
            std::vector<TypeHandle> argument_types;
            // Collected after the conversions, so the overload is checked on the types the
            // expression will really have.
            for (const auto a : args) argument_types.push_back(type_of(a));
            if (auto fault = math_overload_fault(types_.arena, math, argument_types))
                return unexpected(lower_error(node, std::move(*fault)));
        }
        // A second attempt, now at the precision of the concrete types. Unlike the folding of
        // operators it is not limited to constant contexts; a `let` among the arguments prevents
        // it.
        if (const auto folded = try_fold_math(math, args, /*abstract_only=*/false))
            return folded_literal(*folded, node.span);
        {
            std::vector<Literal> values;
            for (const ExpressionHandle a : args)
                if (const auto v = literal_value(a); v && is_constant_value(a)) values.push_back(*v);
            // Judged only when all the arguments are constant; a shorter list means that at least
            // one is known only at run time.
            if (values.size() == args.size())
                if (auto refusal = math_fold_refusal(math, name, values))
                    return unexpected(lower_error(node, std::move(*refusal)));
        }
        QV_LOWER_TRY(result, math_result_type(node, math, type_of(args[0])));
        Expression e;
        e.kind = ExpressionKind::Math;
        e.math = math;
        e.operands = args;
        return add(std::move(e), result, node.span, true);
    }

    Result<ExpressionHandle, ParseError> scalar_conversion(const Node& node, std::string_view name,
                                                           const std::vector<ExpressionHandle>& args) {
        // Resolves the callee as a type instead of reading its name, so an alias of a scalar
        // converts as well.
        QV_LOWER_TRY(target_type, resolve_in_scope(node.value));
        const Scalar target = type(target_type).scalar;
        // bool(), f32(), i32(), u32(): the zero value of the scalar.
        if (args.empty()) return zero_value(node, target_type);
        if (args.size() != 1) return unexpected(lower_error(node, std::string(name) + " takes one argument"));
        const auto from = scalar_of(type_of(args[0]));
        if (!from || type(type_of(args[0])).kind != TypeKind::Scalar)
            return unexpected(lower_error(node, std::string(name) + " converts a scalar"));
        // `f32(2)` just gives the literal its type, with no conversion in the IR. Conversions to
        // bool, and from an abstract float to an integer, change the value and take the longer way
        // below.
        if (lower_is_abstract(*from) && fn_.expressions[args[0]].kind == ExpressionKind::Literal &&
            target.kind != ScalarKind::Bool &&
            !(from->kind == ScalarKind::AbstractFloat && target.kind != ScalarKind::Float)) {
            QV_LOWER_CHECK(concretize(args[0], target, node));
            return args[0];
        }
        // A value that is still abstract takes its default type first, so the conversion has a
        // concrete source.
        QV_LOWER_CHECK(concretize_default(args[0], node));
        if (const auto v = foldable_value(args[0]))
            if (const auto folded = fold_conversion(*v, target)) return folded_literal(*folded, node.span);
        Expression e;
        e.kind = ExpressionKind::Conversion;
        e.operand = args[0];
        e.scalar = target;
        return add(std::move(e), target_type, node.span, true);
    }

    Result<ExpressionHandle, ParseError> vector_constructor(const Node& node, const Node& callee,
                                                            std::string_view name,
                                                            const std::vector<ExpressionHandle>& args,
                                                            std::uint8_t named_lanes = 0) {
        // An alias passes its lane count in; otherwise the digit in the name gives it, `vec3`
        // being 3 lanes.
        const auto lanes = named_lanes ? named_lanes : static_cast<std::uint8_t>(name[3] - '0');
        std::optional<Scalar> s;
        // The component type is stated by an alias, by a suffix as in `vec3f`, or by a template
        // argument. In the remaining case, a bare `vec3(...)`, the arguments have to supply it.
        if (named_lanes || name.size() > 4 || !callee.children.empty()) {
            QV_LOWER_TRY(t, resolve_in_scope(node.value));
            s = type(t).scalar;
        } else {
            // vec3(...) takes its components' type; abstract components
            // keep the vector abstract until its use gives a type.
            for (const auto a : args)
                if (const auto as = scalar_of(type_of(a)); as && !lower_is_abstract(*as) && !s) s = as;
            if (!s && !args.empty()) {
                // All components are abstract: `vec2(1, 2)` stays a vector of abstract integers,
                // and one float among them makes the whole vector abstract float.
                s = kAbstractInt;
                for (const auto a : args) {
                    const auto as = scalar_of(type_of(a));
                    if (!as) return unexpected(lower_error(node, "vector components must be numbers or booleans"));
                    if (as->kind == ScalarKind::AbstractFloat) s = kAbstractFloat;
                }
                if (*s == kAbstractFloat)
                    for (const auto a : args) QV_LOWER_CHECK(float_literal(a));
            }
        }
        // vec3() is the zero vector of abstract integers: its use gives the
        // components their type.
        if (!s && args.empty()) {
            // A splat of an abstract 0 can still be converted by concretize; a ZeroValue could
            // not, as it holds no literal to rewrite.
            Expression zero;
            zero.literal = Literal{kAbstractInt, 0};
            QV_LOWER_TRY(z, add(std::move(zero), scalar_type(kAbstractInt), node.span, false));
            Expression e;
            e.kind = ExpressionKind::Splat;
            e.operand = z;
            e.lanes = lanes;
            return add(std::move(e), *types_.arena.vector(kAbstractInt, lanes), node.span, true);
        }
        if (!s) return unexpected(lower_error(node, "vector constructor needs a component type"));
        // When the vector itself stays abstract this changes nothing, and the literals wait for
        // the vector's use.
        for (const auto a : args) QV_LOWER_CHECK(concretize(a, *s, node));
        const TypeHandle vt = *types_.arena.vector(*s, lanes);
        Expression e;
        if (args.empty()) {
            e.kind = ExpressionKind::ZeroValue;
            e.type = vt;
            return add(std::move(e), vt, node.span, false);
        }
        const Type& only = type(type_of(args[0]));
        if (args.size() == 1 && only.kind == TypeKind::Vector && only.lanes == lanes) {
            // vec3<f32>(v) of another vector: a conversion of each component.
            if (only.scalar == *s) return args[0];
            // With the components of the same type the argument was returned as it is. Otherwise
            // one Conversion covers all lanes, as in `vec3<f32>(v)` of a vec3<i32>.
            e.kind = ExpressionKind::Conversion;
            e.operand = args[0];
            e.scalar = *s;
            return add(std::move(e), vt, node.span, true);
        }
        // Components are counted, not arguments: `vec4(v2, 1.0, 2.0)` with a vec2 gives 2 + 1 + 1
        // = 4.
        std::size_t components = 0;
        for (const auto a : args) {
            const Type& at = type(type_of(a));
            // While the vector is abstract, integers and floats may stand side by side; otherwise
            // each part has to have exactly the vector's component type.
            const bool fits = (at.kind == TypeKind::Scalar || at.kind == TypeKind::Vector) &&
                              (at.scalar == *s || (lower_is_abstract(*s) && lower_is_abstract(at.scalar)));
            if (!fits)
                return unexpected(lower_error(node, types_.arena.render(type_of(a)) + " is not a component of " +
                                                        types_.arena.render(vt)));
            components += at.kind == TypeKind::Vector ? at.lanes : 1;
        }
        // A constant vector holds its components' values, not the names
        // of the constants they came from.
        std::vector<ExpressionHandle> parts = args;
        if (const_context_)
            for (ExpressionHandle& part : parts)
                if (fn_.expressions[part].kind == ExpressionKind::NamedConstant)
                    if (const auto folded = literal_value(part)) {
                        // The literal keeps the span of the name it replaces, so errors still
                        // point at the text that was written.
                        QV_LOWER_TRY(literal, folded_literal(*folded, fn_.expressions.span(part)));
                        part = literal;
                    }
        // One scalar fills all lanes, as in `vec3(1.0)`. A single vector that is too short has
        // several components and falls through to the count check.
        if (parts.size() == 1 && components == 1) {
            e.kind = ExpressionKind::Splat;
            e.operand = parts[0];
            e.lanes = lanes;
        } else {
            if (components != lanes)
                return unexpected(lower_error(node, types_.arena.render(vt) + " needs " + std::to_string(lanes) +
                                                        " components"));
            e.kind = ExpressionKind::Compose;
            e.type = vt;
            e.operands = parts;
        }
        return add(std::move(e), vt, node.span, true);
    }

    // The result type the built-in's row names, from its first argument's.
    Result<TypeHandle, ParseError> math_result_type(const Node& node, MathFunction math, TypeHandle first_type) {
        // The table of built-ins names a rule and not a type, so one row covers all overloads; the
        // first argument's type completes it.
        const Type& first = type(first_type);
        switch (math_function_info(math).result) {
            case MathResult::SameAsFirst: return first_type;
            // `dot` of two vec3<f32> gives an f32.
            case MathResult::ScalarOfFirst:
                if (const auto s = scalar_of(first_type)) return scalar_type(*s);
                return first_type;
            case MathResult::Transposed:
                if (first.kind != TypeKind::Matrix) return unexpected(lower_error(node, "transpose needs a matrix"));
                // The arena takes columns and then rows, so passing the rows first swaps them: a
                // mat2x3 becomes a mat3x2.
                return *types_.arena.matrix(first.scalar, first.lanes, first.columns);
            case MathResult::SplitStruct: return split_result_type(node, math, first_type);
            case MathResult::I32: return scalar_type(kI32);
            case MathResult::U32: return scalar_type(kU32);
            case MathResult::Vec4F32: return *types_.arena.vector(kF32, 4);
            case MathResult::Vec2F32: return *types_.arena.vector(kF32, 2);
            case MathResult::Vec4I32: return *types_.arena.vector(kI32, 4);
            case MathResult::Vec4U32: return *types_.arena.vector(kU32, 4);
        }
        return first_type;
    }

    // The structure modf and frexp return: the fraction with the whole part
    // or the exponent, of the argument's shape.
    Result<TypeHandle, ParseError> split_result_type(const Node& node, MathFunction math, TypeHandle argument) {
        const Type& t = type(argument);
        if ((t.kind != TypeKind::Scalar && t.kind != TypeKind::Vector) || t.scalar.kind != ScalarKind::Float)
            return unexpected(lower_error(node, std::string(math_function_info(math).wgsl_name) +
                                                    " needs a float scalar or vector"));
        // For a vec3<f32> the parts are "vec3_" and "f32", which gives names such as
        // __frexp_result_vec3_f32. Each shape thus has a structure of its own.
        const std::string shape = t.kind == TypeKind::Vector ? "vec" + std::to_string(t.lanes) + "_" : "";
        const std::string element = render_scalar(t.scalar);
        std::vector<MemberDecl> members;
        members.push_back({"fract", argument, {}, {}, {}});
        // The two leading underscores keep these names apart from the shader's own, since the
        // lexer refuses such identifiers.
        std::string name;
        if (math == MathFunction::Modf) {
            name = "__modf_result_" + shape + element;
            members.push_back({"whole", argument, {}, {}, {}});
        } else {
            name = "__frexp_result_" + shape + element;
            // The exponent is an i32, or a vector of them as wide as the argument, whatever the
            // width of the float.
            members.push_back({"exp", with_scalar(argument, kI32), {}, {}, {}});
        }
        auto made = types_.arena.structure(std::move(name), members);
        if (!made) return unexpected(lower_error(node, std::move(made).error()));
        return *made;
    }

    Result<void, ParseError> atomic_pointer(const Node& node, std::string_view fn, ExpressionHandle pointer) {
        // Two levels are checked: the argument is a pointer, and what it points at is an atomic.
        // Callers rely on this when they read the atomic's scalar through the pointer's base.
        const Type& pt = type(type_of(pointer));
        if (pt.kind != TypeKind::Pointer || type(pt.base).kind != TypeKind::Atomic)
            return unexpected(lower_error(node, std::string(fn) + " needs a pointer to an atomic"));
        return {};
    }

    // atomicAdd, ..., atomicExchange and atomicCompareExchangeWeak: an
    // atomic statement whose result expression the statement defines.
    Result<ExpressionHandle, ParseError> atomic_call(const Node& node, std::string_view name,
                                                     const std::vector<ExpressionHandle>& args) {
        static constexpr std::pair<std::string_view, AtomicFunction> kAtomicFunctions[] = {
            {"atomicAdd", AtomicFunction::Add},
            {"atomicSub", AtomicFunction::Subtract},
            {"atomicAnd", AtomicFunction::And},
            {"atomicXor", AtomicFunction::ExclusiveOr},
            {"atomicOr", AtomicFunction::InclusiveOr},
            {"atomicMin", AtomicFunction::Min},
            {"atomicMax", AtomicFunction::Max},
            {"atomicExchange", AtomicFunction::Exchange},
            {"atomicCompareExchangeWeak", AtomicFunction::Exchange},
        };
        const std::string fn(name);
        std::optional<AtomicFunction> function;
        for (const auto& [n, f] : kAtomicFunctions)
            if (n == name) function = f;
        if (!function) return unexpected(lower_error(node, "unsupported construct: call of " + fn));
        // Compare-exchange shares the function Exchange with atomicExchange; the statement's
        // compare operand is what tells the two apart.
        const bool compare = name == "atomicCompareExchangeWeak";
        if (args.size() != (compare ? 3u : 2u))
            return unexpected(lower_error(node, fn + " takes " + (compare ? "3" : "2") + " arguments"));
        QV_LOWER_CHECK(atomic_pointer(node, fn, args[0]));
        // The atomic's own scalar gives the type of abstract operands, so `atomicAdd(&n, 1)` adds
        // a u32 when n is an atomic<u32>.
        const Scalar scalar = type(type(type_of(args[0])).base).scalar;
        for (std::size_t i = 1; i < args.size(); ++i) QV_LOWER_CHECK(concretize(args[i], scalar, node));
        TypeHandle result = scalar_type(scalar);
        if (compare) {
            // This form returns two things, the value found in memory and whether the exchange
            // took place, so its result is a structure and not a scalar.
            auto made = types_.arena.structure("__atomic_compare_exchange_result_" + render_scalar(scalar),
                                               {{"old_value", result, {}, {}, {}},
                                                {"exchanged", scalar_type(kBool), {}, {}, {}}});
            if (!made) return unexpected(lower_error(node, std::move(made).error()));
            result = *made;
        }
        Expression e;
        e.kind = ExpressionKind::AtomicResult;
        e.type = result;
        // Appended before the statement, which needs the handle, and not emitted, since the
        // statement supplies the value.
        QV_LOWER_TRY(r, add(std::move(e), result, node.span, false));
        Statement st;
        st.kind = StatementKind::Atomic;
        st.pointer = args[0];
        st.atomic = *function;
        // The new value is the last argument in both forms; with three arguments the one before it
        // is the value to compare with.
        st.value = args.back();
        if (compare) st.compare = args[1];
        st.result = r;
        // Ends the open range, so operands are evaluated before the atomic operation and later
        // expressions after it.
        push(std::move(st));
        return r;
    }

    // matCxR<T>(...), matCxRf(...), matCxR(...): from columns, from C*R
    // scalars (composed into columns first), or the zero value.
    Result<ExpressionHandle, ParseError> matrix_constructor(const Node& node,
                                                            const std::vector<ExpressionHandle>& args) {
        const Node& callee = tree_.node(node.value);
        const std::string fn(callee.name);
        if (fn.size() < 6 || fn[3] < '2' || fn[3] > '4' || fn[5] < '2' || fn[5] > '4' || fn.size() > 7)
            return unexpected(lower_error(node, "unknown function " + fn));
        // Both digits have been tested, so each lies between 2 and 4.
        const auto columns = static_cast<std::uint8_t>(fn[3] - '0');
        const auto rows = static_cast<std::uint8_t>(fn[5] - '0');
        std::optional<Scalar> s;
        // A suffix or a template argument states the component type; in that case the callee as a
        // whole resolves to the matrix type.
        if (fn.size() == 7 || !callee.children.empty()) {
            QV_LOWER_TRY(t, resolve_in_scope(node.value));
            s = type(t).scalar;
        } else {
            for (const auto a : args)
                if (const auto as = scalar_of(type_of(a)); as && !lower_is_abstract(*as) && !s) s = as;
            if (!s) s = kF32;  // abstract components: a matrix of f32
        }
        // A matrix has float components. This refuses `mat2x2(a, b, c, d)` with i32 values, whose
        // type was taken from the arguments.
        if (s->kind != ScalarKind::Float) return unexpected(lower_error(node, "matrix components must be floats"));
        QV_LOWER_TRY(mt, wrap(node, types_.arena.matrix(*s, columns, rows)));
        Expression e;
        e.type = mt;
        if (args.empty()) {
            e.kind = ExpressionKind::ZeroValue;
            return add(std::move(e), mt, node.span, false);
        }
        // The arguments may be scalars or whole columns; concretize passes the scalar on to the
        // components of an abstract column.
        for (const auto a : args) QV_LOWER_CHECK(concretize(a, *s, node));
        // A column has one lane for each row, so a mat2x3 is made of two vec3.
        const TypeHandle column_type = *types_.arena.vector(*s, rows);
        std::vector<ExpressionHandle> column_handles;
        if (args.size() == static_cast<std::size_t>(columns) * rows && type(type_of(args[0])).kind == TypeKind::Scalar) {
            for (std::uint8_t c = 0; c < columns; ++c) {
                Expression column;
                column.kind = ExpressionKind::Compose;
                column.type = column_type;
                // Scalars are taken column by column: for mat2x3(a, b, c, d, e, f) the first
                // column is a, b, c and the second d, e, f.
                column.operands.assign(args.begin() + c * rows, args.begin() + (c + 1) * rows);
                QV_LOWER_TRY(h, add(std::move(column), column_type, node.span, true));
                column_handles.push_back(h);
            }
        } else if (args.size() == columns) {
            // Columns are compared by their exact type, so one of another height or component type
            // is refused and not converted.
            for (const auto a : args)
                if (type_of(a) != column_type)
                    return unexpected(lower_error(node, fn + " needs " + std::to_string(columns) + " columns of " +
                                                            types_.arena.render(column_type)));
            column_handles = args;
        } else if (args.size() == 1 && type(type_of(args[0])).kind == TypeKind::Matrix) {
            return args[0];  // the identity conversion
        } else {
            return unexpected(lower_error(node, fn + " has the wrong number of arguments"));
        }
        e.kind = ExpressionKind::Compose;
        e.operands = std::move(column_handles);
        return add(std::move(e), mt, node.span, true);
    }

    // array<T, N>(...) and array(...), whose element type is its first
    // concrete element's; array<T, N>() is the zero value.
    Result<ExpressionHandle, ParseError> array_constructor(const Node& node, const std::vector<ExpressionHandle>& args,
                                                           bool named = false) {
        const Node& callee = tree_.node(node.value);
        TypeHandle element = kNoType;
        std::optional<std::uint32_t> count;
        if (named || !callee.children.empty()) {
            // Resolves the whole callee, which gives both the element type and the count, for
            // `array<T, N>` and for an alias of one.
            QV_LOWER_TRY(t, resolve_in_scope(node.value));
            const Type& at = type(t);
            // An array without a count has its length decided by the buffer bound to it, so no
            // value of it can be written in the text.
            if (!at.count) return unexpected(lower_error(node, "a runtime-sized array cannot be constructed"));
            element = at.base;
            count = at.count;
        } else {
            if (args.empty()) return unexpected(lower_error(node, "array() needs an element type or elements"));
            // The first element whose type is not abstract decides: in `array(1, 2.5f)` that is
            // the second, and the 1 then becomes an f32.
            for (const auto a : args)
                if (const auto as = scalar_of(type_of(a)); !as || !lower_is_abstract(*as)) {
                    element = type_of(a);
                    break;
                }
            // When all elements are abstract the first one takes its default type, and the others
            // must be able to follow it.
            if (element == kNoType) {
                QV_LOWER_CHECK(concretize_default(args[0], node));
                element = type_of(args[0]);
            }
            count = static_cast<std::uint32_t>(args.size());
        }
        const auto element_scalar = scalar_of(element);
        for (const auto a : args) {
            // An element type without a scalar, such as a structure, has nothing to convert, and
            // the comparison below decides.
            if (element_scalar) QV_LOWER_CHECK(concretize(a, *element_scalar, node));
            if (type_of(a) != element)
                return unexpected(lower_error(node, "array element " + types_.arena.render(type_of(a)) +
                                                        " is not " + types_.arena.render(element)));
        }
        QV_LOWER_TRY(t, wrap(node, types_.arena.array(element, count)));
        Expression e;
        e.type = t;
        // No elements means the zero value. A bare `array()` has been refused above, so the type
        // is known here.
        if (args.empty()) {
            e.kind = ExpressionKind::ZeroValue;
            return add(std::move(e), t, node.span, false);
        }
        // The count has to match exactly: elements left out are not filled with zeros.
        if (args.size() != *count)
            return unexpected(lower_error(node, types_.arena.render(t) + " needs " + std::to_string(*count) +
                                                    " elements"));
        e.kind = ExpressionKind::Compose;
        e.operands = args;
        return add(std::move(e), t, node.span, true);
    }

    // The type arena reports failures as plain strings; this adds the place in the text, so that
    // QV_LOWER_TRY can pass them on.
    Result<TypeHandle, ParseError> wrap(const Node& node, Result<TypeHandle, std::string> r) {
        if (!r) return unexpected(lower_error(node, std::move(r).error()));
        return *r;
    }

    // ---- Statements.

    Result<void, ParseError> block_statements(const Node& block, BlockHandle into) {
        // Redirects statements into another block and then back. The two flushes guard the
        // borders: expressions pending from outside get their Emit in the old block, and those of
        // the last inner statement get theirs in the new one.
        const BlockHandle saved = block_;
        flush();
        block_ = into;
        scopes_.emplace_back();
        for (const NodeId s : block.children) QV_LOWER_CHECK(statement(s));
        flush();
        // Names declared in the block end with it, while the expressions they stood for stay in
        // the arena.
        scopes_.pop_back();
        block_ = saved;
        return {};
    }

    Result<BlockHandle, ParseError> nested(const Node& block) {
        // Only lowers the block's contents; the caller still has to push the statement that refers
        // to it, or the block is never reached.
        const BlockHandle b = new_block();
        QV_LOWER_CHECK(block_statements(block, b));
        return b;
    }

    Result<void, ParseError> store(ExpressionHandle pointer, ExpressionHandle value_handle, const Node& where) {
        const Type& pt = type(type_of(pointer));
        if (pt.kind != TypeKind::Pointer) return unexpected(lower_error(where, "cannot assign to a value"));
        TypeHandle target = pt.base;
        // An atomic is written with a plain scalar, the counterpart of the way load reads it.
        if (type(target).kind == TypeKind::Atomic) target = scalar_type(type(target).scalar);
        // Converts an abstract value to the memory's type before comparing, so `x = 1` works for
        // an f32 x.
        QV_LOWER_CHECK(take_type(value_handle, target, where, "the stored value"));
        Statement st;
        st.kind = StatementKind::Store;
        st.pointer = pointer;
        st.value = value_handle;
        push(std::move(st));
        return {};
    }

    // The write side of operand(): it demands memory and does not load it. A `let`, a parameter
    // that is not dereferenced or a swizzle of several lanes fails here.
    Result<ExpressionHandle, ParseError> reference(NodeId target) {
        QV_LOWER_TRY(op, operand(target));
        if (!op.pointer) return unexpected(lower_error(tree_.node(target), "cannot assign to a value"));
        return op.handle;
    }

    // `if !(cond) { break; }` at the top of a loop's body.
    Result<void, ParseError> break_unless(NodeId condition) {
        const Node& c = tree_.node(condition);
        QV_LOWER_TRY(cond, value(condition));
        QV_LOWER_CHECK(take_type(cond, scalar_type(kBool), c, "the loop condition"));
        // The IR's loop has no condition of its own, so the test is negated and leads to a Break.
        Expression e;
        e.kind = ExpressionKind::Unary;
        e.unary = UnaryOperator::LogicalNot;
        e.operand = cond;
        QV_LOWER_TRY(negated, add(std::move(e), scalar_type(kBool), c.span, true));
        Statement st;
        st.kind = StatementKind::If;
        st.condition = negated;
        // Both branches must exist as blocks, and the reject block stays empty: when the condition
        // holds, control simply goes on to the body.
        st.accept = new_block();
        st.reject = new_block();
        fn_.blocks[st.accept].push_back(Statement{.kind = StatementKind::Break});
        // The condition and its negation are still pending; the flush in push places their
        // evaluation inside the loop body, so they are computed again on each pass.
        push(std::move(st));
        return {};
    }

    Result<void, ParseError> statement(NodeId id) {
        // Lowers one statement with its own span as the default for everything it pushes. The span
        // is restored afterwards on success and failure alike, since statements nest.
        const Node& node = tree_.node(id);
        // A statement pushed after its nested blocks still takes its own text.
        const Span saved_span = statement_span_;
        statement_span_ = node.span;
        auto lowered = statement_of(node);
        statement_span_ = saved_span;
        return lowered;
    }

    // Each branch appends to the current block and leaves block_ as it found it when it succeeds,
    // so statements can be lowered one after another.
    Result<void, ParseError> statement_of(const Node& node) {
        switch (node.kind) {
            case NodeKind::Let:
            case NodeKind::Const: return let_or_const_statement(node);
            case NodeKind::Var: return var_statement(node);
            case NodeKind::Assign: return assignment(node);
            case NodeKind::Increment:
            case NodeKind::Decrement: return increment_statement(node);
            case NodeKind::ConstAssert: return lower_const_assert(node);
            case NodeKind::PhonyAssign: return phony_assignment(node);
            case NodeKind::Return: return return_statement(node);
            case NodeKind::Block: return block_statement(node);
            case NodeKind::If: return if_statement(node);
            case NodeKind::Loop: return loop_statement(node);
            case NodeKind::For:
            case NodeKind::While: return for_or_while_statement(node);
            // These have no operands, but push still flushes, so expressions waiting from earlier
            // are evaluated before control leaves.
            case NodeKind::Break: push(Statement{.kind = StatementKind::Break}); return {};
            case NodeKind::Continue: push(Statement{.kind = StatementKind::Continue}); return {};
            case NodeKind::Discard: push(Statement{.kind = StatementKind::Discard}); return {};
            case NodeKind::Switch: return switch_statement(node);
            case NodeKind::CallStatement: return call_statement(node);
            default: break;
        }
        return unexpected(lower_error(node, "unsupported construct: " + std::string(node_kind_name(node.kind))));
    }

    // let and const: a named value; a const's abstract value kept for its uses.
    Result<void, ParseError> let_or_const_statement(const Node& node) {
        // A `let` inherits the flags and a `const` raises them. Both are put back before the
        // result is looked at, so a failure does not leave them set.
        const bool saved_context = const_context_;
        const_context_ = const_context_ || node.kind == NodeKind::Const;
        const bool saved_only = const_only_;
        const_only_ = const_only_ || node.kind == NodeKind::Const;
        auto initialiser = value(node.value);
        const_context_ = saved_context;
        const_only_ = saved_only;
        if (!initialiser) return unexpected(std::move(initialiser).error());
        const ExpressionHandle h = *initialiser;
        // With a declared type the value takes it now, and the name no longer has an abstract
        // value to keep.
        if (node.type != kNoNode) {
            QV_LOWER_TRY(t, resolve_in_scope(node.type));
            QV_LOWER_CHECK(take_type(h, t, node, std::string(node.name)));
        } else if (node.kind == NodeKind::Const && fn_.expressions[h].kind == ExpressionKind::Literal &&
                   lower_is_abstract(fn_.expressions[h].literal.scalar)) {
            // An abstract constant keeps its value for its uses, each
            // of which takes a copy that its use gives a type; the
            // declaration itself takes the default type if it fits.
            abstract_constants_[h] = fn_.expressions[h].literal;
            // Copied before the conversion below, which rewrites the literal in place.
            const Literal abstract_value = fn_.expressions[h].literal;
            const Scalar fallback = abstract_value.scalar.kind == ScalarKind::AbstractInt ? kI32 : kF32;
            // `const BIG = 3000000000;` does not fit an i32. The declaration then stays abstract,
            // which is harmless, because its uses read the kept value and can still become a u32.
            if (convert_literal(abstract_value, fallback)) QV_LOWER_CHECK(concretize_default(h, node));
        } else {
            QV_LOWER_CHECK(concretize_default(h, node));
        }
        // Forces evaluation here, so a `let` holds the value its expression had at the
        // declaration, even if a variable it read changes afterwards.
        flush();
        fn_.named_expressions.emplace_back(h, std::string(node.name));
        // Entered after the initialiser has been lowered, so a name inside the initialiser still
        // refers to the outer declaration.
        scopes_.back()[node.name] = Operand{h, false};
        // The two sets decide how the name is used later: a constant may size an array and is
        // copied for each use, a `let` is excluded from folding.
        if (node.kind == NodeKind::Const) function_constants_.insert(h);
        else let_values_.insert(h);
        return {};
    }

    // A function-scope var: a local, stored again on every pass of an enclosing loop.
    Result<void, ParseError> var_statement(const Node& node) {
        ExpressionHandle init = kNoExpression;
        TypeHandle t = kNoType;
        if (node.type != kNoNode) {
            QV_LOWER_TRY(declared, resolve_in_scope(node.type));
            t = declared;
        }
        if (node.value != kNoNode) {
            QV_LOWER_TRY(h, value(node.value));
            if (t != kNoType) {
                QV_LOWER_CHECK(take_type(h, t, node, std::string(node.name)));
            } else {
                QV_LOWER_CHECK(concretize_default(h, node));
                // Read after the conversion: `var n = 1;` makes n an i32.
                t = type_of(h);
            }
            init = h;
        }
        if (t == kNoType) return unexpected(lower_error(node, "a var needs a type or an initialiser"));
        // The first child names an address space, if the text gives one; `var<function>` is the
        // one that may stand in a function.
        if (!node.children.empty() && tree_.node(node.children[0]).name != "function")
            return unexpected(lower_error(node, "a function's var is in the function address space, not " +
                                                    std::string(tree_.node(node.children[0]).name)));
        // Looks inside arrays and structures too, so an atomic cannot come in as a member.
        if (lower_holds_atomic(types_.arena, t))
            return unexpected(
                lower_error(node, "atomics live in the storage or workgroup address space, not function"));
        // Resources are bound from outside the shader and cannot be copied into a local variable.
        const TypeKind kind = type(t).kind;
        if (kind == TypeKind::Sampler || kind == TypeKind::Image || kind == TypeKind::BindingArray ||
            kind == TypeKind::AccelerationStructure)
            return unexpected(lower_error(node, "a function's var cannot hold " + types_.arena.render(t) +
                                                    "; resources are module-scope variables"));
        fn_.locals.push_back({std::string(node.name), t, init});
        Expression e;
        e.kind = ExpressionKind::LocalVariable;
        e.index = static_cast<std::uint32_t>(fn_.locals.size() - 1);
        // The name stands for a pointer to the local, readable and writable, so reading it loads
        // and assigning to it stores.
        QV_LOWER_TRY(p, add(std::move(e), *types_.arena.pointer(t, AddressSpace::Function, {true, true}),
                            node.span, false));
        scopes_.back()[node.name] = Operand{p, true};
        // A local's recorded initial value would apply once, but a declaration inside a loop is
        // executed on each pass. The explicit Store gives the variable its value again every time
        // control gets here.
        if (loop_depth_ > 0) {
            ExpressionHandle first = init;
            // Without an initialiser WGSL starts a variable at zero, so inside a loop the zero is
            // stored explicitly; otherwise the second pass would see what the first one left.
            if (first == kNoExpression) {
                Expression zero;
                zero.kind = ExpressionKind::ZeroValue;
                zero.type = t;
                QV_LOWER_TRY(z, add(std::move(zero), t, node.span, false));
                first = z;
            }
            Statement st;
            st.kind = StatementKind::Store;
            st.pointer = p;
            st.value = first;
            push(std::move(st));
        }
        return {};
    }

    // `a = b` and the compound assignments `a += b`, ...
    Result<void, ParseError> assignment(const Node& node) {
        // The target is lowered before the right-hand side, and its pointer serves all that
        // follows.
        QV_LOWER_TRY(pointer, reference(node.children[0]));
        if (node.op == TokenKind::Equal) {
            QV_LOWER_TRY(v, value(node.children[1]));
            return store(pointer, v, node);
        }
        // A compound assignment reads and writes through the same pointer, so the index in `a[f()]
        // += 1` is computed once and f is called once.
        QV_LOWER_TRY(old, load(pointer, tree_.node(node.children[0]).span));
        // Lowered after the old value has been loaded, so the order of evaluation is the target,
        // its old value, then the right-hand side.
        QV_LOWER_TRY(rhs, value(node.children[1]));
        QV_LOWER_TRY(updated, binary_of(node, *lower_binary_operator(node.op), old, rhs));
        return store(pointer, updated, node);
    }

    // `a++` and `a--`.
    Result<void, ParseError> increment_statement(const Node& node) {
        QV_LOWER_TRY(pointer, reference(node.value));
        QV_LOWER_TRY(old, load(pointer, tree_.node(node.value).span));
        Expression one;
        // An abstract 1 takes the type of the variable in binary_of, so the same code serves i32
        // and u32.
        one.literal = Literal{kAbstractInt, 1};
        QV_LOWER_TRY(one_h, add(std::move(one), scalar_type(kAbstractInt), node.span, false));
        QV_LOWER_TRY(updated, binary_of(node, node.kind == NodeKind::Increment ? BinaryOperator::Add
                                                                             : BinaryOperator::Subtract,
                                        old, one_h));
        return store(pointer, updated, node);
    }

    Result<void, ParseError> phony_assignment(const Node& node) {
        // The value has no user, but its expressions are in the arena and get their Emit with the
        // next flush, so the evaluation still takes place.
        QV_LOWER_TRY(h, value(node.value));
        (void)h;
        return {};
    }

    Result<void, ParseError> return_statement(const Node& node) {
        Statement st;
        st.kind = StatementKind::Return;
        if (node.value != kNoNode) {
            QV_LOWER_TRY(h, value(node.value));
            // Tested before the conversion below, which reads the type of the function's result.
            if (!fn_.result) return unexpected(lower_error(node, fn_.name + " returns no value"));
            // An abstract value takes the function's type: `return 1;` in a function of f32
            // returns 1.0.
            QV_LOWER_CHECK(take_type(h, fn_.result->type, node, "the returned value"));
            st.value = h;
        }
        push(std::move(st));
        return {};
    }

    Result<void, ParseError> block_statement(const Node& node) {
        // The nested block is filled first and the statement referring to it is pushed afterwards,
        // into the enclosing block.
        QV_LOWER_TRY(b, nested(node));
        Statement st;
        st.kind = StatementKind::Block;
        st.body = b;
        push(std::move(st));
        return {};
    }

    Result<void, ParseError> if_statement(const Node& node) {
        // The condition is evaluated in the enclosing block: nested() flushes before it switches,
        // so the Emit precedes the If.
        QV_LOWER_TRY(cond, value(node.value));
        QV_LOWER_CHECK(take_type(cond, scalar_type(kBool), node, "the condition"));
        QV_LOWER_TRY(accept, nested(tree_.node(node.children[0])));
        // Created even without an `else`, in which case it stays empty.
        BlockHandle reject = new_block();
        if (node.children.size() > 1) {
            const BlockHandle saved = block_;
            flush();
            block_ = reject;
            // The else part is a single statement: a block, or another `if` when the text says
            // `else if`. That inner If then lies inside the reject block.
            QV_LOWER_CHECK(statement(node.children[1]));
            flush();
            block_ = saved;
        }
        Statement st;
        st.kind = StatementKind::If;
        st.condition = cond;
        st.accept = accept;
        st.reject = reject;
        // Pushed after both branches have been lowered, but into the block that was current before
        // them.
        push(std::move(st));
        return {};
    }

    // loop { ... continuing { ... break if ...; } }.
    Result<void, ParseError> loop_statement(const Node& node) {
        Statement st;
        st.kind = StatementKind::Loop;
        st.body = new_block();
        // A loop without a `continuing` part still gets the block, and it stays empty.
        st.continuing = new_block();
        const BlockHandle saved = block_;
        // Anything pending belongs before the loop; left open, it would be evaluated inside the
        // body on every pass.
        flush();
        // The body's names stay in scope for the continuing block
        // and its break-if.
        scopes_.emplace_back();
        block_ = st.body;
        // Lasts to the end of this function and so covers the continuing block too: a var declared
        // in either is set again on each pass.
        const LoopDepth inside(loop_depth_);
        // Not lowered through block_statements, which would close the body's scope before the
        // continuing block could use its names.
        for (const NodeId s : tree_.node(node.children[0]).children) QV_LOWER_CHECK(statement(s));
        flush();
        if (node.children.size() > 1) {
            const Node& cont = tree_.node(node.children[1]);
            block_ = st.continuing;
            scopes_.emplace_back();
            for (const NodeId s : tree_.node(cont.children[0]).children) QV_LOWER_CHECK(statement(s));
            if (cont.value != kNoNode) {
                // Evaluated at the end of the continuing block, after its statements; the flush
                // below keeps the Emit in that block.
                QV_LOWER_TRY(b, value(cont.value));
                QV_LOWER_CHECK(take_type(b, scalar_type(kBool), cont, "the break-if condition"));
                st.break_if = b;
            }
            flush();
            scopes_.pop_back();
        }
        scopes_.pop_back();
        // Restored before the push, so that the Loop statement lands in the enclosing block and
        // not in one of its own.
        block_ = saved;
        push(std::move(st));
        return {};
    }

    // for and while loops, lowered to a loop that breaks unless the condition holds.
    Result<void, ParseError> for_or_while_statement(const Node& node) {
        // A for loop's initialiser lives in a block of its own.
        const bool is_for = node.kind == NodeKind::For;
        // A `for` becomes Block { initialiser; Loop { body: if !condition break, Block { body };
        // continuing: update } }. A `while` is the same without the outer block, the initialiser
        // and the update.
        const BlockHandle outer = block_;
        BlockHandle scope_block = block_;
        if (is_for) {
            scope_block = new_block();
            flush();
            block_ = scope_block;
            // The loop variable is visible in the condition, the body and the update, and ends
            // with the outer block.
            scopes_.emplace_back();
            if (node.children[0] != kNoNode) QV_LOWER_CHECK(statement(node.children[0]));
        }
        Statement st;
        st.kind = StatementKind::Loop;
        st.body = new_block();
        st.continuing = new_block();
        // A for node has four children: initialiser, condition, update and body, of which the
        // first three may be absent. A while node keeps its condition in `value` and its body as
        // the first child.
        const NodeId condition = is_for ? node.children[1] : node.value;
        const NodeId body = is_for ? node.children[3] : node.children[0];
        {
            const BlockHandle saved = block_;
            flush();
            block_ = st.body;
            scopes_.emplace_back();
            const LoopDepth inside(loop_depth_);
            // `for (;;)` has no condition and gets no test, so it ends only through a break or
            // return in its body.
            if (condition != kNoNode) QV_LOWER_CHECK(break_unless(condition));
            // The body is a block of its own behind the test, so its names do not reach the
            // condition or the update.
            QV_LOWER_TRY(inner, nested(tree_.node(body)));
            Statement b;
            b.kind = StatementKind::Block;
            b.body = inner;
            push(std::move(b));
            flush();
            scopes_.pop_back();
            block_ = saved;
        }
        // Placed in the continuing block, since a `continue` in the body goes there: the update
        // runs on each pass that does not leave the loop.
        if (is_for && node.children[2] != kNoNode) {
            const BlockHandle saved = block_;
            const LoopDepth inside(loop_depth_);
            flush();
            block_ = st.continuing;
            QV_LOWER_CHECK(statement(node.children[2]));
            flush();
            block_ = saved;
        }
        // At this point block_ is the outer block of a `for`, so the Loop follows the initialiser
        // there.
        push(std::move(st));
        if (is_for) {
            flush();
            scopes_.pop_back();
            // Back to the block around the statement, into which the outer block is then pushed as
            // a whole.
            block_ = outer;
            Statement wrapper;
            wrapper.kind = StatementKind::Block;
            wrapper.body = scope_block;
            push(std::move(wrapper));
        }
        return {};
    }

    // A switch: one case per selector value, the shared bodies reached by falling through.
    Result<void, ParseError> switch_statement(const Node& node) {
        QV_LOWER_TRY(selector, value(node.value));
        // `switch 1 {...}` has an abstract selector, which becomes an i32; the case values follow
        // the selector's type.
        QV_LOWER_CHECK(concretize_default(selector, node));
        if (type_of(selector) != scalar_type(kI32) && type_of(selector) != scalar_type(kU32))
            return unexpected(lower_error(node, "a switch selector is i32 or u32, not " +
                                                    types_.arena.render(type_of(selector))));
        const auto sel_scalar = scalar_of(type_of(selector));
        Statement st;
        st.kind = StatementKind::Switch;
        st.selector = selector;
        for (const NodeId clause_id : node.children) {
            const Node& clause = tree_.node(clause_id);
            // A clause's children are its selectors followed by the body, so the body is the last
            // one.
            const NodeId body_id = clause.children.back();
            // Lowered once for each clause, however many selectors lead to it.
            QV_LOWER_TRY(body, nested(tree_.node(body_id)));
            // `case 1, 2: {…}`: one case per selector, all but the
            // last falling through to the shared body.
            for (std::size_t i = 0; i + 1 < clause.children.size(); ++i) {
                const Node& sel = tree_.node(clause.children[i]);
                SwitchCase c;
                // For `case 1, 2: {...}` there are three children. At i = 0 the sum 2 is below 3,
                // so case 1 falls through with an empty block of its own; at i = 1 it is not, and
                // case 2 gets the body.
                c.fall_through = i + 2 < clause.children.size();
                c.body = c.fall_through ? new_block() : body;
                if (sel.kind == NodeKind::Default) {
                    c.value_kind = SwitchCase::Value::Default;
                } else {
                    // A case value is a constant expression of the selector's type.
                    const bool saved_context = const_context_;
                    const_context_ = true;
                    // Lowered with folding on, so `case A + 1:` with a constant A becomes a
                    // literal. The flag is restored before the failure test.
                    auto h = value(clause.children[i]);
                    const_context_ = saved_context;
                    if (!h) return unexpected(std::move(h).error());
                    QV_LOWER_CHECK(take_type(*h, type_of(selector), sel, "a case value"));
                    // Read after take_type, so the literal already has the selector's signedness.
                    const auto literal = literal_value(*h);
                    if (!literal) return unexpected(lower_error(sel, "a case value must be a constant integer"));
                    c.value_kind = sel_scalar->kind == ScalarKind::Uint ? SwitchCase::Value::U32
                                                                         : SwitchCase::Value::I32;
                    // Keeps the low 32 bits, so -1 is stored as 0xFFFFFFFF; value_kind says how to
                    // read them, as the message below does.
                    c.value = static_cast<std::uint32_t>(literal->bits);
                }
                // Compares with the cases of all clauses so far, not just this one. Two defaults
                // clash whatever their value fields hold.
                const bool repeated = std::any_of(st.cases.begin(), st.cases.end(), [&](const SwitchCase& o) {
                    return o.value_kind == c.value_kind && (c.value_kind == SwitchCase::Value::Default || o.value == c.value);
                });
                if (repeated)
                    return unexpected(lower_error(sel, c.value_kind == SwitchCase::Value::Default
                                                           ? std::string("a switch has one default")
                                                           : "case value " + std::to_string(c.value_kind == SwitchCase::Value::I32
                                                                                                 ? std::int64_t(std::int32_t(c.value))
                                                                                                 : std::int64_t(c.value)) +
                                                                 " appears twice"));
                st.cases.push_back(c);
            }
        }
        // The flush in nested() has already placed the selector's Emit before the switch; the
        // bodies are complete when the statement is added.
        push(std::move(st));
        return {};
    }

    // A call whose value is unused: atomicStore, textureStore and the barriers are statements of their own.
    Result<void, ParseError> call_statement(const Node& node) {
        // Takes the calls that make sense only as statements and sends the rest to call(). The
        // value of a call may be dropped if the function is the module's own or an atomic
        // built-in.
        const Node& call_node = tree_.node(node.value);
        const Node& callee = tree_.node(call_node.value);
        const std::string_view name = callee.name;
        // A declaration of the module or the scope hides the built-in.
        const bool declared = names_.functions.count(name) != 0 || lookup(name) || names_.globals.count(name) ||
                              names_.constants.count(name) || (callee.children.empty() && types_.named.count(name));
        if (declared) {
            QV_LOWER_TRY(h, call(call_node));
            // A function of the module may have its result ignored. A structure's constructor,
            // which also counts as declared, may not, since it would do nothing.
            if (h != kNoExpression && !names_.functions.count(name))
                return unexpected(lower_error(call_node, "the value of " + std::string(name) + "(...) must be used"));
            return {};
        }
        if (name == "atomicStore") {
            if (call_node.children.size() != 2)
                return unexpected(lower_error(call_node, "atomicStore takes 2 arguments"));
            QV_LOWER_TRY(p, value(call_node.children[0]));
            QV_LOWER_CHECK(atomic_pointer(call_node, "atomicStore", p));
            QV_LOWER_TRY(v, value(call_node.children[1]));
            // An atomic store is an ordinary Store through a pointer to an atomic; store() takes
            // the scalar from the pointed-at type.
            return store(p, v, node);
        }
        if (name == "textureStore") {
            std::vector<ExpressionHandle> args;
            for (const NodeId a : call_node.children) {
                QV_LOWER_TRY(h, value(a));
                args.push_back(h);
            }
            if (args.empty() || type(type_of(args[0])).kind != TypeKind::Image)
                return unexpected(lower_error(call_node, "textureStore needs a texture"));
            const bool arrayed = type(type_of(args[0])).image.arrayed;
            // Texture, coordinate and value make three arguments, and an arrayed texture adds its
            // array index before the value.
            if (args.size() != (arrayed ? 4u : 3u))
                return unexpected(lower_error(call_node, "textureStore has the wrong number of arguments"));
            const ImageInfo image = type(type_of(args[0])).image;
            if (image.image_class != ImageClass::Storage)
                return unexpected(lower_error(call_node, "textureStore needs a storage texture"));
            // A storage texture declared for reading only has the right class but lacks this
            // access.
            if (!image.access.store)
                return unexpected(lower_error(call_node, "textureStore needs a storage texture it may write, not " +
                                                             types_.arena.render(type_of(args[0]))));
            QV_LOWER_CHECK(texture_argument(call_node, "textureStore", "coordinate", args[1], true,
                                            coordinate_lanes(image, false)));
            if (arrayed) QV_LOWER_CHECK(texture_argument(call_node, "textureStore", "array index", args[2], true, 1));
            // The value is always a vector of four components, even for formats with fewer
            // channels; its component type follows the format.
            const TypeHandle texel = texel_type(image, false);
            QV_LOWER_CHECK(concretize(args.back(), type(texel).scalar, call_node));
            if (type_of(args.back()) != texel)
                return unexpected(lower_error(call_node, "textureStore's value must be " +
                                                             types_.arena.render(texel) + ", not " +
                                                             types_.arena.render(type_of(args.back()))));
            Statement st;
            st.kind = StatementKind::ImageStore;
            st.image = args[0];
            // The coordinate and the array index are separate fields, so the coordinate keeps the
            // dimension of the texture.
            st.coordinate = args[1];
            if (arrayed) st.array_index = args[2];
            st.value = args.back();
            push(std::move(st));
            return {};
        }
        if (name == "workgroupBarrier" || name == "storageBarrier" || name == "textureBarrier") {
            Statement st;
            st.kind = StatementKind::Barrier;
            // Each kind of barrier has its own bit: 1 for workgroup, 2 for storage and 4 for
            // texture memory.
            st.barrier = name == "workgroupBarrier" ? 1u : name == "storageBarrier" ? 2u : 4u;
            push(std::move(st));
            return {};
        }
        QV_LOWER_TRY(h, call(call_node));
        // Built-ins without side effects are must-use: a statement that
        // drops their value is a mistake. The atomics may stand alone; the
        // uniform load, a read, may not.
        if (h != kNoExpression && name.substr(0, 6) != "atomic")
            return unexpected(lower_error(call_node, "the value of " + std::string(name) + "(...) must be used"));
        return {};
    }

    const SyntaxTree& tree_;
    ModuleTypes& types_;
    Module& module_;
    const ModuleNames& names_;
    Function& fn_;
    // The innermost scope is last. The keys are views into the syntax tree's names, and a
    // statement list that opens a scope also pops it.
    std::vector<std::map<std::string_view, Operand>> scopes_;
    // Loops around the statement being lowered: a var declared inside one
    // takes its initial value again on every pass.
    std::uint32_t loop_depth_ = 0;
    // The expressions a function-scope `const` names.
    std::set<ExpressionHandle> function_constants_;
    std::set<ExpressionHandle> let_values_;  // handles a `let` names: not constant
    std::map<ExpressionHandle, Literal> abstract_constants_;  // function consts of abstract value
    // The one expression that stands for each global variable used so far in this function, by the
    // variable's number.
    std::map<std::uint32_t, Operand> global_handles_;
    // The block that new statements are appended to. Code that changes it flushes first and puts
    // the old number back.
    BlockHandle block_ = 0;
    // The first expression of the open Emit range, or kNoExpression when no range is open.
    ExpressionHandle pending_ = kNoExpression;
    bool module_constants_ = false;  // lowering into the module's constant arena
    bool const_only_ = false;        // a const-expression proper: no override may be read
    bool const_context_ = false;     // inside a constant expression: arithmetic folds
    Span statement_span_;            // the statement being lowered
};

std::optional<AddressSpace> lower_space(std::string_view name) {
    // `function` and `handle` have no entry: the first is for locals, the second is derived from
    // the type, and neither can be written on a module variable.
    if (name == "private") return AddressSpace::Private;
    if (name == "workgroup") return AddressSpace::Workgroup;
    if (name == "uniform") return AddressSpace::Uniform;
    if (name == "storage") return AddressSpace::Storage;
    if (name == "push_constant") return AddressSpace::PushConstant;
    return std::nullopt;
}

// A workgroup size dimension: an integer literal or an integer `const`.
std::optional<std::uint32_t> lower_workgroup_dimension(const SyntaxTree& tree, NodeId id) {
    const auto v = syntax_integer_constant(tree, id);
    // Zero is refused as well as negative values, which lets lower_entry_point read a zero as "no
    // attribute". The upper bound keeps the cast from cutting digits off.
    if (!v || *v <= 0 || *v > 0xFFFFFFFFll) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}

Result<void, ParseError> lower_entry_point(const SyntaxTree& tree, const Node& decl, std::uint32_t function,
                                           Module& module) {
    // Adds an entry point if the attributes name a stage. An ordinary function returns without
    // effect, though a malformed @workgroup_size on it is still reported.
    std::optional<ShaderStage> stage;
    EntryPoint entry;
    for (const NodeId a : decl.attributes) {
        const Node& attr = tree.node(a);
        if (attr.name == "vertex") stage = ShaderStage::Vertex;
        else if (attr.name == "fragment") stage = ShaderStage::Fragment;
        else if (attr.name == "compute") stage = ShaderStage::Compute;
        else if (attr.name == "workgroup_size") {
            if (attr.children.empty() || attr.children.size() > 3)
                return unexpected(lower_error(attr, "@workgroup_size takes 1 to 3 sizes"));
            // Sizes that are left out count as 1: @workgroup_size(8) gives {8, 1, 1}.
            entry.workgroup_size = {1, 1, 1};
            for (std::size_t i = 0; i < attr.children.size(); ++i) {
                const auto v = lower_workgroup_dimension(tree, attr.children[i]);
                if (!v) return unexpected(lower_error(tree.node(attr.children[i]), "unsupported construct: workgroup size"));
                entry.workgroup_size[i] = *v;
            }
        }
    }
    if (!stage) return {};
    // A zero here can only mean that the attribute is missing, since a size of zero has been
    // refused above.
    if (*stage == ShaderStage::Compute && entry.workgroup_size[0] == 0)
        return unexpected(lower_error(decl, "a compute entry point needs @workgroup_size"));
    entry.name = std::string(decl.name);
    entry.stage = *stage;
    entry.function = function;
    module.entry_points.push_back(std::move(entry));
    return {};
}

}  // namespace

// The module constants and overrides in an order where every one comes
// after the ones its initialiser names (walked with explicit stacks).
Result<std::vector<NodeId>, ParseError> lower_constant_order(const SyntaxTree& tree) {
    // Constants and overrides alone; other declarations are not ordered, and names that refer to
    // them are ignored as dependencies.
    std::map<std::string_view, NodeId> declared;
    for (const NodeId d : tree.declarations) {
        const Node& decl = tree.node(d);
        if (decl.kind != NodeKind::Const && decl.kind != NodeKind::Override) continue;
        if (!declared.emplace(decl.name, d).second)
            return unexpected(lower_error(decl, "redeclaration of " + std::string(decl.name)));
    }
    // The constants an initialiser names.
    const auto dependencies = [&](const Node& decl) {
        // Lists the same constant once per mention. That does no harm: by the second time it is
        // Done and is skipped.
        std::vector<NodeId> out;
        if (decl.value == kNoNode) return out;
        std::vector<NodeId> stack{decl.value};
        while (!stack.empty()) {
            const Node& n = tree.node(stack.back());
            stack.pop_back();
            // Goes by the name alone, and visits both the value and the children of every node, so
            // names inside calls, operators and indices are found.
            if (n.kind == NodeKind::Identifier)
                if (const auto found = declared.find(n.name); found != declared.end()) out.push_back(found->second);
            if (n.value != kNoNode) stack.push_back(n.value);
            for (const NodeId c : n.children) stack.push_back(c);
        }
        return out;
    };
    enum class State : std::uint8_t { Pending, InProgress, Done };
    // A node that is not in the map yet is created as Pending, the enumeration's first value.
    std::map<NodeId, State> state;
    std::vector<NodeId> order;
    for (const NodeId root : tree.declarations) {
        // Passes over declarations that are not constants. Comparing the node as well as the name
        // keeps another declaration of the same name from being taken for the constant.
        if (!declared.count(tree.node(root).name) || declared.at(tree.node(root).name) != root) continue;
        std::vector<std::pair<NodeId, std::vector<NodeId>>> stack;
        if (state[root] == State::Done) continue;
        state[root] = State::InProgress;
        stack.emplace_back(root, dependencies(tree.node(root)));
        while (!stack.empty()) {
            // References into the top of the stack, so they must not be used after an element is
            // pushed or popped; both branches below touch them before that.
            auto& [d, waiting] = stack.back();
            // No dependency is left, so this constant can follow the ones already listed. For
            // `const A = B + 1; const B = 2;` the walk starts at A, pushes B, finishes B first,
            // and the order is B, A.
            if (waiting.empty()) {
                state[d] = State::Done;
                order.push_back(d);
                stack.pop_back();
                continue;
            }
            const NodeId next = waiting.back();
            waiting.pop_back();
            if (state[next] == State::Done) continue;
            // In progress means that it lies further down on this very stack, so the chain of
            // initialisers has come back to its start.
            if (state[next] == State::InProgress)
                return unexpected(lower_error(tree.node(next), "constant " + std::string(tree.node(next).name) +
                                                                   " refers to itself"));
            state[next] = State::InProgress;
            auto deps = dependencies(tree.node(next));
            stack.emplace_back(next, std::move(deps));
        }
    }
    return order;
}

Result<Module, ParseError> lower_module(const SyntaxTree& tree) {
    // Runs before any lowering, so the steps below may take its rules as met.
    QV_LOWER_CHECK(check_declaration_rules(tree));
    // Module-scope names are one namespace: a structure, constant, variable
    // and function may not share a name.
    {
        std::set<std::string_view> names;
        for (const NodeId d : tree.declarations) {
            const Node& decl = tree.node(d);
            const bool named = decl.kind == NodeKind::Struct || decl.kind == NodeKind::Alias ||
                               decl.kind == NodeKind::Const || decl.kind == NodeKind::Override ||
                               decl.kind == NodeKind::Var || decl.kind == NodeKind::Function;
            // A first check over all kinds of declarations at once. Declarations without a name of
            // their own, such as const_assert, are left out.
            if (named && !names.insert(decl.name).second)
                return unexpected(lower_error(decl, "redeclaration of " + std::string(decl.name)));
        }
    }
    auto types_result = lower_module_types(tree);
    if (!types_result) return unexpected(std::move(types_result).error());
    // Kept apart from the module until the end, because lowering bodies still adds types such as
    // pointers and result structures.
    ModuleTypes types = std::move(*types_result);
    Module module;
    for (const NodeId d : tree.declarations)
        if (tree.node(d).kind == NodeKind::Enable)
            for (const NodeId c : tree.node(d).children) module.enables.emplace_back(tree.node(c).name);
    ModuleNames names;
    QV_LOWER_TRY(constant_order, lower_constant_order(tree));
    for (const NodeId d : constant_order) {
        const Node& decl = tree.node(d);
        // Every constant gets its slot and number before any initialiser is lowered. Its type is
        // still missing, which is how named_constant recognises one that is not ready.
        NamedConstant c;
        c.name = std::string(decl.name);
        c.is_override = decl.kind == NodeKind::Override;
        if (c.is_override) {
            QV_LOWER_TRY(id, integer_attribute(tree, decl.attributes, "id"));
            c.override_id = id;
        }
        names.constants[decl.name] = static_cast<std::uint32_t>(module.constants.size());
        module.constants.push_back(std::move(c));
    }
    // Runs parallel to module.globals, so the same index finds a variable and its declaration in
    // the later passes.
    std::vector<NodeId> global_decls;
    for (const NodeId d : tree.declarations) {
        const Node& decl = tree.node(d);
        if (decl.kind != NodeKind::Var) continue;
        if (names.constants.count(decl.name) || names.globals.count(decl.name))
            return unexpected(lower_error(decl, "redeclaration of " + std::string(decl.name)));
        GlobalVariable g;
        g.name = std::string(decl.name);
        // Without a declared type the variable's type stays open until its initialiser is lowered,
        // which is why address spaces and layouts are settled in a separate pass.
        if (decl.type != kNoNode) {
            QV_LOWER_TRY(t, resolve_type(tree, types, decl.type));
            g.type = t;
        } else if (decl.value == kNoNode) {
            return unexpected(lower_error(decl, "a var needs a type or an initialiser"));
        }
        QV_LOWER_TRY(group, integer_attribute(tree, decl.attributes, "group"));
        QV_LOWER_TRY(binding, integer_attribute(tree, decl.attributes, "binding"));
        // One attribute without the other does not name a resource slot. Having neither is fine at
        // this point and leaves the binding unset.
        if (group.has_value() != binding.has_value())
            return unexpected(lower_error(decl, "a resource needs both @group and @binding"));
        if (group) g.binding = ResourceBinding{*group, *binding};
        names.globals[decl.name] = static_cast<std::uint32_t>(module.globals.size());
        module.globals.push_back(std::move(g));
        global_decls.push_back(d);
    }
    // Constant initialisers, then global initialisers, into the module's
    // constant arena.
    {
        // Declared before the lowering that refers to it, and used as a Function only to hold the
        // expressions and their types.
        Function arena;
        FunctionLowering constants = FunctionLowering::for_constants(tree, types, module, names, arena);
        for (std::size_t i = 0; i < constant_order.size(); ++i)
            QV_LOWER_CHECK(constants.lower_constant(tree.node(constant_order[i]), module.constants[i]));
        // After all constants, which an initialiser may read. Variables without an initialiser
        // keep the type they were declared with.
        for (std::size_t i = 0; i < global_decls.size(); ++i) {
            const Node& decl = tree.node(global_decls[i]);
            if (decl.value == kNoNode) continue;
            QV_LOWER_TRY(t, constants.lower_global_init(decl, module.globals[i]));
            module.globals[i].type = t;
        }
        for (const NodeId d : tree.declarations)
            if (tree.node(d).kind == NodeKind::ConstAssert) QV_LOWER_CHECK(constants.lower_const_assert(tree.node(d)));
        // Moved only now: up to here the constants lowering looked initialisers up in its own
        // arena. The handles stored in constants and globals are indices, so they stay right in
        // the new place.
        module.constant_expressions = std::move(arena.expressions);
        module.constant_expression_types = std::move(arena.expression_types);
    }
    // Needs each variable's final type, including those taken from initialisers. The type decides
    // whether the variable is a resource, and the address space then decides which rules apply to
    // it.
    for (std::size_t i = 0; i < global_decls.size(); ++i) {
        const Node& decl = tree.node(global_decls[i]);
        GlobalVariable& g = module.globals[i];
        const Type& ty = types.arena[g.type];
        const bool handle = ty.kind == TypeKind::Image || ty.kind == TypeKind::Sampler ||
                            ty.kind == TypeKind::BindingArray || ty.kind == TypeKind::AccelerationStructure;
        // The space without an explicit one: resources are handles, and anything else starts as
        // private.
        g.space = handle ? AddressSpace::Handle : AddressSpace::Private;
        g.access = {true, true};
        if (!decl.children.empty()) {
            const auto space = lower_space(tree.node(decl.children[0]).name);
            if (!space) return unexpected(lower_error(decl, "unknown address space"));
            if (handle)
                return unexpected(lower_error(decl, "the variable " + g.name + " of " + types.arena.render(g.type) +
                                                        " takes no address space"));
            g.space = *space;
            // Uniform and storage buffers are read-only unless the text says otherwise;
            // `var<storage, read_write>` is opened for writing by the next line.
            g.access = {true, g.space != AddressSpace::Uniform && g.space != AddressSpace::Storage};
            if (decl.children.size() > 1 && tree.node(decl.children[1]).name == "read_write") g.access = {true, true};
        }
        // A bool has no defined size in a buffer, so it is refused at any depth, in arrays and in
        // members of structures.
        if ((g.space == AddressSpace::Uniform || g.space == AddressSpace::Storage) && lower_holds_bool(types.arena, g.type))
            return unexpected(lower_error(decl, "the buffer " + g.name + " holds a bool, which has no memory layout "
                                                "a host shares"));
        // Uniform buffers have stricter rules of alignment than storage buffers, so they alone get
        // this check.
        if (g.space == AddressSpace::Uniform)
            if (auto fault = uniform_layout_fault(types.arena, g.type)) return unexpected(lower_error(decl, std::move(*fault)));
        if (g.space != AddressSpace::Storage && g.space != AddressSpace::Workgroup &&
            lower_holds_atomic(types.arena, g.type))
            return unexpected(lower_error(decl, "atomics live in the storage or workgroup address space, not " +
                                                    std::string(address_space_name(g.space))));
    }
    // Signatures first: a function may call one declared after it.
    for (const NodeId d : tree.declarations) {
        const Node& decl = tree.node(d);
        if (decl.kind != NodeKind::Function) continue;
        // Types are resolved here at module scope; nothing is written to the module yet.
        FunctionSignature signature;
        for (const NodeId p : decl.children) {
            QV_LOWER_TRY(t, resolve_type(tree, types, tree.node(p).type));
            signature.arguments.push_back(t);
        }
        if (decl.type != kNoNode) {
            QV_LOWER_TRY(t, resolve_type(tree, types, decl.type));
            signature.result = t;
        }
        // Counts the functions seen so far. The loop below visits the declarations in the same
        // order, so the number is also the function's position in module.functions.
        const auto index = static_cast<std::uint32_t>(names.functions.size());
        if (!names.functions.emplace(decl.name, std::pair{index, std::move(signature)}).second)
            return unexpected(lower_error(decl, "redeclaration of " + std::string(decl.name)));
    }
    for (const NodeId d : tree.declarations) {
        const Node& decl = tree.node(d);
        if (decl.kind != NodeKind::Function) continue;
        // The new element is referred to by the lowering for this turn only. The next emplace_back
        // may move the vector's contents, and by then that lowering is gone.
        module.functions.emplace_back();
        FunctionLowering lowering(tree, types, module, names, module.functions.back());
        QV_LOWER_CHECK(lowering.lower(decl));
        // The entry point refers to the function by its position, which is the last one at this
        // moment.
        QV_LOWER_CHECK(lower_entry_point(tree, decl, static_cast<std::uint32_t>(module.functions.size() - 1), module));
    }
    // Last of all, since every step before this may still add types. The handles stored throughout
    // the module refer to this arena.
    module.types = std::move(types.arena);
    return module;
}

}  // namespace qv::shader_check::wgsl
