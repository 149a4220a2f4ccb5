// Proven lower bounds of a value's magnitude and of a vector's norm, taken
// from the first source that gives one: a fact recorded on the expression,
// the relation it carries against the contract's invariants, then the facts
// and invariants of the place it reads.
#include <algorithm>
#include <optional>
#include <string>

#include "shader_check/verify/evaluator_site.hpp"

namespace qv::shader_check::verify::ir::engine {

namespace {

using Invariant = contract::InvariantContract;

template <class Form>
std::optional<float> pair_bound(const contract::EntryContract* contract, const std::string& first,
                                const std::string& second) {
    if (!contract) return std::nullopt;
    for (const Invariant& invariant : contract->invariants)
        if (const auto* form = std::get_if<Form>(&invariant.form))
            if ((form->a == first && form->b == second) || (form->a == second && form->b == first)) return form->bound;
    return std::nullopt;
}

template <class Form>
std::optional<float> named_bound(const contract::EntryContract* contract, const std::string& name) {
    if (!contract) return std::nullopt;
    for (const Invariant& invariant : contract->invariants)
        if (const auto* form = std::get_if<Form>(&invariant.form))
            if (form->name == name) return form->bound;
    return std::nullopt;
}

const Relation* relation_of(const Frame& frame, shader_check::wgsl::ExpressionHandle expression) {
    return frame.expr_relations.find(expression);
}

// The IR type at a place of an argument or a global, through structure
// members; none for locals and aliases and for any step that is not a member
// (a step into a vector reaches a scalar, which no lane rule asks about).
std::optional<shader_check::wgsl::TypeHandle> vector_type_at(const shader_check::wgsl::Module& module, const shader_check::wgsl::Function& function,
                                               const Place& place) {
    shader_check::wgsl::TypeHandle type = shader_check::wgsl::kNoType;
    if (place.root.kind == value::RootKind::Argument && place.root.index < function.arguments.size())
        type = function.arguments[place.root.index].type;
    else if (place.root.kind == value::RootKind::Global && place.root.index < module.globals.size())
        type = module.globals[place.root.index].type;
    else
        return std::nullopt;
    for (const std::uint64_t step : place.path) {
        if (type >= module.types.size()) return std::nullopt;
        const shader_check::wgsl::Type& t = module.types[type];
        if (t.kind != shader_check::wgsl::TypeKind::Struct || step >= t.members.size()) return std::nullopt;
        type = t.members[step].type;
    }
    if (type >= module.types.size() || module.types[type].kind != shader_check::wgsl::TypeKind::Vector) return std::nullopt;
    return type;
}

}  // namespace

std::optional<float> Evaluator::abs_min_for_expr(FunctionRef ref, const Frame& frame,
                                                 shader_check::wgsl::ExpressionHandle expression) const {
    if (const float* bound = frame.expr_abs_min.find(expression)) return *bound;
    auto info = ref.info(*module);
    if (!info) return std::nullopt;
    const shader_check::wgsl::Function& function = **info;
    if (const Relation* rel = relation_of(frame, expression))
        if (const auto* difference = std::get_if<relation::Difference>(rel)) {
            const auto minuend = place_name(function, difference->minuend);
            const auto subtrahend = place_name(function, difference->subtrahend);
            if (minuend && subtrahend)
                if (const auto bound = pair_bound<Invariant::DifferenceGe>(contract, *minuend, *subtrahend)) return bound;
        }
    const std::optional<Place> place = place_of_expr(function, expression);
    if (!place) return std::nullopt;
    if (const auto it = frame.place_abs_min.find(*place); it != frame.place_abs_min.end()) return it->second;
    if (!place->path.empty()) {
        // A bound on a whole variable holds for each of its parts.
        const auto it = frame.place_abs_min.find(Place{place->root, {}});
        if (it != frame.place_abs_min.end()) return it->second;
    }
    const std::optional<std::string> name = place_name(function, *place);
    if (!name) return std::nullopt;
    if (const auto bound = named_bound<Invariant::AbsGe>(contract, *name)) return bound;
    // A vector is bounded by its lanes when every lane has a bound.
    const std::optional<shader_check::wgsl::TypeHandle> vector = vector_type_at(*module, function, *place);
    if (!vector) return std::nullopt;
    std::optional<float> least;
    static constexpr char kLanes[] = {'x', 'y', 'z', 'w'};
    for (std::uint8_t lane = 0; lane < module->types[*vector].lanes && lane < 4; ++lane) {
        const auto bound = named_bound<Invariant::AbsGe>(contract, *name + '.' + kLanes[lane]);
        if (!bound) return std::nullopt;
        least = least ? std::min(*least, *bound) : *bound;
    }
    return least;
}

std::optional<float> Evaluator::norm_min_for_expr(FunctionRef ref, const Frame& frame,
                                                  shader_check::wgsl::ExpressionHandle expression) const {
    auto info = ref.info(*module);
    if (!info) return std::nullopt;
    const shader_check::wgsl::Function& function = **info;
    if (const Relation* rel = relation_of(frame, expression)) {
        if (std::holds_alternative<relation::NonZeroNorm>(*rel)) return domain::kSmallestNormal;
        if (const auto* difference = std::get_if<relation::Difference>(rel)) {
            const auto minuend = place_name(function, difference->minuend);
            const auto subtrahend = place_name(function, difference->subtrahend);
            if (!minuend || !subtrahend) return std::nullopt;
            return pair_bound<Invariant::DistanceGe>(contract, *minuend, *subtrahend);
        }
    }
    const std::optional<Place> place = place_of_expr(function, expression);
    if (!place) return std::nullopt;
    if (const auto it = frame.place_relations.find(*place);
        it != frame.place_relations.end() && std::holds_alternative<relation::NonZeroNorm>(it->second))
        return domain::kSmallestNormal;
    const std::optional<std::string> name = place_name(function, *place);
    if (!name) return std::nullopt;
    return named_bound<Invariant::NormGe>(contract, *name);
}

}  // namespace qv::shader_check::verify::ir::engine
