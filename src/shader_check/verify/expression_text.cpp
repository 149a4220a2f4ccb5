// The debug rendering of an IR expression that unsupported-expression
// alarms quote: the kind and its operand handles, "Unary { op: BitwiseNot,
// expr: [3] }".
#include <bit>
#include <charconv>
#include <string>

#include "shader_check/verify/evaluator_site.hpp"

namespace qv::verify::ir::engine {

namespace {

std::string handle_text(std::uint32_t handle) { return "[" + std::to_string(handle) + "]"; }

std::string literal_text(const wgsl::Literal& literal) {
    const std::uint64_t bits = literal.bits;
    char buffer[64];
    const auto shortest = [&](auto v) {
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
        std::string out(buffer, ec == std::errc{} ? end : buffer);
        if (out.find_first_of(".eEn") == std::string::npos) out += ".0";
        return out;
    };
    switch (literal.scalar.kind) {
        case wgsl::ScalarKind::Bool: return bits ? "true" : "false";
        case wgsl::ScalarKind::Sint: return std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(bits)));
        case wgsl::ScalarKind::Uint: return std::to_string(static_cast<std::uint32_t>(bits));
        case wgsl::ScalarKind::AbstractInt: return std::to_string(static_cast<std::int64_t>(bits));
        case wgsl::ScalarKind::AbstractFloat: return shortest(std::bit_cast<double>(bits));
        case wgsl::ScalarKind::Float:
            if (literal.scalar.width == 8) return shortest(std::bit_cast<double>(bits));
            if (literal.scalar.width == 4) return shortest(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
            return "f16";
    }
    return "?";
}

}  // namespace

std::string expression_debug_text(const wgsl::TypeArena& types, const wgsl::Expression& e) {
    static constexpr const char* kUnary[] = {"Negate", "LogicalNot", "BitwiseNot"};
    const std::string kind(wgsl::expression_kind_name(e.kind));
    const auto type_text = [&](wgsl::TypeHandle t) { return t < types.size() ? types.render(t) : handle_text(t); };
    switch (e.kind) {
        case wgsl::ExpressionKind::Literal:
            return kind + " { value: " + literal_text(e.literal) + ", ty: " + wgsl::render_scalar(e.literal.scalar) + " }";
        case wgsl::ExpressionKind::Access:
            return kind + " { base: " + handle_text(e.base) + ", index: " + handle_text(e.index_expression) + " }";
        case wgsl::ExpressionKind::ImageLoad:
            return kind + " { image: " + handle_text(e.image) + ", coordinate: " + handle_text(e.coordinate) + " }";
        case wgsl::ExpressionKind::Unary:
            return kind + " { op: " + kUnary[static_cast<std::size_t>(e.unary) % 3] + ", expr: " +
                   handle_text(e.operand) + " }";
        case wgsl::ExpressionKind::CallResult:
        case wgsl::ExpressionKind::AtomicResult:
        case wgsl::ExpressionKind::WorkgroupUniformLoadResult: return kind + " { ty: " + type_text(e.type) + " }";
        case wgsl::ExpressionKind::RayQueryGetIntersection: return kind + " { query: " + handle_text(e.base) + " }";
        default: return kind;
    }
}

}  // namespace qv::verify::ir::engine
