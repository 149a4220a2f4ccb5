/*
 * Evaluates WGSL operators, math built-ins and conversions on literals, giving a literal or none.
 * Operands are unpacked from their stored bits, computed in double or 128-bit integers, and packed
 * again by helpers that refuse a value the result kind can't hold. None has two meanings, an
 * operation that is not folded here and one that has no valid value; the two refusal functions run
 * the fold again and return a message for the second. Bits are stored by kind: abstract numbers
 * use all 64, f32, i32 and u32 the low 32, and f16 a double's pattern. Code that reads or builds a
 * literal must keep to that layout.
 */
#include "shader_check/wgsl/const_fold.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <algorithm>
#include <limits>

#include "shader_check/wgsl/ir_types.hpp"

namespace qv::shader_check::wgsl {
namespace {

bool fold_is_abstract(Scalar s) {
    return s.kind == ScalarKind::AbstractInt || s.kind == ScalarKind::AbstractFloat;
}

bool fold_is_float(Scalar s) { return s.kind == ScalarKind::Float || s.kind == ScalarKind::AbstractFloat; }

// Any Float is read as a 32-bit pattern. An f16 literal holds a double's bits and would be
// misread, so callers turn away widths other than 4 first.
double fold_float_value(const Literal& l) {
    if (l.scalar.kind == ScalarKind::AbstractFloat) return std::bit_cast<double>(l.bits);
    return std::bit_cast<float>(static_cast<std::uint32_t>(l.bits));
}

// Narrowing to f32 happens here, after the arithmetic, so the finite test must follow the cast:
// 1e39 is finite as a double but infinite as f32 and gives none.
std::optional<Literal> fold_float_literal(Scalar s, double v) {
    if (s.kind == ScalarKind::AbstractFloat) {
        if (!std::isfinite(v)) return std::nullopt;
        return Literal{s, std::bit_cast<std::uint64_t>(v)};
    }
    const float f = static_cast<float>(v);
    if (!std::isfinite(f)) return std::nullopt;
    return Literal{s, std::bit_cast<std::uint32_t>(f)};
}

// An f16 constant keeps its value as a double, as an f16 literal does; a
// value beyond the largest half (rounding to infinity) has no f16.
std::optional<Literal> fold_half_literal(double v) {
    // The largest half is 65504 and the next step would be 65536. Their midpoint 65520 rounds up
    // to infinity, while 65519 still rounds down to 65504.
    if (!std::isfinite(v) || std::fabs(v) >= 65520.0) return std::nullopt;
    return Literal{kF16, std::bit_cast<std::uint64_t>(v)};
}

// Integer values widened to 64 bits, signed kinds sign-extended.
std::int64_t fold_int_value(const Literal& l) {
    // The cast to 32 bits drops the upper half before the sign is read: 0xFFFFFFFF is -1 as i32
    // and 4294967295 as u32.
    if (l.scalar.kind == ScalarKind::Sint) return static_cast<std::int32_t>(static_cast<std::uint32_t>(l.bits));
    if (l.scalar.kind == ScalarKind::Uint) return static_cast<std::uint32_t>(l.bits);
    return static_cast<std::int64_t>(l.bits);
}

// The value as a literal of the kind, if it is in the kind's range.
std::optional<Literal> fold_int_literal(Scalar s, __int128 v) {
    // The 128-bit parameter lets sums, products and negations of 64-bit values arrive exact, so
    // the range is judged before anything is narrowed.
    if (s.kind == ScalarKind::Sint) {
        if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
            return std::nullopt;
        // A negative i32 is stored zero-extended, -1 as 0x00000000FFFFFFFF, the same form the
        // wrapping arithmetic and fold_unary produce.
        return Literal{s, static_cast<std::uint32_t>(static_cast<std::int32_t>(v))};
    }
    if (s.kind == ScalarKind::Uint) {
        if (v < 0 || v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        return Literal{s, static_cast<std::uint64_t>(v)};
    }
    // Kinds other than Sint and Uint get the 64-bit range, which suits AbstractInt; bools and
    // floats must not be passed.
    if (v < std::numeric_limits<std::int64_t>::min() || v > std::numeric_limits<std::int64_t>::max())
        return std::nullopt;
    return Literal{s, static_cast<std::uint64_t>(static_cast<std::int64_t>(v))};
}

Literal fold_bool(bool v) { return Literal{kBool, v ? 1u : 0u}; }

// Also the last stop for operators the numeric switches of fold_binary don't list, so a bitwise
// operator on floats ends as none here.
template <typename T>
std::optional<Literal> fold_compare(BinaryOperator op, T l, T r) {
    switch (op) {
        case BinaryOperator::Equal: return fold_bool(l == r);
        case BinaryOperator::NotEqual: return fold_bool(l != r);
        case BinaryOperator::Less: return fold_bool(l < r);
        case BinaryOperator::LessEqual: return fold_bool(l <= r);
        case BinaryOperator::Greater: return fold_bool(l > r);
        case BinaryOperator::GreaterEqual: return fold_bool(l >= r);
        default: return std::nullopt;
    }
}

}  // namespace

// Comparisons yield a bool, the other operators a literal of the left operand's scalar. Callers
// that need to know why the result is none ask binary_fold_refusal.
std::optional<Literal> fold_binary(BinaryOperator op, const Literal& left, const Literal& right) {
    const Scalar s = left.scalar;
    const bool shift = op == BinaryOperator::ShiftLeft || op == BinaryOperator::ShiftRight;
    // Shifts are exempt because their amount has its own type, such as an i32 shifted by a u32.
    if (!shift && !(right.scalar == s)) return std::nullopt;
    if (s.kind == ScalarKind::Bool) {
        const bool l = left.bits != 0, r = right.bits != 0;
        switch (op) {
            case BinaryOperator::LogicalAnd: case BinaryOperator::And: return fold_bool(l && r);
            case BinaryOperator::LogicalOr: case BinaryOperator::InclusiveOr: return fold_bool(l || r);
            case BinaryOperator::Equal: return fold_bool(l == r);
            case BinaryOperator::NotEqual: case BinaryOperator::ExclusiveOr: return fold_bool(l != r);
            default: return std::nullopt;
        }
    }
    if (fold_is_float(s)) {
        if (s.width != 4 && s.kind == ScalarKind::Float) return std::nullopt;  // f16: not folded
        // f32 operands are computed in double and rounded once at the end. 3e38 + 3e38 is 6e38 as
        // a double, becomes infinite as f32 and so gives none.
        const double l = fold_float_value(left), r = fold_float_value(right);
        switch (op) {
            case BinaryOperator::Add: return fold_float_literal(s, l + r);
            case BinaryOperator::Subtract: return fold_float_literal(s, l - r);
            case BinaryOperator::Multiply: return fold_float_literal(s, l * r);
            case BinaryOperator::Divide: return r == 0.0 ? std::nullopt : fold_float_literal(s, l / r);
            // The remainder takes the sign of the left operand: -7.5 % 2.0 is -1.5.
            case BinaryOperator::Modulo: return r == 0.0 ? std::nullopt : fold_float_literal(s, std::fmod(l, r));
            default: return fold_compare(op, l, r);
        }
    }
    const std::int64_t l = fold_int_value(left);
    const std::int64_t r = fold_int_value(right);
    const auto wide = [](std::int64_t v) { return static_cast<__int128>(v); };
    const std::uint32_t bits = s.kind == ScalarKind::AbstractInt ? 64u : 32u;
    // Concrete integers wrap around (constants as at run time); an abstract
    // integer's value must fit its 64 bits.
    const auto wrapped = [&](__int128 v) -> std::optional<Literal> {
        // For i32, 2147483647 + 1 is 2147483648, whose low 32 bits 0x80000000 read back as
        // -2147483648. The same kind of overflow on an abstract integer gives none.
        if (s.kind == ScalarKind::AbstractInt) return fold_int_literal(s, v);
        return Literal{s, static_cast<std::uint32_t>(static_cast<std::uint64_t>(v))};
    };
    switch (op) {
        case BinaryOperator::Add: return wrapped(wide(l) + wide(r));
        case BinaryOperator::Subtract: return wrapped(wide(l) - wide(r));
        case BinaryOperator::Multiply: return wrapped(wide(l) * wide(r));
        // Dividing in 128 bits keeps the least value by -1 defined in C++: for i32 the quotient
        // 2147483648 wraps back to -2147483648, for an abstract integer 2^63 doesn't fit and gives
        // none.
        case BinaryOperator::Divide: return r == 0 ? std::nullopt : wrapped(wide(l) / wide(r));
        case BinaryOperator::Modulo:
            // The remainder is defined where the quotient is: the least
            // abstract integer by -1 overflows.
            if (r == 0 || (s.kind == ScalarKind::AbstractInt && r == -1 && l == std::numeric_limits<std::int64_t>::min()))
                return std::nullopt;
            return wrapped(wide(l) % wide(r));
        // Both operands are extended the same way, so the result of a bitwise operator stays in
        // the kind's range and the range check doesn't refuse it.
        case BinaryOperator::And: return fold_int_literal(s, wide(l & r));
        case BinaryOperator::InclusiveOr: return fold_int_literal(s, wide(l | r));
        case BinaryOperator::ExclusiveOr: return fold_int_literal(s, wide(l ^ r));
        // A left shift is done as a multiplication to expose lost bits: 1 << 31 is 2147483648,
        // which fits u32 but not i32, while -1 << 31 is -2147483648 and fits i32.
        case BinaryOperator::ShiftLeft:
        case BinaryOperator::ShiftRight: {
            // A negative abstract amount turns into a huge unsigned number, so the width test
            // below refuses it too.
            const std::uint64_t amount = static_cast<std::uint64_t>(fold_int_value(right));
            if (right.scalar.kind == ScalarKind::Sint || amount >= bits) return std::nullopt;
            // The value is already sign-extended, so the shift copies the sign: -8 >> 1 is -4.
            if (op == BinaryOperator::ShiftRight) return fold_int_literal(s, wide(l >> amount));
            // A constant shift must keep every bit: an unsigned value's
            // bits shifted out must be zero, a signed value must keep its
            // value (and so its sign).
            return fold_int_literal(s, wide(l) * (static_cast<__int128>(1) << amount));
        }
        default: return fold_compare(op, l, r);
    }
}

// Separates a constant expression with no valid value from one that is just not folded. The early
// exits remove the unfolded cases, so their order before the final overflow message matters.
std::optional<std::string> binary_fold_refusal(BinaryOperator op, const Literal& left, const Literal& right) {
    const Scalar s = left.scalar;
    const bool shift = op == BinaryOperator::ShiftLeft || op == BinaryOperator::ShiftRight;
    const bool arithmetic = op == BinaryOperator::Add || op == BinaryOperator::Subtract ||
                            op == BinaryOperator::Multiply || op == BinaryOperator::Divide ||
                            op == BinaryOperator::Modulo;
    if (!shift && !arithmetic) return std::nullopt;
    // fold_binary gives none for these kinds because it doesn't evaluate their arithmetic, which
    // is no error in the expression.
    if (s.kind == ScalarKind::Bool || (s.kind == ScalarKind::Float && s.width != 4)) return std::nullopt;
    if (!shift && !(right.scalar == s)) return std::nullopt;
    if (fold_binary(op, left, right)) return std::nullopt;
    // The right operand must be read by its kind, since a float's bits taken as an integer would
    // miss -0.0, which counts as zero here.
    const bool zero = fold_is_float(s) ? fold_float_value(right) == 0.0 : fold_int_value(right) == 0;
    if (!shift && zero && (op == BinaryOperator::Divide || op == BinaryOperator::Modulo))
        return std::string("division by zero in a constant expression");
    if (shift) {
        if (right.scalar.kind != ScalarKind::Uint && right.scalar.kind != ScalarKind::AbstractInt) return std::nullopt;
        const std::uint32_t bits = s.kind == ScalarKind::AbstractInt ? 64u : 32u;
        const std::uint64_t amount = static_cast<std::uint64_t>(fold_int_value(right));
        if (amount >= bits)
            return "shift by " + std::to_string(amount) + " is not below the bit width of " + render_scalar(s);
    }
    // What remains is an abstract integer or float result out of range, or a left shift that loses
    // bits such as 1 << 31 in i32. Other i32 and u32 arithmetic wraps and never gets this far.
    return "the constant expression overflows " + render_scalar(s);
}

// Changes the type of abstract literals only; a concrete literal passes just when it already has
// the target type. fold_conversion handles conversions between concrete types.
std::optional<Literal> convert_literal(const Literal& literal, Scalar target) {
    const Scalar from = literal.scalar;
    if (from == target) return literal;
    if (from.kind == ScalarKind::AbstractInt) {
        const std::int64_t v = static_cast<std::int64_t>(literal.bits);
        // Range-checked, not wrapped: 4294967295 converts to u32 but not to i32, and -1 does not
        // convert to u32.
        if (target.kind == ScalarKind::Sint || target.kind == ScalarKind::Uint ||
            target.kind == ScalarKind::AbstractInt)
            return fold_int_literal(target, v);
        // Precision may be lost without a refusal: 16777217 becomes 16777216 as f32.
        if (target.kind == ScalarKind::AbstractFloat || (target.kind == ScalarKind::Float && target.width == 4))
            return fold_float_literal(target, static_cast<double>(v));
        if (target == kF16) return fold_half_literal(static_cast<double>(v));
        return std::nullopt;
    }
    if (from.kind == ScalarKind::AbstractFloat && target.kind == ScalarKind::Float && target.width == 4)
        return fold_float_literal(target, std::bit_cast<double>(literal.bits));
    if (from.kind == ScalarKind::AbstractFloat && target == kF16)
        return fold_half_literal(std::bit_cast<double>(literal.bits));
    // Also where an abstract float aimed at an integer or bool ends, even one with a whole value
    // such as 2.0.
    return std::nullopt;
}

std::optional<Literal> fold_unary(UnaryOperator op, const Literal& operand) {
    const Scalar s = operand.scalar;
    switch (op) {
        case UnaryOperator::LogicalNot:
            if (s.kind != ScalarKind::Bool) return std::nullopt;
            return fold_bool(operand.bits == 0);
        case UnaryOperator::Negate:
            if (fold_is_float(s)) {
                if (s.kind == ScalarKind::Float && s.width != 4) return std::nullopt;
                return fold_float_literal(s, -fold_float_value(operand));
            }
            // Unsigned values and bools have no negation, so none here means the operator doesn't
            // apply.
            if (s.kind == ScalarKind::Bool || s.kind == ScalarKind::Uint) return std::nullopt;
            // i32 wraps around (the most negative value stays itself).
            if (s.kind == ScalarKind::Sint)
                return Literal{s, static_cast<std::uint32_t>(0u - static_cast<std::uint32_t>(operand.bits))};
            // Negating in 128 bits makes the least abstract integer 2^63, which the range check
            // then refuses instead of overflowing in C++.
            return fold_int_literal(s, -static_cast<__int128>(fold_int_value(operand)));
        case UnaryOperator::BitwiseNot:
            // The complement also sets the upper 32 bits, and the mask clears them to keep the
            // stored form of a u32: ~0 is 0xFFFFFFFF.
            if (s.kind == ScalarKind::Uint) return Literal{s, ~operand.bits & 0xFFFFFFFFull};
            if (s.kind == ScalarKind::Sint || s.kind == ScalarKind::AbstractInt)
                return fold_int_literal(s, static_cast<__int128>(~fold_int_value(operand)));
            return std::nullopt;
    }
    return std::nullopt;
}

namespace {

// Reads up to a[2] without knowing how many arguments were given, so the array must have three
// elements. Domain errors return none here; results that are too large are left for
// fold_float_literal to catch.
std::optional<double> fold_math_float(MathFunction fun, const double* a) {
    switch (fun) {
        case MathFunction::Abs: return std::fabs(a[0]);
        case MathFunction::Min: return std::fmin(a[0], a[1]);
        case MathFunction::Max: return std::fmax(a[0], a[1]);
        case MathFunction::Clamp:
            if (a[1] > a[2]) return std::nullopt;
            return std::fmin(std::fmax(a[0], a[1]), a[2]);
        case MathFunction::Saturate: return std::fmin(std::fmax(a[0], 0.0), 1.0);
        case MathFunction::Cos: return std::cos(a[0]);
        case MathFunction::Sin: return std::sin(a[0]);
        case MathFunction::Tan: return std::tan(a[0]);
        case MathFunction::Cosh: return std::cosh(a[0]);
        case MathFunction::Sinh: return std::sinh(a[0]);
        case MathFunction::Tanh: return std::tanh(a[0]);
        case MathFunction::Radians: return a[0] * (3.14159265358979323846 / 180.0);
        case MathFunction::Degrees: return a[0] * (180.0 / 3.14159265358979323846);
        case MathFunction::Ceil: return std::ceil(a[0]);
        case MathFunction::Floor: return std::floor(a[0]);
        case MathFunction::Trunc: return std::trunc(a[0]);
        // 2.5 gives 2 * round(1.25) = 2 and 3.5 gives 2 * round(1.75) = 4, whereas std::round
        // alone would turn 2.5 into 3.
        case MathFunction::Round: {
            // Halves go to the even neighbour whatever the host's rounding mode.
            if (std::fabs(a[0] - std::trunc(a[0])) == 0.5) return 2.0 * std::round(a[0] / 2.0);
            return std::round(a[0]);
        }
        // Uses floor, not truncation, so a negative input gives a non-negative part: fract(-0.25)
        // is 0.75.
        case MathFunction::Fract: return a[0] - std::floor(a[0]);
        case MathFunction::Exp: return std::exp(a[0]);
        case MathFunction::Exp2: return std::exp2(a[0]);
        case MathFunction::Log:
            // Written as a negated comparison so that NaN is refused along with zero and negative
            // values.
            if (!(a[0] > 0.0)) return std::nullopt;
            return std::log(a[0]);
        case MathFunction::Log2:
            if (!(a[0] > 0.0)) return std::nullopt;
            return std::log2(a[0]);
        case MathFunction::Pow:
            // A negative base is refused even with a whole exponent, and a zero base needs a
            // positive one: pow(0, 2) is 0, pow(0, 0) is none.
            if (a[0] < 0.0 || (a[0] == 0.0 && a[1] <= 0.0)) return std::nullopt;
            return std::pow(a[0], a[1]);
        case MathFunction::Sqrt:
            if (a[0] < 0.0) return std::nullopt;
            return std::sqrt(a[0]);
        case MathFunction::InverseSqrt:
            if (!(a[0] > 0.0)) return std::nullopt;
            return 1.0 / std::sqrt(a[0]);
        default: return std::nullopt;
    }
}

std::optional<__int128> fold_math_int(MathFunction fun, const std::int64_t* a) {
    switch (fun) {
        // Widened before negating: the magnitude of -2147483648 is 2147483648, which
        // fold_int_literal then refuses for i32.
        case MathFunction::Abs: return a[0] < 0 ? -static_cast<__int128>(a[0]) : a[0];
        case MathFunction::Min: return std::min(a[0], a[1]);
        case MathFunction::Max: return std::max(a[0], a[1]);
        case MathFunction::Clamp:
            if (a[1] > a[2]) return std::nullopt;
            return std::min(std::max(a[0], a[1]), a[2]);
        default: return std::nullopt;
    }
}

}  // namespace

// The arguments must share one scalar type, so mixed abstract and concrete literals have to be
// converted beforehand. The result has that same type.
std::optional<Literal> fold_math(MathFunction fun, std::span<const Literal> args) {
    constexpr std::size_t kMostArguments = 3;
    if (args.empty() || args.size() > kMostArguments) return std::nullopt;
    const Scalar s = args[0].scalar;
    for (const Literal& a : args)
        if (a.scalar.kind != s.kind || a.scalar.width != s.width) return std::nullopt;
    if (fold_is_float(s)) {
        if (s.kind == ScalarKind::Float && s.width != 4) return std::nullopt;
        // Sized for the largest accepted call and zero-filled, so the evaluator can index any of
        // the three slots.
        double values[kMostArguments] = {};
        for (std::size_t i = 0; i < args.size(); ++i) values[i] = fold_float_value(args[i]);
        const auto v = fold_math_float(fun, values);
        if (!v) return std::nullopt;
        // The range check can still refuse a computed value: exp(100) is about 2.7e43, which an
        // abstract float holds and f32 does not.
        return fold_float_literal(s, *v);
    }
    if (s.kind == ScalarKind::Bool) return std::nullopt;
    std::int64_t values[kMostArguments] = {};
    for (std::size_t i = 0; i < args.size(); ++i) values[i] = fold_int_value(args[i]);
    const auto v = fold_math_int(fun, values);
    if (!v) return std::nullopt;
    return fold_int_literal(s, *v);
}

// Mirrors the conditions of fold_math and its two evaluators, so a change to a domain or to the
// set of evaluated functions there has to be repeated here. The name is used for the message only.
std::optional<std::string> math_fold_refusal(MathFunction fun, std::string_view name, std::span<const Literal> args) {
    if (args.empty() || args.size() > 3 || fold_math(fun, args)) return std::nullopt;
    const Scalar s = args[0].scalar;
    for (const Literal& a : args)
        if (a.scalar.kind != s.kind || a.scalar.width != s.width) return std::nullopt;
    if (s.kind == ScalarKind::Bool || (s.kind == ScalarKind::Float && s.width != 4)) return std::nullopt;
    const auto value = [&](std::size_t i) {
        return fold_is_float(s) ? fold_float_value(args[i]) : static_cast<double>(fold_int_value(args[i]));
    };
    switch (fun) {
        case MathFunction::Clamp:
            if (args.size() == 3 && value(1) > value(2))
                return std::string("clamp's low bound is above its high bound in a constant expression");
            break;
        // Zero is inside the domain of sqrt but not of the logarithms or inverseSqrt, and for pow
        // it is outside only when the exponent is not positive. A pow that is merely too large,
        // such as pow(10, 400), falls through to the overflow message.
        case MathFunction::Sqrt: case MathFunction::Log: case MathFunction::Log2: case MathFunction::InverseSqrt:
        case MathFunction::Pow:
            if (fold_is_float(s) && !(fun == MathFunction::Pow && args.size() != 2))
                if (const double x = value(0); x < 0.0 || (x == 0.0 && fun != MathFunction::Sqrt))
                    if (fun != MathFunction::Pow || x < 0.0 || value(1) <= 0.0)
                        return "the argument of " + std::string(name) + " is outside its domain in a constant expression";
            break;
        default: break;
    }
    // Every other refusal of a function fold_math evaluates is a result out
    // of the kind's range.
    switch (fun) {
        // This list has to match the functions fold_math_float evaluates. For a function outside
        // it, none from fold_math means it is not folded, so no message is given.
        case MathFunction::Abs: case MathFunction::Min: case MathFunction::Max: case MathFunction::Clamp:
        case MathFunction::Saturate: case MathFunction::Cos: case MathFunction::Sin: case MathFunction::Tan:
        case MathFunction::Cosh: case MathFunction::Sinh: case MathFunction::Tanh: case MathFunction::Radians:
        case MathFunction::Degrees: case MathFunction::Ceil: case MathFunction::Floor: case MathFunction::Trunc:
        case MathFunction::Round: case MathFunction::Fract: case MathFunction::Exp: case MathFunction::Exp2:
        case MathFunction::Log: case MathFunction::Log2: case MathFunction::Pow: case MathFunction::Sqrt:
        case MathFunction::InverseSqrt:
            // Integers are evaluated for these four functions alone; sqrt of an integer literal,
            // for example, was never computed and so did not overflow.
            if (!fold_is_float(s) && fun != MathFunction::Abs && fun != MathFunction::Min &&
                fun != MathFunction::Max && fun != MathFunction::Clamp)
                return std::nullopt;
            return std::string(name) + " overflows " + render_scalar(s) + " in a constant expression";
        default: return std::nullopt;
    }
}

// Adds the conversions between bool, i32, u32 and f32 that convert_literal refuses. Integers
// convert to each other by their bits, while a float outside the target integer's range gives
// none.
std::optional<Literal> fold_conversion(const Literal& literal, Scalar target) {
    const Scalar from = literal.scalar;
    const auto supported = [](Scalar s) { return s.kind != ScalarKind::Float || s.width == 4; };
    if (!supported(from) || !supported(target)) return std::nullopt;
    // A literal with an abstract side keeps convert_literal's stricter rules: -1 as an abstract
    // integer gives none for u32, though -1 as an i32 converts below.
    if (fold_is_abstract(from) || fold_is_abstract(target)) return convert_literal(literal, target);
    if (from.kind == ScalarKind::Bool) {
        if (target.kind == ScalarKind::Bool) return literal;
        if (target.kind == ScalarKind::Float) return fold_float_literal(target, literal.bits != 0 ? 1.0 : 0.0);
        return Literal{target, literal.bits != 0 ? 1u : 0u};
    }
    if (fold_is_float(from)) {
        const double v = fold_float_value(literal);
        if (target.kind == ScalarKind::Bool) return fold_bool(v != 0.0);
        // Both sides are f32 at this point, since other float widths and abstract kinds have
        // already left.
        if (target.kind == ScalarKind::Float) return literal;
        // Truncating before the range test lets -0.9 become a u32 zero, while -1.0 is refused. The
        // tests also keep the C++ casts below within the range where they are defined.
        const double whole = std::trunc(v);
        if (target.kind == ScalarKind::Sint) {
            if (whole < -2147483648.0 || whole > 2147483647.0) return std::nullopt;
            return Literal{target, static_cast<std::uint32_t>(static_cast<std::int32_t>(whole))};
        }
        if (whole < 0.0 || whole > 4294967295.0) return std::nullopt;
        return Literal{target, static_cast<std::uint32_t>(whole)};
    }
    if (target.kind == ScalarKind::Bool) return fold_bool((literal.bits & 0xFFFFFFFFull) != 0);
    // Large integers round to the nearest f32 instead of being refused, so 16777217 becomes
    // 16777216.
    if (target.kind == ScalarKind::Float) return fold_float_literal(target, static_cast<double>(fold_int_value(literal)));
    // The low 32 bits are kept and read under the new kind: i32 -1 becomes u32 4294967295, and
    // converting back restores -1.
    return Literal{target, literal.bits & 0xFFFFFFFFull};
}

}  // namespace qv::shader_check::wgsl
