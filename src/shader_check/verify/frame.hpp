// The abstract state of one activation of a shader function: the values of
// its roots (arguments, globals, locals and the caller places behind pointer
// parameters), the values of the expressions evaluated so far and the facts
// established about them. A copy is independent of its original (flows
// that split must not share state), though the expression maps share their
// unchanged parts until either side writes; where flows meet, `join` keeps
// what holds on both.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "shader_check/verify/expression_map.hpp"
#include "shader_check/verify/relation.hpp"
#include "shader_check/verify/value.hpp"
#include "shader_check/wgsl/ir.hpp"

namespace qv::shader_check::verify::ir {

struct Frame {
    using Place = value::Place;
    using PlaceHash = value::PlaceHash;
    using Root = value::Root;
    using Value = value::Value;

    std::vector<Value> arguments;
    std::vector<Value> globals;
    std::vector<Value> locals;
    // Root Alias i: the caller's place it stands for and the value behind it.
    std::vector<std::pair<Place, Value>> aliases;
    ExpressionMap<Value> values;
    std::unordered_map<Place, float, PlaceHash> place_abs_min;
    ExpressionMap<float> expr_abs_min;
    ExpressionMap<Relation> expr_relations;
    std::unordered_map<Place, Relation, PlaceHash> place_relations;
    std::unordered_map<Place, Root, PlaceHash> place_roots;

    // Merges another flow into this one: values become joins of both, a fact
    // survives only when both flows hold it, and a non-zero norm recorded on
    // one side survives when the other side's value proves it.
    void join(const Frame& other);
    // A loop head one pass on: this frame (the earlier head) widened by the
    // frame that came back to it, so that a bound still growing jumps to its
    // threshold. Facts survive only where both hold them.
    Frame widened(const Frame& later) const;
    // The scalars the frame's memory holds (an array summary or an image
    // counts its one element or sample): what copying, joining or comparing
    // it costs, beside maps no larger than the function.
    std::uint64_t scalar_weight() const;

    // The value slot of a root, or null when its index is out of range.
    Value* root_mut(const Root& root) noexcept;
    const Value* root(const Root& root) const noexcept;
};

// Every part equal: the value lists, the aliases and every map by its keys
// and values (a NaN magnitude bound never equals anything).
bool operator==(const Frame& a, const Frame& b);

}  // namespace qv::shader_check::verify::ir
