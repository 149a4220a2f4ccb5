#include "shader_check/wgsl/builtin_signatures.hpp"

#include <iterator>

namespace qv::wgsl {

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
    const bool is_bool = lt.scalar.kind == ScalarKind::Bool;
    switch (op) {
        case BinaryOperator::ShiftLeft:
        case BinaryOperator::ShiftRight:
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
        if (is_bool || !(lt.scalar == rt.scalar)) return false;
        return l == r || lt.kind == TypeKind::Scalar || rt.kind == TypeKind::Scalar;
    }
    const bool lm = lt.kind == TypeKind::Matrix, rm = rt.kind == TypeKind::Matrix;
    if (!(lm || rm) || !(lt.scalar == rt.scalar)) return false;
    if (op == BinaryOperator::Add || op == BinaryOperator::Subtract) return l == r;
    if (op != BinaryOperator::Multiply) return false;
    if (lm && rm) return lt.columns == rt.lanes;
    if (lm && rt.kind == TypeKind::Vector) return lt.columns == rt.lanes;
    if (rm && lt.kind == TypeKind::Vector) return lt.lanes == rt.lanes;
    return lt.kind == TypeKind::Scalar || rt.kind == TypeKind::Scalar;
}

std::optional<std::string> math_overload_fault(const TypeArena& arena, MathFunction math,
                                               std::span<const TypeHandle> args) {
    const std::string fn(math_function_info(math).wgsl_name);
    const Type& first = arena[args[0]];
    const bool numeric_shape = first.kind == TypeKind::Scalar || first.kind == TypeKind::Vector;
    const ScalarKind kind = first.scalar.kind;
    const bool is_float = kind == ScalarKind::Float, is_int = kind == ScalarKind::Sint || kind == ScalarKind::Uint;
    const auto refuse = [&](const char* what) -> std::optional<std::string> {
        return fn + " takes " + what + ", not " + arena.render(args[0]);
    };
    bool packed = false;
    switch (math) {
        case MathFunction::Abs: case MathFunction::Min: case MathFunction::Max: case MathFunction::Clamp:
            if (!numeric_shape || !(is_float || is_int)) return refuse("numbers");
            break;
        case MathFunction::Sign:
            if (!numeric_shape || !(is_float || kind == ScalarKind::Sint)) return refuse("floats or signed integers");
            break;
        case MathFunction::Dot:
            if (first.kind != TypeKind::Vector || !(is_float || is_int)) return refuse("numeric vectors");
            break;
        case MathFunction::Cross:
            if (first.kind != TypeKind::Vector || first.lanes != 3 || !is_float) return refuse("vec3 of floats");
            break;
        case MathFunction::Normalize: case MathFunction::FaceForward: case MathFunction::Reflect:
        case MathFunction::Refract:
            if (first.kind != TypeKind::Vector || !is_float) return refuse("float vectors");
            break;
        case MathFunction::Transpose: case MathFunction::Determinant:
            if (first.kind != TypeKind::Matrix) return refuse("a matrix");
            if (math == MathFunction::Determinant && first.columns != first.lanes) return refuse("a square matrix");
            break;
        case MathFunction::CountTrailingZeros: case MathFunction::CountLeadingZeros: case MathFunction::CountOneBits:
        case MathFunction::ReverseBits: case MathFunction::ExtractBits: case MathFunction::InsertBits:
        case MathFunction::FirstTrailingBit: case MathFunction::FirstLeadingBit:
            if (!numeric_shape || !is_int) return refuse("integers");
            break;
        case MathFunction::Dot4I8Packed: case MathFunction::Dot4U8Packed: case MathFunction::Unpack4x8snorm:
        case MathFunction::Unpack4x8unorm: case MathFunction::Unpack2x16snorm: case MathFunction::Unpack2x16unorm:
        case MathFunction::Unpack2x16float: case MathFunction::Unpack4xI8: case MathFunction::Unpack4xU8:
            if (first.kind != TypeKind::Scalar || kind != ScalarKind::Uint) return refuse("u32");
            packed = true;
            break;
        case MathFunction::Pack4x8snorm: case MathFunction::Pack4x8unorm: case MathFunction::Pack2x16snorm:
        case MathFunction::Pack2x16unorm: case MathFunction::Pack2x16float: {
            const std::uint8_t lanes = math == MathFunction::Pack4x8snorm || math == MathFunction::Pack4x8unorm ? 4 : 2;
            if (first.kind != TypeKind::Vector || first.lanes != lanes || !is_float)
                return refuse(lanes == 4 ? "vec4<f32>" : "vec2<f32>");
            break;
        }
        case MathFunction::Pack4xI8: case MathFunction::Pack4xI8Clamp:
            if (first.kind != TypeKind::Vector || first.lanes != 4 || kind != ScalarKind::Sint) return refuse("vec4<i32>");
            break;
        case MathFunction::Pack4xU8: case MathFunction::Pack4xU8Clamp:
            if (first.kind != TypeKind::Vector || first.lanes != 4 || kind != ScalarKind::Uint) return refuse("vec4<u32>");
            break;
        default:  // the float functions
            if (!numeric_shape || !is_float) return refuse("float scalars or vectors");
            break;
    }
    for (std::size_t i = 1; i < args.size(); ++i) {
        const bool scalar_factor = (math == MathFunction::Mix || math == MathFunction::Refract) && i == 2 &&
                                   arena[args[i]].kind == TypeKind::Scalar && arena[args[i]].scalar == first.scalar;
        const bool fixed = (math == MathFunction::Ldexp && i == 1) || (math == MathFunction::ExtractBits && i >= 1) ||
                           (math == MathFunction::InsertBits && i >= 2) || packed;
        if (fixed) {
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

}  // namespace qv::wgsl
