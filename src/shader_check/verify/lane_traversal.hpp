// The one walk that lifts an operation on two scalar lanes to whole values:
// scalars, vectors, matrices (composites of composites), with a scalar
// broadcast against every lane of a composite and staying on its own side of
// the operation. A pair that reaches any other variant, or two composites of
// different lane counts, gives no value: the caller then knows the operator
// does not apply. Included only by the files that instantiate it, so the
// template stays out of the value header.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "shader_check/verify/value.hpp"

namespace qv::shader_check::verify::ir::value::lanes {

// `Scalar` is the payload type of the lanes the operation reads (Interval or
// IntRange); `leaf` maps two such payloads to the result value.
template <class Scalar, class Leaf>
std::optional<Value> combine(const Value& lhs, const Value& rhs, const Leaf& leaf) {
    const Scalar* left_scalar = std::get_if<Scalar>(&lhs.payload());
    const Scalar* right_scalar = std::get_if<Scalar>(&rhs.payload());
    if (left_scalar && right_scalar) return leaf(*left_scalar, *right_scalar);
    const Composite* left_lanes = lhs.as_composite();
    const Composite* right_lanes = rhs.as_composite();
    if (!(left_lanes || left_scalar) || !(right_lanes || right_scalar)) return std::nullopt;
    if (left_lanes && right_lanes && left_lanes->lanes.size() != right_lanes->lanes.size()) return std::nullopt;
    const std::size_t count = left_lanes ? left_lanes->lanes.size() : right_lanes->lanes.size();
    std::vector<Value> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // A broadcast scalar is read in place: the walk never changes an
        // operand, so sharing it between lanes is the same as copying it.
        const Value& l = left_lanes ? left_lanes->lanes[i] : lhs;
        const Value& r = right_lanes ? right_lanes->lanes[i] : rhs;
        std::optional<Value> lane = combine<Scalar>(l, r, leaf);
        if (!lane) return std::nullopt;
        out.push_back(std::move(*lane));
    }
    return Value::of_composite(std::move(out));
}

// The three-operand form: the lane count is the first composite operand's;
// a scalar operand is broadcast, every other composite must match it.
template <class Scalar, class Leaf>
std::optional<Value> combine3(const Value& x, const Value& y, const Value& z, const Leaf& leaf) {
    const Scalar* sx = std::get_if<Scalar>(&x.payload());
    const Scalar* sy = std::get_if<Scalar>(&y.payload());
    const Scalar* sz = std::get_if<Scalar>(&z.payload());
    if (sx && sy && sz) return leaf(*sx, *sy, *sz);
    const Composite* first = x.as_composite() ? x.as_composite() : y.as_composite() ? y.as_composite() : z.as_composite();
    if (!first) return std::nullopt;
    const std::size_t count = first->lanes.size();
    const auto fits = [&](const Value& v) {
        const Composite* c = v.as_composite();
        return c ? c->lanes.size() == count : std::holds_alternative<Scalar>(v.payload());
    };
    if (!fits(x) || !fits(y) || !fits(z)) return std::nullopt;
    const auto lane = [&](const Value& v, std::size_t i) -> const Value& {
        const Composite* c = v.as_composite();
        return c ? c->lanes[i] : v;
    };
    std::vector<Value> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::optional<Value> r = combine3<Scalar>(lane(x, i), lane(y, i), lane(z, i), leaf);
        if (!r) return std::nullopt;
        out.push_back(std::move(*r));
    }
    return Value::of_composite(std::move(out));
}

// The one-operand form: `leaf` maps one payload to the result value.
template <class Scalar, class Leaf>
std::optional<Value> map(const Value& operand, const Leaf& leaf) {
    if (const Scalar* scalar = std::get_if<Scalar>(&operand.payload())) return leaf(*scalar);
    const Composite* composite = operand.as_composite();
    if (!composite) return std::nullopt;
    std::vector<Value> out;
    out.reserve(composite->lanes.size());
    for (const Value& lane : composite->lanes) {
        std::optional<Value> mapped = map<Scalar>(lane, leaf);
        if (!mapped) return std::nullopt;
        out.push_back(std::move(*mapped));
    }
    return Value::of_composite(std::move(out));
}

}  // namespace qv::shader_check::verify::ir::value::lanes
