/*
 * Checks operand and argument types for WGSL operators and math built-ins against types held in a
 * TypeArena. The operator check answers yes or no, while the built-in check returns the text of
 * the first mismatch, or none when the call fits. A built-in's row from math_function_info drives
 * that second check: the first argument is matched against the row's wanted shape, then the later
 * ones against the first or against a fixed integer rule. "Same type" here means equal TypeHandle
 * values, so the checks rely on the arena giving equal types one handle. Nothing is stored between
 * calls.
 */
#include "shader_check/wgsl/builtin_signatures.hpp"

#include <iterator>

namespace qv::shader_check::wgsl {

// The enumerator's value is the index into the table, so the symbols must stand in the order
// BinaryOperator declares its operators. The assert compares the count alone, so a reordered enum
// needs the table reordered by hand.
std::string_view binary_operator_symbol(BinaryOperator op) noexcept {
    static constexpr std::string_view kSymbols[] = {"+", "-", "*", "/", "%", "==", "!=", "<", "<=", ">", ">=",
                                                    "&", "^", "|", "&&", "||", "<<", ">>"};
    static_assert(std::size(kSymbols) == kBinaryOperatorCount);
    return kSymbols[static_cast<std::size_t>(op)];
}

bool binary_operands_fit(const TypeArena& arena, BinaryOperator op, TypeHandle l, TypeHandle r) {
    const Type& lt = arena[l];
    const Type& rt = arena[r];
    const auto numeric = [](const Type& t) { return t.kind == TypeKind::Scalar || t.kind == TypeKind::Vector; };
    const auto integer = [](const Type& t) {
        return t.scalar.kind == ScalarKind::Sint || t.scalar.kind == ScalarKind::Uint;
    };
    // Looking at the left side is enough: the branches that use this also demand equal handles or
    // equal scalars.
    const bool is_bool = lt.scalar.kind == ScalarKind::Bool;
    switch (op) {
        case BinaryOperator::ShiftLeft:
        case BinaryOperator::ShiftRight:
            // Shape is compared by kind and lanes because the scalars may differ: vec3<i32> by
            // vec3<u32> fits, vec3<i32> by a lone u32 does not.
            return numeric(lt) && numeric(rt) && integer(lt) && rt.scalar == kU32 && lt.kind == rt.kind &&
                   lt.lanes == rt.lanes;
        case BinaryOperator::LogicalAnd:
        case BinaryOperator::LogicalOr:
            return l == r && lt.kind == TypeKind::Scalar && is_bool;
        case BinaryOperator::And:
        case BinaryOperator::ExclusiveOr:
        case BinaryOperator::InclusiveOr:
            return l == r && numeric(lt) && (integer(lt) || is_bool);
        case BinaryOperator::Equal:
        case BinaryOperator::NotEqual:
            return l == r && numeric(lt);
        case BinaryOperator::Less: case BinaryOperator::LessEqual:
        case BinaryOperator::Greater: case BinaryOperator::GreaterEqual:
            return l == r && numeric(lt) && !is_bool;
        default: break;
    }
    // Arithmetic.
    if (numeric(lt) && numeric(rt)) {
        // With equal scalars, vec3<f32> * f32 passes because one side is a scalar, while vec2<f32>
        // + vec3<f32> fails: the handles differ and neither side is a scalar.
        if (is_bool || !(lt.scalar == rt.scalar)) return false;
        return l == r || lt.kind == TypeKind::Scalar || rt.kind == TypeKind::Scalar;
    }
    const bool lm = lt.kind == TypeKind::Matrix, rm = rt.kind == TypeKind::Matrix;
    // From here at least one side must be a matrix; a pair with neither a matrix nor two numeric
    // shapes is refused.
    if (!(lm || rm) || !(lt.scalar == rt.scalar)) return false;
    if (op == BinaryOperator::Add || op == BinaryOperator::Subtract) return l == r;
    if (op != BinaryOperator::Multiply) return false;
    // For a matrix, lanes is the row count. A mat3x2 (3 columns, 2 rows) times a mat4x3 (4
    // columns, 3 rows) fits, since 3 equals 3.
    if (lm && rm) return lt.columns == rt.lanes;
    if (lm && rt.kind == TypeKind::Vector) return lt.columns == rt.lanes;
    // A vector on the left acts as a row, so its lanes meet the matrix's rows: vec2 * mat3x2 fits,
    // vec3 * mat3x2 does not.
    if (rm && lt.kind == TypeKind::Vector) return lt.lanes == rt.lanes;
    return lt.kind == TypeKind::Scalar || rt.kind == TypeKind::Scalar;
}

namespace {

// Whether the first argument has the kind and shape the built-in's row names,
// and the words that say what it should have been.
struct FirstArgumentFit {
    bool fits;
    const char* wanted;
};

// Pairs the test with its wording, so a new MathFirstArgument needs both in one case. The wording
// is filled in even when the argument fits; math_overload_fault reads it only on a mismatch.
FirstArgumentFit first_argument_fit(const Type& first, MathFirstArgument wanted) {
    const bool numeric_shape = first.kind == TypeKind::Scalar || first.kind == TypeKind::Vector;
    const bool vector = first.kind == TypeKind::Vector;
    const ScalarKind kind = first.scalar.kind;
    const bool is_float = kind == ScalarKind::Float, is_int = kind == ScalarKind::Sint || kind == ScalarKind::Uint;
    const auto vec4_of = [&](ScalarKind k) { return vector && first.lanes == 4 && kind == k; };
    switch (wanted) {
        case MathFirstArgument::Floats: return {numeric_shape && is_float, "float scalars or vectors"};
        case MathFirstArgument::Numbers: return {numeric_shape && (is_float || is_int), "numbers"};
        case MathFirstArgument::FloatsOrSigned:
            return {numeric_shape && (is_float || kind == ScalarKind::Sint), "floats or signed integers"};
        case MathFirstArgument::Integers: return {numeric_shape && is_int, "integers"};
        case MathFirstArgument::NumericVectors: return {vector && (is_float || is_int), "numeric vectors"};
        case MathFirstArgument::FloatVectors: return {vector && is_float, "float vectors"};
        case MathFirstArgument::Vec3Floats: return {vector && first.lanes == 3 && is_float, "vec3 of floats"};
        case MathFirstArgument::Matrix: return {first.kind == TypeKind::Matrix, "a matrix"};
        case MathFirstArgument::SquareMatrix:
            // Tested apart so that a non-matrix is told to be a matrix, and only a matrix with
            // unequal columns and rows is told to be square.
            if (first.kind != TypeKind::Matrix) return {false, "a matrix"};
            return {first.columns == first.lanes, "a square matrix"};
        case MathFirstArgument::U32: return {first.kind == TypeKind::Scalar && kind == ScalarKind::Uint, "u32"};
        case MathFirstArgument::Vec4F32: return {vector && first.lanes == 4 && is_float, "vec4<f32>"};
        case MathFirstArgument::Vec2F32: return {vector && first.lanes == 2 && is_float, "vec2<f32>"};
        case MathFirstArgument::Vec4I32: return {vec4_of(ScalarKind::Sint), "vec4<i32>"};
        case MathFirstArgument::Vec4U32: return {vec4_of(ScalarKind::Uint), "vec4<u32>"};
    }
    return {false, "?"};
}

}  // namespace

// The index counts from zero. For extractBits(e, offset, count) the fixed u32 arguments start at
// index 1; for insertBits(e, newbits, offset, count) they start at 2, because newbits follows the
// type of e.
std::optional<Scalar> math_fixed_argument_scalar(MathFunction math, std::size_t index) noexcept {
    switch (math_function_info(math).others) {
        case MathOtherArguments::I32Second: return index == 1 ? std::optional(kI32) : std::nullopt;
        case MathOtherArguments::U32FromSecond: return index >= 1 ? std::optional(kU32) : std::nullopt;
        case MathOtherArguments::U32FromThird: return index >= 2 ? std::optional(kU32) : std::nullopt;
        case MathOtherArguments::U32All: return kU32;
        case MathOtherArguments::OneType:
        case MathOtherArguments::ScalarThird: break;
    }
    return std::nullopt;
}

std::optional<std::string> math_overload_fault(const TypeArena& arena, MathFunction math,
                                               std::span<const TypeHandle> args) {
    const MathFunctionInfo& info = math_function_info(math);
    const std::string fn(info.wgsl_name);
    // Reads the first argument unconditionally, so args must not be empty.
    const Type& first = arena[args[0]];
    if (const FirstArgumentFit fit = first_argument_fit(first, info.first); !fit.fits)
        return fn + " takes " + fit.wanted + ", not " + arena.render(args[0]);
    // A built-in whose first argument is a packed u32 takes integers for the rest.
    const bool packed = info.first == MathFirstArgument::U32;
    // Starts at 1 because the first argument has been judged above. In mix(vec3<f32>, vec3<f32>,
    // f32) the f32 at index 2 is a scalar factor; a vec3<f32> there also passes, by having the
    // first argument's handle.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const bool scalar_factor = info.others == MathOtherArguments::ScalarThird && i == 2 &&
                                   arena[args[i]].kind == TypeKind::Scalar && arena[args[i]].scalar == first.scalar;
        // Such arguments are not compared with the first one's type, so a float first argument can
        // go with an integer vector, as in ldexp(vec3<f32>, vec3<i32>).
        if (math_fixed_argument_scalar(math, i) || packed) {
            const Type& t = arena[args[i]];
            const bool integer = (t.kind == TypeKind::Scalar || t.kind == TypeKind::Vector) &&
                                 (t.scalar.kind == ScalarKind::Sint || t.scalar.kind == ScalarKind::Uint);
            if (!integer)
                return fn + " takes an integer, not " + arena.render(args[i]);
            continue;
        }
        if (!scalar_factor && args[i] != args[0])
            return fn + " takes arguments of one type, not " + arena.render(args[0]) + " and " + arena.render(args[i]);
    }
    return std::nullopt;
}

}  // namespace qv::shader_check::wgsl
