// Symbolic facts the verifier records about values, beside their ranges:
// what a value was computed from (a norm, an inverse square root, an offset
// of a place), which image or array it indexes, and the terms of a budget.
// Copied by value; two facts are equal when they are the same kind with
// equal fields (texture names bytewise, places by root and path).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "shader_check/verify/value.hpp"
#include "shader_check/wgsl/ir.hpp"

namespace qv::shader_check::verify::ir::relation {

using value::Place;
using value::Root;

struct SquaredNorm {
    Place place;
    friend bool operator==(const SquaredNorm&, const SquaredNorm&) = default;
};
struct InverseSqrt {
    Place place;
    friend bool operator==(const InverseSqrt&, const InverseSqrt&) = default;
};
struct InverseNorm {
    Place place;
    friend bool operator==(const InverseNorm&, const InverseNorm&) = default;
};
struct SqrtProduct {
    Place place;
    friend bool operator==(const SqrtProduct&, const SqrtProduct&) = default;
};
struct Offset {
    Place place;
    float offset = 0.0f;
    friend bool operator==(const Offset&, const Offset&) = default;
};
struct Difference {
    Place minuend;
    Place subtrahend;
    friend bool operator==(const Difference&, const Difference&) = default;
};
struct NonZeroNorm {
    friend bool operator==(const NonZeroNorm&, const NonZeroNorm&) = default;
};
struct NormOf {
    Place place;
    friend bool operator==(const NormOf&, const NormOf&) = default;
};
struct NormOfExpr {
    shader_check::wgsl::ExpressionHandle expression = 0;
    friend bool operator==(const NormOfExpr&, const NormOfExpr&) = default;
};
struct ArrayLength {
    Root root;
    friend bool operator==(const ArrayLength&, const ArrayLength&) = default;
};
struct ImageDimensions {
    std::string texture;
    friend bool operator==(const ImageDimensions&, const ImageDimensions&) = default;
};
struct ImageDimension {
    std::string texture;
    std::uint32_t axis = 0;
    friend bool operator==(const ImageDimension&, const ImageDimension&) = default;
};
struct ImageUpperIndex {
    std::string texture;
    friend bool operator==(const ImageUpperIndex&, const ImageUpperIndex&) = default;
};
struct ImageUpperIndexAxis {
    std::string texture;
    std::uint32_t axis = 0;
    friend bool operator==(const ImageUpperIndexAxis&, const ImageUpperIndexAxis&) = default;
};
struct InImage {
    std::string texture;
    friend bool operator==(const InImage&, const InImage&) = default;
};
struct InImageAxes {
    std::string texture;
    std::uint8_t axes = 0;  // one bit per axis
    friend bool operator==(const InImageAxes&, const InImageAxes&) = default;
};
struct LessThan {
    Place place;
    friend bool operator==(const LessThan&, const LessThan&) = default;
};
struct BudgetTerms {
    std::uint32_t maximum_bits = 0;  // the bit pattern of a single-precision maximum
    std::uint8_t sources = 0;        // a set of budget source slots
    friend bool operator==(const BudgetTerms&, const BudgetTerms&) = default;
};

}  // namespace qv::shader_check::verify::ir::relation

namespace qv::shader_check::verify::ir {

// Equal when the same alternative holds equal fields.
using Relation = std::variant<relation::SquaredNorm, relation::InverseSqrt, relation::InverseNorm,
                              relation::SqrtProduct, relation::Offset, relation::Difference, relation::NonZeroNorm,
                              relation::NormOf, relation::NormOfExpr, relation::ArrayLength,
                              relation::ImageDimensions, relation::ImageDimension, relation::ImageUpperIndex,
                              relation::ImageUpperIndexAxis, relation::InImage, relation::InImageAxes,
                              relation::LessThan, relation::BudgetTerms>;

// The text alarm details show: 'InImageAxes("t", 3)', "NonZeroNorm",
// "BudgetTerms { maximum_bits: 1065353216, sources: 3 }"; an optional one
// as "None" or "Some(...)".
std::string render(const Relation& relation);
std::string render(const std::optional<Relation>& relation);

}  // namespace qv::shader_check::verify::ir
