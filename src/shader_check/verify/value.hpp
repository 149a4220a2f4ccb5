// What the shader verifier knows about one expression result or one memory
// location, and the pointer model below it: a root variable of the current
// call frame and a path of component indices. A value owns its whole tree;
// copying a value copies the tree. Reads and writes along a path, the least
// upper bound of control-flow merges, the widening of loop heads and the
// range tests of the proof contracts are pure functions of their arguments,
// except the writes, which change the value they are called on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "shader_check/verify/domain.hpp"
#include "shader_check/wgsl/ir_types.hpp"

namespace qv::shader_check::verify::ir::value {

using domain::InternalError;
using domain::Interval;

// The path index that stands for any element (an index not known).
inline constexpr std::uint64_t kUnknownIndex = ~std::uint64_t{0};
// A fixed-size array of more elements than this is summarised by one
// element, as a runtime-sized array is, instead of a lane per element.
inline constexpr std::uint64_t kMaxArrayLanes = 65536;

enum class RootKind : std::uint8_t { Argument, Global, Local, Alias };

struct Root {
    RootKind kind = RootKind::Argument;
    std::uint64_t index = 0;
    friend bool operator==(const Root&, const Root&) = default;
};

struct Place {
    Root root;
    std::vector<std::uint64_t> path;
    friend bool operator==(const Place&, const Place&) = default;
};

struct RootHash {
    std::size_t operator()(const Root& root) const noexcept;
};
struct PlaceHash {
    std::size_t operator()(const Place& place) const noexcept;
};

class Value;

// One owned value held by pointer, copied deeply: the array element and the
// image sample.
class BoxedValue {
public:
    explicit BoxedValue(Value value);
    BoxedValue(const BoxedValue& other);
    BoxedValue(BoxedValue&&) noexcept = default;
    BoxedValue& operator=(const BoxedValue& other);
    BoxedValue& operator=(BoxedValue&&) noexcept = default;
    ~BoxedValue();
    Value& operator*() noexcept { return *held_; }
    const Value& operator*() const noexcept { return *held_; }
    Value* operator->() noexcept { return held_.get(); }
    const Value* operator->() const noexcept { return held_.get(); }

private:
    std::unique_ptr<Value> held_;
};

struct IntRange {
    std::int64_t lo = 0;
    std::int64_t hi = 0;
    friend bool operator==(const IntRange&, const IntRange&) = default;
};

struct Truths {
    bool can_false = true;
    bool can_true = true;
    friend bool operator==(const Truths&, const Truths&) = default;
};

struct Composite {
    std::vector<Value> lanes;
};

struct ArraySummary {
    BoxedValue element;
    std::optional<std::uint64_t> length;
};

struct ImageValue {
    std::string name;
    BoxedValue sample;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> dimensions;
};

struct SamplerValue {};
struct OpaqueValue {};

// Whether the value of the type stays within the bounds on nodes and
// nesting under which values are built lane by lane (else it is Opaque).
bool expandable(const shader_check::wgsl::TypeArena& types, shader_check::wgsl::TypeHandle type);

class Value {
public:
    enum class Kind : std::uint8_t { Float, Int, Bool, Composite, Array, Image, Sampler, Pointer, Opaque };
    // The payload of each variant, in the order of Kind.
    using Payload = std::variant<Interval, IntRange, Truths, Composite, ArraySummary, ImageValue, SamplerValue,
                                 Place, OpaqueValue>;

    Value() : payload_(OpaqueValue{}) {}
    static Value of_float(Interval interval) { return Value(Payload(std::in_place_index<0>, interval)); }
    static Value of_int(std::int64_t lo, std::int64_t hi) { return Value(Payload(IntRange{lo, hi})); }
    static Value of_bool(bool can_false, bool can_true) { return Value(Payload(Truths{can_false, can_true})); }
    static Value of_composite(std::vector<Value> lanes) { return Value(Payload(Composite{std::move(lanes)})); }
    static Value of_array(Value element, std::optional<std::uint64_t> length);
    static Value of_image(std::string name, Value sample,
                          std::vector<std::pair<std::uint64_t, std::uint64_t>> dimensions);
    static Value sampler() { return Value(Payload(SamplerValue{})); }
    static Value pointer(Place place) { return Value(Payload(std::move(place))); }
    static Value opaque() { return Value(); }

    Kind kind() const noexcept { return static_cast<Kind>(payload_.index()); }
    const Payload& payload() const noexcept { return payload_; }
    Payload& payload() noexcept { return payload_; }
    // The payload of one variant, or null for another.
    const Interval* as_float() const noexcept { return std::get_if<Interval>(&payload_); }
    const IntRange* as_int() const noexcept { return std::get_if<IntRange>(&payload_); }
    const Truths* as_bool() const noexcept { return std::get_if<Truths>(&payload_); }
    const Composite* as_composite() const noexcept { return std::get_if<Composite>(&payload_); }
    Composite* as_composite() noexcept { return std::get_if<Composite>(&payload_); }
    const ArraySummary* as_array() const noexcept { return std::get_if<ArraySummary>(&payload_); }
    ArraySummary* as_array() noexcept { return std::get_if<ArraySummary>(&payload_); }
    const ImageValue* as_image() const noexcept { return std::get_if<ImageValue>(&payload_); }
    const Place* as_pointer() const noexcept { return std::get_if<Place>(&payload_); }

    // An independent deep copy (the same as copying the value).
    Value clone() const { return *this; }

    // The value of an input of the type, with an optional declared range
    // (low, high); a float range must be finite and ordered, else an
    // internal error. A type too deep or too large to expand lane by lane
    // is Opaque.
    static Result<Value, InternalError> from_inner(const shader_check::wgsl::TypeArena& types, shader_check::wgsl::TypeHandle type,
                                                   std::optional<std::pair<float, float>> range);
    // The value of zero-initialised memory of the type.
    static Value zero_inner(const shader_check::wgsl::TypeArena& types, shader_check::wgsl::TypeHandle type);
    // A Composite of n copies of v.
    static Value splat(Value v, std::uint8_t lanes);
    // A Composite of n copies of v, for any count.
    static Value splat_n(Value v, std::uint64_t lanes);

    std::optional<Value> access_index(std::uint64_t index) const;
    std::optional<Value> read_path(std::span<const std::uint64_t> path) const;
    // Strong update; false (and no change) when the path does not apply.
    bool write_path(std::span<const std::uint64_t> path, Value v);
    // The target keeps every possibility it had.
    bool weak_write_path(std::span<const std::uint64_t> path, Value v);

    Value join(const Value& other) const;
    // This value the earlier one, other the later one.
    Value widen(const Value& later) const;
    bool finite_only() const;
    bool within(float low, float high) const;
    bool within_allow_nan(float low, float high) const;
    bool definitely_nonzero_norm() const;

    // Lane-wise operators: scalars, vectors and matrices of the one scalar
    // kind, a scalar broadcast against a composite. No value when a lane of
    // another kind is reached or two composites differ in lane count.
    enum class IntOp : std::uint8_t { Add, Sub, Mul, And, Xor, Or, Max, Min };
    enum class FloatOp : std::uint8_t { Add, Sub, Mul, Min, Max, Atan2, Pow };
    enum class UnaryOp : std::uint8_t {
        Abs, Sign, Sqrt, InverseSqrt, Negate, Saturate, CosSin, Tan, Acos, Asin, Atan, Exp, Exp2, Log, Log2,
        Floor, Ceil, Round, Trunc, Fract, Radians, Degrees,
        AbsWithMinimum,   // max(x, constant): x already the absolute value
        OffsetQuotient,   // x / (x + constant)
        ClampAtZero,
        DerivativeBound,
        BudgetCap,        // within [0, constant]
    };
    static std::optional<Value> unary_float(UnaryOp op, const Value& operand, float constant = 0.0f);
    static std::optional<Value> binary_int(IntOp op, const Value& lhs, const Value& rhs);
    static std::optional<Value> binary_float(FloatOp op, const Value& lhs, const Value& rhs);

    // The textual form of alarm details: "Float(Interval { ... })".
    std::string render() const;

    friend bool operator==(const Value& a, const Value& b);

private:
    explicit Value(Payload payload) : payload_(std::move(payload)) {}
    Payload payload_;
};

// "Place { root: Local(0), path: [1] }" and "Local(0)".
std::string render(const Place& place);
std::string render(const Root& root);

// Float bounds numerically (0.0 equals -0.0), everything else exactly.
bool operator==(const Value& a, const Value& b);

// A Composite of each lane's bound, or none when a lane has none. The first
// form bounds each lane by the square root of its non-negative part; the
// second by a caller's rule taking the lane as a Float value.
std::optional<Value> nonnegative_sqrt_lanes(std::span<const Interval> lanes);
using LaneBound = std::optional<Interval> (*)(const Value& lane);
std::optional<Value> bounded_lanes(std::span<const Interval> lanes, LaneBound bound);

}  // namespace qv::shader_check::verify::ir::value
