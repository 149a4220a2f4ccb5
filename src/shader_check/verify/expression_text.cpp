// The debug rendering of an IR expression that unsupported-expression
// alarms quote: the kind and its operand handles, "Unary { op: BitwiseNot,
// expr: [3] }".
#include <bit>
#include <charconv>
#include <string>

#include "shader_check/verify/evaluator_site.hpp"

namespace qv::shader_check::verify::ir::engine {

namespace {

std::string handle_text(std::uint32_t handle) { return "[" + std::to_string(handle) + "]"; }

// The literal stores a raw bit pattern, and the scalar kind decides how it is read: the low 32
// bits 0xFFFFFFFF give "-1" as Sint but "4294967295" as Uint.
std::string literal_text(const shader_check::wgsl::Literal& literal) {
    const std::uint64_t bits = literal.bits;
    char buffer[64];
    // Without a format argument, to_chars writes the shortest text that reads back to the same
    // value. A whole number comes out as bare digits, so 1.0 gives "1" and ".0" is added to keep
    // it apart from an integer. Text with an exponent, and "inf" or "nan" through their n, is left
    // as it is.
    const auto shortest = [&](auto v) {
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
        std::string out(buffer, ec == std::errc{} ? end : buffer);
        if (out.find_first_of(".eEn") == std::string::npos) out += ".0";
        return out;
    };
    switch (literal.scalar.kind) {
        case shader_check::wgsl::ScalarKind::Bool: return bits ? "true" : "false";
        case shader_check::wgsl::ScalarKind::Sint: return std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(bits)));
        case shader_check::wgsl::ScalarKind::Uint: return std::to_string(static_cast<std::uint32_t>(bits));
        case shader_check::wgsl::ScalarKind::AbstractInt: return std::to_string(static_cast<std::int64_t>(bits));
        case shader_check::wgsl::ScalarKind::AbstractFloat: return shortest(std::bit_cast<double>(bits));
        case shader_check::wgsl::ScalarKind::Float:
            if (literal.scalar.width == 8) return shortest(std::bit_cast<double>(bits));
            // The value stays a float here: widened to double, 0.1f would print the long tail of
            // digits that double needs instead of "0.1".
            if (literal.scalar.width == 4) return shortest(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
            // A float of another width is shown by this fixed text alone, without its value.
            return "f16";
    }
    return "?";
}

}  // namespace

// Kinds without a case of their own are rendered as the bare kind name.
std::string expression_debug_text(const shader_check::wgsl::TypeArena& types, const shader_check::wgsl::Expression& e) {
    static constexpr const char* kUnary[] = {"Negate", "LogicalNot", "BitwiseNot"};
    const std::string kind(shader_check::wgsl::expression_kind_name(e.kind));
    // A type handle outside the arena is printed as a bracketed number, so render is called only
    // with handles in range.
    const auto type_text = [&](shader_check::wgsl::TypeHandle t) { return t < types.size() ? types.render(t) : handle_text(t); };
    switch (e.kind) {
        case shader_check::wgsl::ExpressionKind::Literal:
            return kind + " { value: " + literal_text(e.literal) + ", ty: " + shader_check::wgsl::render_scalar(e.literal.scalar) + " }";
        case shader_check::wgsl::ExpressionKind::Access:
            return kind + " { base: " + handle_text(e.base) + ", index: " + handle_text(e.index_expression) + " }";
        case shader_check::wgsl::ExpressionKind::ImageLoad:
            return kind + " { image: " + handle_text(e.image) + ", coordinate: " + handle_text(e.coordinate) + " }";
        case shader_check::wgsl::ExpressionKind::Unary:
            // The remainder keeps the index inside kUnary. The table must follow the enumerator
            // order, and the 3 must match its length.
            return kind + " { op: " + kUnary[static_cast<std::size_t>(e.unary) % 3] + ", expr: " +
                   handle_text(e.operand) + " }";
        case shader_check::wgsl::ExpressionKind::CallResult:
        case shader_check::wgsl::ExpressionKind::AtomicResult:
        case shader_check::wgsl::ExpressionKind::WorkgroupUniformLoadResult: return kind + " { ty: " + type_text(e.type) + " }";
        case shader_check::wgsl::ExpressionKind::RayQueryGetIntersection: return kind + " { query: " + handle_text(e.base) + " }";
        default: return kind;
    }
}

}  // namespace qv::shader_check::verify::ir::engine
