/*
 * Renders IR literals, expressions and statements as one-line text of the form "Kind { name:
 * value, ... }". render_expression and render_statement pick the fields that the node's kind uses
 * and pass them to a FieldList, which handles the punctuation. Operands are printed as bracketed
 * handles and not followed, so a node's text stays flat however deep the expression is, and the
 * reader looks up each handle in its arena. Which list a handle counts in (expressions, blocks,
 * functions, constants) follows from the field it stands in.
 */
#include "shader_check/wgsl/ir_render.hpp"

#include <bit>
#include <charconv>
#include <cstring>

namespace qv::shader_check::wgsl {
namespace {

// These tables are indexed by the enumerator's numeric value, with no bounds check. Their order
// must follow the enum's, and a new enumerator needs its name here at the same position.
constexpr std::string_view kUnaryNames[] = {"Negate", "LogicalNot", "BitwiseNot"};
constexpr std::string_view kSampleLevelNames[] = {"Auto", "Zero", "Exact", "Bias", "Gradient"};
constexpr std::string_view kImageQueryNames[] = {"Size", "NumLevels", "NumLayers", "NumSamples"};
constexpr std::string_view kAxisNames[] = {"X", "Y", "Width"};
constexpr std::string_view kControlNames[] = {"None", "Coarse", "Fine"};
constexpr std::string_view kRelationalNames[] = {"All", "Any", "IsNan", "IsInf"};
constexpr std::string_view kAtomicNames[] = {"Add", "Subtract", "And", "ExclusiveOr", "InclusiveOr",
                                             "Min", "Max", "Exchange"};
constexpr std::string_view kScalarKindNames[] = {"Sint", "Uint", "Float", "Bool", "AbstractInt", "AbstractFloat"};
// Shared by swizzle patterns and gather components, whose values are masked with & 3 to stay
// within the four entries.
constexpr char kComponentNames[] = {'X', 'Y', 'Z', 'W'};

// to_chars without a precision writes the fewest digits that read back as the same T, so a 32-bit
// value must arrive as float: 0.1f gives "0.1", while the same value widened to double would give
// 0.10000000149011612.
template <typename T>
std::string render_shortest(T value) {
    // Ample room: the shortest form of a double takes at most 24 characters.
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string out(buffer, ec == std::errc{} ? end : buffer);
    // A float always shows that it is one.
    if (out.find_first_of(".eEn") == std::string::npos) out += ".0";
    return out;
}

// Fields rendered "name: value" in order, inside "Kind { ... }".
class FieldList {
public:
    explicit FieldList(std::string_view kind) : out_(kind) {}
    // The first field opens the brace and later ones add a comma. Returning the list lets calls
    // chain, and their order is the order in the text: FieldList("Load").field("pointer",
    // "[3]").done() gives "Load { pointer: [3] }".
    FieldList& field(std::string_view name, const std::string& value) {
        out_ += first_ ? " { " : ", ";
        first_ = false;
        out_ += name;
        out_ += ": ";
        out_ += value;
        return *this;
    }
    // Without a field there is no brace to close, so the bare kind remains. The text is moved out,
    // so done() ends the use of the list.
    std::string done() { return first_ ? std::move(out_) : std::move(out_) + " }"; }

private:
    std::string out_;
    bool first_ = true;
};

// Handles 4 and 7 give "[[4], [7]]"; an empty list gives "[]".
std::string render_handle_list(const std::vector<ExpressionHandle>& handles) {
    std::string out = "[";
    for (std::size_t i = 0; i < handles.size(); ++i) out += (i ? ", " : "") + render_handle(handles[i]);
    return out + "]";
}

std::string render_level(const Expression& e) {
    switch (e.level_kind) {
        case SampleLevel::Exact: return "Exact(" + render_handle(e.level) + ")";
        case SampleLevel::Bias: return "Bias(" + render_handle(e.level) + ")";
        case SampleLevel::Gradient:
            return "Gradient { x: " + render_handle(e.gradient_x) + ", y: " + render_handle(e.gradient_y) + " }";
        // Auto and Zero carry no handle, so the name alone says everything.
        default: return std::string(kSampleLevelNames[std::size_t(e.level_kind)]);
    }
}

}  // namespace

std::string render_handle(std::uint32_t handle) { return "[" + std::to_string(handle) + "]"; }

// Absence is marked by kNoExpression, not by 0: handle 0 is a valid expression and prints as
// "Some([0])".
std::string render_optional_handle(std::uint32_t handle) {
    return handle == kNoExpression ? "None" : "Some(" + render_handle(handle) + ")";
}

// An empty name still prints as Some(""), distinct from None.
std::string render_optional_name(const std::optional<std::string>& name) {
    return name ? "Some(\"" + *name + "\")" : "None";
}

// A location prints with its number, as in "Location(2)"; any other kind prints the binding's
// builtin text.
std::string render_builtin(const Binding& binding) {
    if (binding.kind == Binding::Kind::Location) return "Location(" + std::to_string(binding.location) + ")";
    return binding.builtin;
}

std::string render_literal(const Literal& literal) {
    const std::uint64_t bits = literal.bits;
    switch (literal.scalar.kind) {
        case ScalarKind::Bool: return bits ? "true" : "false";
        // Only the low 32 bits count, read as two's complement: 0xFFFFFFFF prints -1 here and
        // 4294967295 as Uint.
        case ScalarKind::Sint: return std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(bits)));
        case ScalarKind::Uint: return std::to_string(static_cast<std::uint32_t>(bits));
        // Abstract integers use all 64 bits, so a value beyond the 32-bit range prints in full.
        case ScalarKind::AbstractInt: return std::to_string(static_cast<std::int64_t>(bits));
        case ScalarKind::AbstractFloat: return render_shortest(std::bit_cast<double>(bits));
        case ScalarKind::Float:
            if (literal.scalar.width == 8) return render_shortest(std::bit_cast<double>(bits));
            if (literal.scalar.width == 4)
                return render_shortest(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
            {
                // Any other width is shown as its low 16 bits in hexadecimal instead of a decimal
                // value: 1.0 in half precision prints "f16(0x3c00)". Leading zeros are not
                // written.
                char hex[16];
                const auto [end, ec] = std::to_chars(hex, hex + sizeof hex, bits & 0xFFFFu, 16);
                return "f16(0x" + std::string(hex, ec == std::errc{} ? end : hex) + ")";
            }
    }
    return "?";
}

std::string render_expression(const TypeArena& types, const Expression& e) {
    // A handle outside the arena, such as one never set, prints as a bracketed number instead of
    // being looked up.
    const auto type_text = [&](TypeHandle t) { return t < types.size() ? types.render(t) : render_handle(t); };
    FieldList f(expression_kind_name(e.kind));
    switch (e.kind) {
        case ExpressionKind::Literal:
            return f.field("value", render_literal(e.literal)).field("ty", render_scalar(e.literal.scalar)).done();
        case ExpressionKind::NamedConstant: return f.field("constant", render_handle(e.index)).done();
        case ExpressionKind::ZeroValue: return f.field("ty", type_text(e.type)).done();
        case ExpressionKind::Compose:
            return f.field("ty", type_text(e.type)).field("components", render_handle_list(e.operands)).done();
        case ExpressionKind::Access:
            return f.field("base", render_handle(e.base)).field("index", render_handle(e.index_expression)).done();
        // The index here is a plain number, not a handle, and so has no brackets: "index: 2" is
        // the constant position 2, whereas "index: [2]" under Access is the expression with handle
        // 2.
        case ExpressionKind::AccessIndex:
            return f.field("base", render_handle(e.base)).field("index", std::to_string(e.index)).done();
        case ExpressionKind::Splat:
            return f.field("size", std::to_string(e.lanes)).field("value", render_handle(e.operand)).done();
        case ExpressionKind::Swizzle: {
            std::string pattern = "[";
            // Only the first `lanes` entries of the pattern mean anything; the second bound keeps
            // the loop inside the four-element array. With 2 lanes and pattern {1, 0} the text is
            // "[Y, X]".
            for (std::uint8_t i = 0; i < e.lanes && i < 4; ++i) {
                if (i) pattern += ", ";
                pattern += kComponentNames[e.pattern[i] & 3];
            }
            return f.field("size", std::to_string(e.lanes))
                .field("vector", render_handle(e.base))
                .field("pattern", pattern + "]")
                .done();
        }
        // The same field counts in a different list for each of the three, and the kind's name
        // tells which.
        case ExpressionKind::FunctionArgument:
        case ExpressionKind::GlobalVariable:
        case ExpressionKind::LocalVariable: return f.field("index", render_handle(e.index)).done();
        case ExpressionKind::Load: return f.field("pointer", render_handle(e.base)).done();
        case ExpressionKind::ImageSample:
            // All optional parts are printed even when absent, so every sample has the same
            // fields. A gather of component 0 prints "Some(X)", which keeps it apart from "None",
            // an ordinary sample.
            return f.field("image", render_handle(e.image))
                .field("sampler", render_handle(e.sampler))
                .field("gather", e.gather ? "Some(" + std::string(1, kComponentNames[*e.gather & 3]) + ")" : "None")
                .field("coordinate", render_handle(e.coordinate))
                .field("array_index", render_optional_handle(e.array_index))
                .field("offset", render_optional_handle(e.offset))
                .field("level", render_level(e))
                .field("depth_ref", render_optional_handle(e.depth_ref))
                .done();
        case ExpressionKind::ImageLoad:
            return f.field("image", render_handle(e.image))
                .field("coordinate", render_handle(e.coordinate))
                .field("array_index", render_optional_handle(e.array_index))
                .field("sample", render_optional_handle(e.sample))
                .field("level", render_optional_handle(e.level))
                .done();
        case ExpressionKind::ImageQuery: {
            std::string query(kImageQueryNames[std::size_t(e.query)]);
            // Size is the one query that depends on a mip level, so the others print their name
            // only.
            if (e.query == ImageQuery::Size) query += " { level: " + render_optional_handle(e.level) + " }";
            return f.field("image", render_handle(e.image)).field("query", query).done();
        }
        case ExpressionKind::Unary:
            return f.field("op", std::string(kUnaryNames[std::size_t(e.unary)])).field("expr", render_handle(e.operand)).done();
        // The two sides are read from operands, left first; a side the list does not hold prints
        // None instead of reading past its end.
        case ExpressionKind::Binary:
            return f.field("op", std::string(binary_operator_name(e.binary)))
                .field("left", e.operands.size() > 0 ? render_handle(e.operands[0]) : "None")
                .field("right", e.operands.size() > 1 ? render_handle(e.operands[1]) : "None")
                .done();
        case ExpressionKind::Select:
            return f.field("condition", render_handle(e.condition))
                .field("accept", render_handle(e.accept))
                .field("reject", render_handle(e.reject))
                .done();
        case ExpressionKind::Derivative:
            return f.field("axis", std::string(kAxisNames[std::size_t(e.axis)]))
                .field("ctrl", std::string(kControlNames[std::size_t(e.control)]))
                .field("expr", render_handle(e.operand))
                .done();
        case ExpressionKind::Relational:
            return f.field("fun", std::string(kRelationalNames[std::size_t(e.relational)]))
                .field("argument", render_handle(e.operand))
                .done();
        case ExpressionKind::Math: {
            // Built-ins take different numbers of arguments, so positions past the end print None.
            // Operands [1], [2], [3] give arg "[1]", arg1 "Some([2])", arg2 "Some([3])" and arg3
            // "None"; the first is printed without Some.
            const auto arg = [&](std::size_t i) {
                return i < e.operands.size() ? render_optional_handle(e.operands[i]) : std::string("None");
            };
            return f.field("fun", std::string(math_function_info(e.math).ir_name))
                .field("arg", e.operands.empty() ? "None" : render_handle(e.operands[0]))
                .field("arg1", arg(1))
                .field("arg2", arg(2))
                .field("arg3", arg(3))
                .done();
        }
        case ExpressionKind::Conversion:
            return f.field("expr", render_handle(e.operand))
                .field("kind", std::string(kScalarKindNames[std::size_t(e.scalar.kind)]))
                .field("convert", e.bitcast || e.scalar.width == 0 ? "None"
                                                                   : "Some(" + std::to_string(e.scalar.width) + ")")
                .done();
        // These stand for values that a statement produces, so the type is all they have to show;
        // the statement's result field names their handle.
        case ExpressionKind::CallResult:
        case ExpressionKind::AtomicResult:
        case ExpressionKind::WorkgroupUniformLoadResult: return f.field("ty", type_text(e.type)).done();
        case ExpressionKind::ArrayLength: return f.field("array", render_handle(e.base)).done();
        case ExpressionKind::RayQueryProceedResult: return f.done();
        case ExpressionKind::RayQueryGetIntersection: return f.field("query", render_handle(e.base)).done();
    }
    // A kind that no case handles still prints its name, without fields.
    return f.done();
}

// Follows the same scheme as render_expression but needs no type arena, since no statement field
// holds a type. Nested blocks appear as handles only, so a caller that wants a whole body renders
// each block itself.
std::string render_statement(const Statement& s) {
    FieldList f(statement_kind_name(s.kind));
    switch (s.kind) {
        case StatementKind::Emit:
            // A contiguous range of handles: first [4] with count 3 covers [4], [5] and [6].
            return f.field("first", render_handle(s.first)).field("count", std::to_string(s.count)).done();
        case StatementKind::Block: return f.field("body", render_handle(s.body)).done();
        case StatementKind::If:
            // accept and reject are block handles, while the condition is an expression handle;
            // block handles have no absent value here and so are printed without Some.
            return f.field("condition", render_handle(s.condition))
                .field("accept", render_handle(s.accept))
                .field("reject", render_handle(s.reject))
                .done();
        case StatementKind::Switch: {
            std::string cases = "[";
            for (std::size_t i = 0; i < s.cases.size(); ++i) {
                const SwitchCase& c = s.cases[i];
                if (i) cases += ", ";
                // The case value is stored as unsigned bits and value_kind says how to read them:
                // 0xFFFFFFFF prints "I32(-1)" or "U32(4294967295)". Default ignores the value. A
                // case with body 3 that runs on into the next reads "I32(-1) => [3] fall through".
                cases += c.value_kind == SwitchCase::Value::Default ? std::string("Default")
                         : c.value_kind == SwitchCase::Value::I32
                             ? "I32(" + std::to_string(static_cast<std::int32_t>(c.value)) + ")"
                             : "U32(" + std::to_string(c.value) + ")";
                cases += " => " + render_handle(c.body) + (c.fall_through ? " fall through" : "");
            }
            return f.field("selector", render_handle(s.selector)).field("cases", cases + "]").done();
        }
        case StatementKind::Loop:
            return f.field("body", render_handle(s.body))
                .field("continuing", render_handle(s.continuing))
                .field("break_if", render_optional_handle(s.break_if))
                .done();
        // A return without a value prints "value: None".
        case StatementKind::Return: return f.field("value", render_optional_handle(s.value)).done();
        // The flags are printed as one decimal number, not split into names.
        case StatementKind::Barrier: return f.field("flags", std::to_string(s.barrier)).done();
        case StatementKind::Store:
            return f.field("pointer", render_handle(s.pointer)).field("value", render_handle(s.value)).done();
        case StatementKind::ImageStore:
            return f.field("image", render_handle(s.image))
                .field("coordinate", render_handle(s.coordinate))
                .field("array_index", render_optional_handle(s.array_index))
                .field("value", render_handle(s.value))
                .done();
        // compare and result may be absent and then print None; pointer and value are printed as
        // plain handles.
        case StatementKind::Atomic:
            return f.field("pointer", render_handle(s.pointer))
                .field("fun", std::string(kAtomicNames[std::size_t(s.atomic)]))
                .field("value", render_handle(s.value))
                .field("compare", render_optional_handle(s.compare))
                .field("result", render_optional_handle(s.result))
                .done();
        case StatementKind::WorkgroupUniformLoad:
            return f.field("pointer", render_handle(s.pointer)).field("result", render_handle(s.result)).done();
        case StatementKind::Call:
            return f.field("function", render_handle(s.function))
                .field("arguments", render_handle_list(s.arguments))
                .field("result", render_optional_handle(s.result))
                .done();
        case StatementKind::RayQuery: return f.field("query", render_handle(s.pointer)).done();
        // These carry no data, so done() returns the bare name without braces.
        case StatementKind::Break:
        case StatementKind::Continue:
        case StatementKind::Discard: return f.done();
    }
    return f.done();
}

}  // namespace qv::shader_check::wgsl
