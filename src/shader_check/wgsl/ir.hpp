// The typed shader IR: a module of types, named constants, global
// variables, functions and entry points. Expressions live in per-function
// arenas (module-scope constants in the module's) and refer to each other by
// handle; statements form blocks. Reference semantics: a global variable
// expression is a pointer into its address space, except in the handle
// space (textures, samplers), where it is the value itself; a local
// variable expression is a pointer; every read of memory is an explicit
// load.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/core/result.hpp"
#include "shader_check/wgsl/ir_types.hpp"
#include "shader_check/wgsl/ir_vocabulary.hpp"
#include "shader_check/wgsl/tokens.hpp"

namespace qv::shader_check::wgsl {

using ExpressionHandle = std::uint32_t;
inline constexpr ExpressionHandle kNoExpression = 0xFFFFFFFFu;

struct Literal {
    Scalar scalar;
    std::uint64_t bits = 0;  // integers as two's complement; floats as the IEEE bits of their width
};

enum class SampleLevel : std::uint8_t { Auto, Zero, Exact, Bias, Gradient };
enum class ImageQuery : std::uint8_t { Size, NumLevels, NumLayers, NumSamples };
enum class DerivativeAxis : std::uint8_t { X, Y, Width };
enum class DerivativeControl : std::uint8_t { None, Coarse, Fine };
enum class RelationalFunction : std::uint8_t { All, Any, IsNan, IsInf };
enum class AtomicFunction : std::uint8_t { Add, Subtract, And, ExclusiveOr, InclusiveOr, Min, Max, Exchange };
enum class ShaderStage : std::uint8_t { Vertex, Fragment, Compute };

// One expression. Which fields a kind uses:
//   Literal: literal. NamedConstant: index (the constant). ZeroValue: type.
//   Compose: type, operands. Access: base, index_expression. AccessIndex:
//   base, index. Splat: operand (value), lanes. Swizzle: base, lanes,
//   pattern. FunctionArgument / GlobalVariable / LocalVariable: index.
//   Load: base (pointer). ImageSample: image, sampler, coordinate,
//   array_index, offset, level kind with level/gradient_x/gradient_y,
//   depth_ref, gather (component). ImageLoad: image, coordinate,
//   array_index, sample, level. ImageQuery: image, query, level. Unary:
//   unary, operand. Binary: binary, left, right. Select: condition, accept,
//   reject. Derivative: axis, control, operand. Relational: relational,
//   operand. Math: math, operands (up to four). Conversion: operand, scalar
//   (kind and width; width 0 keeps it), bitcast. CallResult / AtomicResult
//   / WorkgroupUniformLoadResult: type. ArrayLength: base.
struct Expression {
    ExpressionKind kind = ExpressionKind::Literal;
    Literal literal;
    TypeHandle type = kNoType;
    std::uint32_t index = 0;
    ExpressionHandle base = kNoExpression;
    ExpressionHandle index_expression = kNoExpression;
    ExpressionHandle operand = kNoExpression;
    std::vector<ExpressionHandle> operands;
    std::uint8_t lanes = 0;
    std::array<std::uint8_t, 4> pattern{};
    ExpressionHandle image = kNoExpression;
    ExpressionHandle sampler = kNoExpression;
    ExpressionHandle coordinate = kNoExpression;
    ExpressionHandle array_index = kNoExpression;
    ExpressionHandle offset = kNoExpression;
    SampleLevel level_kind = SampleLevel::Auto;
    ExpressionHandle level = kNoExpression;
    ExpressionHandle gradient_x = kNoExpression;
    ExpressionHandle gradient_y = kNoExpression;
    ExpressionHandle depth_ref = kNoExpression;
    std::optional<std::uint8_t> gather;
    ExpressionHandle sample = kNoExpression;
    ImageQuery query = ImageQuery::Size;
    UnaryOperator unary = UnaryOperator::Negate;
    BinaryOperator binary = BinaryOperator::Add;
    ExpressionHandle condition = kNoExpression;
    ExpressionHandle accept = kNoExpression;
    ExpressionHandle reject = kNoExpression;
    DerivativeAxis axis = DerivativeAxis::X;
    DerivativeControl control = DerivativeControl::None;
    RelationalFunction relational = RelationalFunction::All;
    MathFunction math = MathFunction::Abs;
    Scalar scalar;
    bool bitcast = false;
};

using BlockHandle = std::uint32_t;

struct SwitchCase {
    enum class Value : std::uint8_t { I32, U32, Default } value_kind = Value::Default;
    std::uint32_t value = 0;
    BlockHandle body = 0;
    bool fall_through = false;
};

// One statement. Emit: first, count (a contiguous handle range). Block:
// body. If: condition, accept, reject (blocks). Switch: selector, cases.
// Loop: body, continuing, break_if. Return: value. Barrier: barrier (flags).
// Store: pointer, value. ImageStore: image, coordinate, array_index, value.
// Atomic: pointer, atomic, value, compare, result. WorkgroupUniformLoad:
// pointer, result. Call: function, arguments, result.
struct Statement {
    StatementKind kind = StatementKind::Emit;
    ExpressionHandle first = 0;
    std::uint32_t count = 0;
    BlockHandle body = 0;
    ExpressionHandle condition = kNoExpression;
    BlockHandle accept = 0;
    BlockHandle reject = 0;
    ExpressionHandle selector = kNoExpression;
    std::vector<SwitchCase> cases;
    BlockHandle continuing = 0;
    ExpressionHandle break_if = kNoExpression;
    ExpressionHandle value = kNoExpression;
    std::uint32_t barrier = 0;
    ExpressionHandle pointer = kNoExpression;
    ExpressionHandle image = kNoExpression;
    ExpressionHandle coordinate = kNoExpression;
    ExpressionHandle array_index = kNoExpression;
    AtomicFunction atomic = AtomicFunction::Add;
    ExpressionHandle compare = kNoExpression;
    ExpressionHandle result = kNoExpression;
    std::uint32_t function = 0;
    std::vector<ExpressionHandle> arguments;
    Span span;  // the statement's source text, where validation places its refusals
};

using Block = std::vector<Statement>;

// Largest number of expressions one arena may hold.
inline constexpr std::size_t kMaxExpressions = 1u << 20;

// Expressions in evaluation order with one source span each.
class ExpressionArena {
public:
    Result<ExpressionHandle, std::string> append(Expression expression, Span span);
    const Expression& operator[](ExpressionHandle handle) const { return expressions_.at(handle); }
    Expression& at(ExpressionHandle handle) { return expressions_.at(handle); }
    const Span& span(ExpressionHandle handle) const { return spans_.at(handle); }
    void set_span(ExpressionHandle handle, Span span) { spans_.at(handle) = span; }
    std::size_t size() const noexcept { return expressions_.size(); }

private:
    std::vector<Expression> expressions_;
    std::vector<Span> spans_;
};

struct FunctionArgument {
    std::string name;
    TypeHandle type = kNoType;
    std::optional<Binding> binding;
};

struct FunctionResult {
    TypeHandle type = kNoType;
    std::optional<Binding> binding;
};

struct LocalVariable {
    std::string name;
    TypeHandle type = kNoType;
    ExpressionHandle init = kNoExpression;
};

struct Function {
    std::string name;
    Span span;  // the declaration
    std::vector<FunctionArgument> arguments;
    std::optional<FunctionResult> result;
    std::vector<LocalVariable> locals;
    ExpressionArena expressions;
    std::vector<std::pair<ExpressionHandle, std::string>> named_expressions;  // `let` names
    // Blocks by handle; block 0 is the body.
    std::vector<Block> blocks;
    // The resolved type of every expression, by handle.
    std::vector<TypeHandle> expression_types;
};

struct ResourceBinding {
    std::uint32_t group = 0;
    std::uint32_t binding = 0;
};

struct GlobalVariable {
    std::string name;
    AddressSpace space = AddressSpace::Private;
    StorageAccess access;  // Storage: load/store flags
    std::optional<ResourceBinding> binding;
    TypeHandle type = kNoType;
    ExpressionHandle init = kNoExpression;  // into the module's constant arena
};

// A module `const`, or an `override` whose initialiser is an override
// expression carrying its id and default.
struct NamedConstant {
    std::string name;
    TypeHandle type = kNoType;
    ExpressionHandle init = kNoExpression;
    bool is_override = false;
    std::optional<std::uint32_t> override_id;
};

struct EntryPoint {
    std::string name;
    ShaderStage stage = ShaderStage::Compute;
    std::array<std::uint32_t, 3> workgroup_size{0, 0, 0};
    std::uint32_t function = 0;
};

struct Module {
    TypeArena types;
    std::vector<NamedConstant> constants;
    ExpressionArena constant_expressions;
    std::vector<TypeHandle> constant_expression_types;  // the resolved type of each, by handle
    std::vector<GlobalVariable> globals;
    std::vector<Function> functions;
    std::vector<EntryPoint> entry_points;
    std::vector<std::string> enables;  // the extensions `enable` names, in text order
};

}  // namespace qv::shader_check::wgsl
