/*
 * Compares the texture and buffer inputs of a contract entry with the shader's global variables
 * and with how the code uses them. It first gathers the names of globals whose texels are loaded
 * or whose array length is queried, in the target function and in the functions reachable from it.
 * Each input is then matched to a global by name, and its declared dimensions or length are
 * checked against the type, the gathered uses and the entry's invariants. The first mismatch ends
 * the check.
 */
#include "shader_check/contract/resource_shapes.hpp"

#include <algorithm>
#include <variant>

#include "shader_check/contract/name_resolution.hpp"
#include "shader_check/wgsl/diagnostics.hpp"

namespace qv::shader_check::contract {

namespace {

void collect_from(const shader_check::wgsl::Module& module, const shader_check::wgsl::Function& function, ResourceUses& uses) {
    const auto add_global = [&](shader_check::wgsl::ExpressionHandle operand, std::set<std::string>& names) {
        const std::optional<AccessPath> access = global_access(function, operand);
        // Uses are recorded by name because the contract knows resources only by name; a global
        // without one could not be matched to an input.
        if (access && access->root < module.globals.size() && !module.globals[access->root].name.empty())
            names.insert(module.globals[access->root].name);
    };
    // The function's whole expression list is scanned, so a use counts whichever branch it belongs
    // to.
    for (shader_check::wgsl::ExpressionHandle h = 0; h < function.expressions.size(); ++h) {
        const shader_check::wgsl::Expression& e = function.expressions[h];
        if (e.kind == shader_check::wgsl::ExpressionKind::ImageLoad) add_global(e.image, uses.image_loads);
        if (e.kind == shader_check::wgsl::ExpressionKind::ArrayLength) add_global(e.base, uses.array_lengths);
    }
}

// Dimensions plus one for an array of layers; a cube has two.
std::uint32_t image_rank(const shader_check::wgsl::ImageInfo& image) {
    // A 2D image has rank 2, a 2D array 3, a cube 2 and a cube array 3. The result is compared
    // with the number of dimensions the contract lists.
    const std::uint32_t dimensions = image.dimension == shader_check::wgsl::ImageDimension::D1   ? 1
                                     : image.dimension == shader_check::wgsl::ImageDimension::D3 ? 3
                                                                                   : 2;
    return dimensions + (image.arrayed ? 1 : 0);
}

bool has_dimension_relation(const EntryContract& entry, const std::string& texture, std::uint32_t rank) {
    return std::any_of(entry.invariants.begin(), entry.invariants.end(), [&](const InvariantContract& invariant) {
        // The relation is symmetric, so the texture may stand on either side.
        if (const auto* same = std::get_if<InvariantContract::SameDimensions>(&invariant.form))
            return same->a == texture || same->b == texture;
        // This form bounds a width and a height and nothing more, so it settles a texture of rank
        // 2 but leaves the depth or layer count of a rank 3 texture open.
        if (const auto* cover = std::get_if<InvariantContract::DimensionsCover>(&invariant.form))
            return rank == 2 && cover->texture == texture;
        return false;
    });
}

// Tells whether some invariant ties the buffer's length to another quantity, which check_buffer
// accepts in place of a length query in the shader.
bool has_length_relation(const EntryContract& entry, const std::string& buffer) {
    return std::any_of(entry.invariants.begin(), entry.invariants.end(), [&](const InvariantContract& invariant) {
        return std::visit(
            [&buffer](const auto& form) {
                using Form = std::decay_t<decltype(form)>;
                if constexpr (std::is_same_v<Form, InvariantContract::LengthProduct> ||
                              std::is_same_v<Form, InvariantContract::LengthProductU32Cast> ||
                              std::is_same_v<Form, InvariantContract::LengthProductMax1>)
                    return form.buffer == buffer;
                else if constexpr (std::is_same_v<Form, InvariantContract::CountWithin>)
                    return form.buffer == buffer;
                else if constexpr (std::is_same_v<Form, InvariantContract::IndicesWithin>)
                    return form.vertices == buffer;
                else
                    return false;
            },
            invariant.form);
    });
}

// The global's type handle must be a valid index into the module's types; validate_resource_shapes
// tests it before the call.
ContractResult<void> check_texture(const shader_check::wgsl::Module& module, const shader_check::wgsl::GlobalVariable& global,
                                   const InputContract::Texture& texture, const EntryContract& entry,
                                   const ResourceUses& uses) {
    const std::string& name = texture.range.name;
    const shader_check::wgsl::Type& type = module.types[global.type];
    if (type.kind != shader_check::wgsl::TypeKind::Image)
        return contract_failure(name + " is contracted as a texture but " + std::string(shader_check::wgsl::kFrontEndDisplayName) + " disagrees");
    const std::uint32_t rank = image_rank(type.image);
    // Comes before the relation test, which relies on the rank: a 2D array declared with two
    // dimensions fails here, since its layers count as a third.
    if (rank != texture.dimensions.size()) return contract_failure(name + " texture rank mismatch");
    const bool has_minimum = std::any_of(texture.dimensions.begin(), texture.dimensions.end(), [](const auto& d) {
        return std::holds_alternative<DimensionContract::Minimum>(d.form);
    });
    // Texel loads take integer coordinates, so a mere lower bound on a size does not say which
    // coordinates exist. One minimum dimension is enough to require a relation, while a texture
    // that is not loaded this way may keep its minimums.
    if (uses.image_loads.count(name) && has_minimum && !has_dimension_relation(entry, name, rank))
        return contract_failure("textureLoad resource " + name + " needs symbolic dimensions or a dimension relation");
    return {};
}

// As in check_texture, the caller has already tested the global's type handle.
ContractResult<void> check_buffer(const shader_check::wgsl::Module& module, const shader_check::wgsl::GlobalVariable& global,
                                  const InputContract::Buffer& buffer, const EntryContract& entry,
                                  const ResourceUses& uses) {
    const std::string& name = buffer.range.name;
    // The last member of the last member …: where a runtime array may sit.
    // Bounded by the arena's size, so a malformed type chain cannot loop.
    shader_check::wgsl::TypeHandle tail = global.type;
    // For a structure holding a count followed by a runtime array, the first step moves to the
    // array and the second stops there. A buffer that is itself an array stops at once.
    for (std::size_t steps = 0; steps < module.types.size(); ++steps) {
        const shader_check::wgsl::Type& t = module.types[tail];
        if (t.kind != shader_check::wgsl::TypeKind::Struct || t.members.empty() || t.members.back().type >= module.types.size())
            break;
        tail = t.members.back().type;
    }
    const shader_check::wgsl::Type& t = module.types[tail];
    // An array without a count is sized by the buffer bound at run time.
    const bool runtime_array = t.kind == shader_check::wgsl::TypeKind::Array && !t.count;
    const auto& length = buffer.length.form;
    if (runtime_array) {
        if (std::holds_alternative<BufferLength::Fixed>(length))
            return contract_failure("runtime array " + name + " must use the explicit dynamic length");
        // A dynamic length promises no size, so something must account for it: a length query in
        // the reachable code or an invariant on this buffer. A symbolic length passes without
        // either, because its symbol is itself the relation.
        if (std::holds_alternative<BufferLength::Dynamic>(length) && !uses.array_lengths.count(name) &&
            !has_length_relation(entry, name))
            return contract_failure("runtime array " + name + " has no length/count/index relation");
        return {};
    }
    // A type with no runtime array at its tail has a size known from the shader, so symbolic
    // lengths are refused here as well as dynamic ones.
    if (!std::holds_alternative<BufferLength::Fixed>(length)) return contract_failure("fixed buffer " + name + " is marked dynamic");
    return {};
}

}  // namespace

ResourceUses collect_resource_uses(const shader_check::wgsl::Module& module, const shader_check::wgsl::Function& target,
                                   std::span<const std::uint32_t> reachable) {
    ResourceUses uses;
    // The target is scanned on its own, so its uses count even when the reachable list is empty.
    collect_from(module, target, uses);
    // Indices outside the function list are skipped. A function listed twice changes nothing,
    // because the names go into sets.
    for (std::uint32_t index : reachable)
        if (index < module.functions.size()) collect_from(module, module.functions[index], uses);
    return uses;
}

ContractResult<void> validate_resource_shapes(const shader_check::wgsl::Module& module, const shader_check::wgsl::Function& target,
                                              std::span<const std::uint32_t> reachable, const EntryContract& entry) {
    const ResourceUses uses = collect_resource_uses(module, target, reachable);
    if (entry.inputs.empty() || module.globals.empty()) return {};
    for (const InputContract& input : entry.inputs) {
        const auto* texture = std::get_if<InputContract::Texture>(&input.form);
        const auto* buffer = std::get_if<InputContract::Buffer>(&input.form);
        // Other kinds of input have no resource shape to compare.
        if (!texture && !buffer) continue;
        const auto global = std::find_if(module.globals.begin(), module.globals.end(),
                                         [&](const shader_check::wgsl::GlobalVariable& g) { return g.name == input.name(); });
        // An input without a matching global is passed over, not reported. The handle test is what
        // lets both checks index the type list directly.
        if (global == module.globals.end() || global->type >= module.types.size()) continue;
        auto checked = texture ? check_texture(module, *global, *texture, entry, uses)
                               : check_buffer(module, *global, *buffer, entry, uses);
        if (!checked) return checked;
    }
    return {};
}

}  // namespace qv::shader_check::contract
