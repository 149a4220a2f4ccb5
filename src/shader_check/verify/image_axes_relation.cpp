// A texel coordinate assembled lane by lane: when each lane is known to lie
// inside one axis of a texture (tested below its size, or bounded by its
// size minus one), the vector is a coordinate inside that texture on those
// axes. Lanes naming textures of different sizes prove nothing together.
#include <cstdint>
#include <optional>
#include <string>

#include "shader_check/verify/evaluator_site.hpp"

namespace qv::shader_check::verify::ir::engine {

namespace {

// The texture whose size the named quantity is along the axis: a texture
// input declaring that symbol for the axis, else the texture a dimensions
// cover gives that width (axis 0) or height (axis 1).
std::optional<std::string> texture_sized_by(const contract::EntryContract* contract, const std::string& name,
                                            std::uint32_t axis) {
    if (!contract) return std::nullopt;
    for (const contract::InputContract& input : contract->inputs) {
        const auto* texture = std::get_if<contract::InputContract::Texture>(&input.form);
        if (!texture || axis >= texture->dimensions.size()) continue;
        const auto* symbol = std::get_if<contract::DimensionContract::Symbolic>(&texture->dimensions[axis].form);
        if (symbol && symbol->name == name) return input.name();
    }
    if (axis > 1) return std::nullopt;
    for (const contract::InvariantContract& invariant : contract->invariants)
        if (const auto* cover = std::get_if<contract::InvariantContract::DimensionsCover>(&invariant.form))
            if ((axis == 0 ? cover->width : cover->height) == name) return cover->texture;
    return std::nullopt;
}

// How many lanes the component adds to the constructed vector.
std::uint32_t lanes_of(const shader_check::wgsl::Module& module, const shader_check::wgsl::Function& function, shader_check::wgsl::ExpressionHandle component) {
    if (component >= function.expression_types.size()) return 1;
    const shader_check::wgsl::TypeHandle type = function.expression_types[component];
    if (type >= module.types.size() || module.types[type].kind != shader_check::wgsl::TypeKind::Vector) return 1;
    return module.types[type].lanes;
}

}  // namespace

std::optional<Relation> Evaluator::compose_image_axes_relation(FunctionRef ref, const Frame& frame,
                                                               std::span<const shader_check::wgsl::ExpressionHandle> components) const {
    auto info = ref.info(*module);
    if (!info) return std::nullopt;
    const shader_check::wgsl::Function& function = **info;
    std::optional<std::string> texture;
    std::uint8_t mask = 0;
    // The axis a component stands for is the lane it lands on. A vector
    // component's facts speak of its own lanes, which line up with the
    // result's only when it comes first.
    std::uint32_t lane = 0;
    for (const shader_check::wgsl::ExpressionHandle component : components) {
        const std::uint32_t axis = lane;
        const std::uint32_t width = lanes_of(*module, function, component);
        lane += width;
        if (width > 1 && axis != 0) continue;
        const Relation* relation = expression_relation(frame, component);
        const std::optional<Place> place = relation ? std::nullopt : place_of_expr(function, component);
        if (place)
            if (const auto it = frame.place_relations.find(*place); it != frame.place_relations.end())
                relation = &it->second;
        if (!relation) continue;
        std::optional<std::string> named;
        if (const auto* upper = std::get_if<relation::ImageUpperIndex>(relation)) {
            named = upper->texture;
        } else if (const auto* upper_axis = std::get_if<relation::ImageUpperIndexAxis>(relation)) {
            if (upper_axis->axis == axis) named = upper_axis->texture;
        } else if (const auto* axes = std::get_if<relation::InImageAxes>(relation)) {
            if (axis < 8 && (axes->axes >> axis & 1u)) named = axes->texture;
        } else if (const auto* less = std::get_if<relation::LessThan>(relation)) {
            if (const std::optional<std::string> bound = place_name(function, less->place))
                named = texture_sized_by(contract, *bound, axis);
        }
        if (!named) continue;
        if (!texture)
            texture = std::move(named);
        else if (!same_dimensions(*texture, *named))
            return std::nullopt;
        if (axis < 8) mask = static_cast<std::uint8_t>(mask | 1u << axis);
    }
    if (!texture) return std::nullopt;
    return Relation{relation::InImageAxes{std::move(*texture), mask}};
}

}  // namespace qv::shader_check::verify::ir::engine
