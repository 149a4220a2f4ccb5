// Values of IR types: the abstract value of an input (with an optional
// declared range) and of zero-initialised memory.
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "shader_check/verify/value.hpp"

namespace qv::shader_check::verify::ir::value {

namespace {

using shader_check::wgsl::ScalarKind;
using shader_check::wgsl::Type;
using shader_check::wgsl::TypeArena;
using shader_check::wgsl::TypeHandle;
using shader_check::wgsl::TypeKind;

// A type whose value would hold more nodes than this, or nest deeper, is
// Opaque: a declaration chain of structures can multiply its lanes with
// every level, and the value's walks go as deep as its type.
constexpr std::uint64_t kMaxValueNodes = std::uint64_t{1} << 20;
constexpr std::uint32_t kMaxValueDepth = 256;

// The array element count that gets one lane per element, or none when the
// array is summarised by one element.
std::optional<std::uint64_t> lane_count(const Type& t) {
    if (t.kind != TypeKind::Array || !t.count || *t.count > kMaxArrayLanes) return std::nullopt;
    return *t.count;
}

// The parts of a type that hold values of their own: an array's element, a
// structure's members.
std::vector<TypeHandle> value_parts(const Type& t) {
    std::vector<TypeHandle> parts;
    if (t.kind == TypeKind::Array) parts.push_back(t.base);
    if (t.kind == TypeKind::Struct)
        for (const shader_check::wgsl::StructMember& m : t.members) parts.push_back(m.type);
    return parts;
}

}  // namespace

// Whether the value of `type` stays within the node and depth bounds. The
// arena holds a type's parts before the type itself (smaller handles), so
// the types reachable from `type`, measured in ascending handle order,
// measure every part before its whole, without recursion; the work is in
// the reachable types only.
bool expandable(const TypeArena& types, TypeHandle type) {
    if (type >= types.size()) return false;
    std::vector<TypeHandle> reachable{type};
    std::unordered_set<TypeHandle> seen{type};
    for (std::size_t i = 0; i < reachable.size(); ++i) {
        const TypeHandle h = reachable[i];
        for (const TypeHandle part : value_parts(types[h])) {
            if (part >= h) return false;  // not a part stored before its whole
            if (seen.insert(part).second) reachable.push_back(part);
        }
    }
    std::sort(reachable.begin(), reachable.end());
    struct Measure {
        std::uint64_t nodes;
        std::uint32_t depth;
    };
    std::unordered_map<TypeHandle, Measure> measured;
    for (const TypeHandle h : reachable) {
        const Type& t = types[h];
        Measure m{1, 1};
        switch (t.kind) {
            case TypeKind::Vector: m = {1u + t.lanes, 2}; break;
            case TypeKind::Matrix: m = {1u + std::uint64_t{t.columns} * (1u + t.lanes), 3}; break;
            case TypeKind::Array:
            case TypeKind::Struct: {
                const std::uint64_t copies = t.kind == TypeKind::Array ? lane_count(t).value_or(1) : 1;
                for (const TypeHandle part : value_parts(t)) {
                    const Measure& p = measured.at(part);
                    m.nodes = std::min(kMaxValueNodes + 1, m.nodes + std::min(kMaxValueNodes + 1, p.nodes * copies));
                    m.depth = std::max(m.depth, p.depth + 1);
                }
                break;
            }
            default: break;
        }
        measured[h] = m;
    }
    const Measure& whole = measured.at(type);
    return whole.nodes <= kMaxValueNodes && whole.depth <= kMaxValueDepth;
}

namespace {

std::int64_t saturated_integer(float x) {
    if (std::isnan(x)) return 0;
    if (x <= -9.223372036854775808e18f) return INT64_MIN;
    if (x >= 9.223372036854775808e18f) return INT64_MAX;
    return static_cast<std::int64_t>(x);
}

struct LaneSeed {
    std::optional<std::pair<float, float>> range;
    bool zero = false;                 // zero-initialised memory
    std::optional<InternalError> fault;  // a float range that is not finite and ordered
};

Value scalar_value(ScalarKind kind, LaneSeed& seed) {
    if (seed.zero) {
        switch (kind) {
            case ScalarKind::Sint:
            case ScalarKind::Uint: return Value::of_int(0, 0);
            case ScalarKind::Float: return Value::of_float(Interval::zero());
            case ScalarKind::Bool: return Value::of_bool(true, false);
            default: return Value::opaque();
        }
    }
    switch (kind) {
        case ScalarKind::Sint:
            if (!seed.range) return Value::of_int(-2147483648LL, 2147483647LL);
            // Clamped in single precision, so the upper bound is 2^31.
            return Value::of_int(saturated_integer(std::fmax(seed.range->first, -2147483648.0f)),
                                 saturated_integer(std::fmin(seed.range->second, 2147483648.0f)));
        case ScalarKind::Uint:
            if (!seed.range) return Value::of_int(0, 4294967295LL);
            return Value::of_int(saturated_integer(std::fmax(seed.range->first, 0.0f)),
                                 saturated_integer(std::fmin(seed.range->second, 4294967296.0f)));
        case ScalarKind::Float: {
            if (!seed.range) return Value::of_float(Interval::full());
            auto interval = Interval::make(seed.range->first, seed.range->second);
            if (!interval) {
                seed.fault = interval.error();
                return Value::opaque();
            }
            return Value::of_float(*interval);
        }
        case ScalarKind::Bool: return Value::of_bool(true, true);
        default: return Value::opaque();
    }
}

Value lanes_of(ScalarKind kind, std::size_t count, LaneSeed& seed) {
    std::vector<Value> lanes;
    lanes.reserve(count);
    for (std::size_t i = 0; i < count; ++i) lanes.push_back(scalar_value(kind, seed));
    return Value::of_composite(std::move(lanes));
}

// Depth is bounded by expandable(), so the walk recurses at most
// kMaxValueDepth levels.
Value value_of_type(const TypeArena& types, TypeHandle handle, LaneSeed& seed) {
    const Type& t = types[handle];
    switch (t.kind) {
        case TypeKind::Scalar:
        case TypeKind::Atomic: return scalar_value(t.scalar.kind, seed);
        case TypeKind::Vector: return lanes_of(t.scalar.kind, t.lanes, seed);
        case TypeKind::Matrix: {
            std::vector<Value> columns;
            columns.reserve(t.columns);
            for (std::size_t c = 0; c < t.columns; ++c) columns.push_back(lanes_of(t.scalar.kind, t.lanes, seed));
            return Value::of_composite(std::move(columns));
        }
        case TypeKind::Array: {
            Value element = value_of_type(types, t.base, seed);
            const std::optional<std::uint64_t> lanes = lane_count(t);
            if (!lanes) return Value::of_array(std::move(element), t.count);
            return Value::splat_n(std::move(element), *lanes);
        }
        case TypeKind::Struct: {
            std::vector<Value> members;
            members.reserve(t.members.size());
            for (const shader_check::wgsl::StructMember& m : t.members) members.push_back(value_of_type(types, m.type, seed));
            return Value::of_composite(std::move(members));
        }
        default: return Value::opaque();
    }
}

}  // namespace

Result<Value, InternalError> Value::from_inner(const shader_check::wgsl::TypeArena& types, shader_check::wgsl::TypeHandle type,
                                               std::optional<std::pair<float, float>> range) {
    if (!expandable(types, type)) return opaque();
    LaneSeed seed{range, false, std::nullopt};
    Value v = value_of_type(types, type, seed);
    if (seed.fault) return unexpected(*seed.fault);
    return v;
}

Value Value::zero_inner(const shader_check::wgsl::TypeArena& types, shader_check::wgsl::TypeHandle type) {
    if (!expandable(types, type)) return opaque();
    LaneSeed seed{std::nullopt, true, std::nullopt};
    return value_of_type(types, type, seed);
}

}  // namespace qv::shader_check::verify::ir::value
