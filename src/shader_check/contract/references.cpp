/*
 * Resolves dotted names from a contract entry to types in a shader module. A name is anchored at a
 * symbol the shader is expected to read or write, and the rest of it is walked step by step
 * through the module's type list. Validation first makes sure that every size symbol and invariant
 * operand resolves, then passes the same symbol set on for the operand type tests. That order
 * matters, because those tests expect names that resolve.
 */
#include "shader_check/contract/references.hpp"

#include <type_traits>

#include "shader_check/contract/name_resolution.hpp"

namespace qv::shader_check::contract {

namespace {

// Matches WGSL, where textureDimensions and arrayLength yield u32 values.
constexpr shader_check::wgsl::Scalar kReferenceSizeScalar = shader_check::wgsl::kU32;

// Position and colour letters name the same lanes, so a two-lane vector accepts "y" and "g" but
// not "z" or "b".
bool is_lane_letter_of(char letter, std::uint8_t lanes) {
    switch (letter) {
        case 'x': case 'r': return lanes >= 1;
        case 'y': case 'g': return lanes >= 2;
        case 'z': case 'b': return lanes >= 3;
        case 'w': case 'a': return lanes >= 4;
        default: return false;
    }
}

// The size property an image has under this name, if any.
bool image_has_size(const shader_check::wgsl::ImageInfo& image, std::string_view component) {
    if (component == "width") return true;
    // Cube images have a height too; only one-dimensional ones lack it.
    if (component == "height") return image.dimension != shader_check::wgsl::ImageDimension::D1;
    if (component == "depth") return image.dimension == shader_check::wgsl::ImageDimension::D3;
    if (component == "layers") return image.arrayed;
    return false;
}

// The walk below an anchor's type through the rest of a name: "[]" steps
// into elements, ".name" into members, and a final ".width", ".length" or
// lane letter names a scalar. Each step consumes text, so it ends.
std::optional<ReferenceType> walk_reference(const shader_check::wgsl::Module& module, shader_check::wgsl::TypeHandle start,
                                            std::string_view rest) {
    // For a symbol "buf" and the rest ".items[].pos.x", the walk goes from the structure to the
    // array, to its element, to the vector "pos", and ends with that vector's scalar.
    shader_check::wgsl::TypeHandle current = start;
    while (!rest.empty()) {
        // Handles taken from members and array bases are indices into this list, so each is
        // checked before it is used.
        if (current >= module.types.size()) return std::nullopt;
        const shader_check::wgsl::Type& type = module.types[current];
        if (rest.starts_with("[]")) {
            // Fixed and runtime-sized arrays both allow an element step, as do binding arrays; the
            // name carries no index because every element has the same type.
            if (type.kind != shader_check::wgsl::TypeKind::Array && type.kind != shader_check::wgsl::TypeKind::BindingArray) return std::nullopt;
            current = type.base;
            rest.remove_prefix(2);
            continue;
        }
        if (rest.front() != '.') return std::nullopt;
        rest.remove_prefix(1);
        // The component stops at the next step and leaves its separator in place: after the dot is
        // removed, "pos[].x" gives "pos" and leaves "[].x" for the next round.
        const std::size_t end = rest.find_first_of(".[");
        const std::string_view component = rest.substr(0, end);
        const bool last = end == std::string_view::npos;
        rest = last ? std::string_view{} : rest.substr(end);
        switch (type.kind) {
            case shader_check::wgsl::TypeKind::Struct: {
                const shader_check::wgsl::StructMember* member = nullptr;
                for (const shader_check::wgsl::StructMember& m : type.members)
                    if (m.name == component) {
                        member = &m;
                        break;
                    }
                if (!member) return std::nullopt;
                current = member->type;
                break;
            }
            case shader_check::wgsl::TypeKind::Image:
                // A size is a scalar with nothing below it, so it must end the name: "tex.width.x"
                // does not resolve.
                if (!last || !image_has_size(type.image, component)) return std::nullopt;
                return ReferenceType{ReferenceType::Scalar{kReferenceSizeScalar}};
            case shader_check::wgsl::TypeKind::Array:
                // Only an array without a fixed count has a length to refer to; ".length" on a
                // fixed-size array does not resolve.
                if (type.count || !last || component != "length") return std::nullopt;
                return ReferenceType{ReferenceType::Scalar{kReferenceSizeScalar}};
            case shader_check::wgsl::TypeKind::Vector:
                // Exactly one letter is accepted, so a swizzle such as ".xy" is not a reference.
                if (!last || component.size() != 1 || !is_lane_letter_of(component.front(), type.lanes))
                    return std::nullopt;
                return ReferenceType{ReferenceType::Scalar{type.scalar}};
            default:
                return std::nullopt;
        }
    }
    // The text ran out on a step that has a type handle, so the result keeps the handle instead of
    // reducing it to a scalar.
    return ReferenceType{ReferenceType::Type{current}};
}

}  // namespace

NameSet known_symbols(const ExpectedInputs& inputs, const NameSet& outputs) {
    NameSet known = outputs;
    // The kind is dropped, since only names can anchor. A name that is both an input and an output
    // appears once.
    for (const auto& [name, kind] : inputs) known.insert(name);
    return known;
}

std::optional<ReferenceType> resolve_reference_type(const shader_check::wgsl::Module& module, const shader_check::wgsl::Function& function,
                                                    const NameSet& known, std::string_view name) {
    const auto typed = [&](std::string_view symbol) { return known_symbol_type(module, function, symbol); };
    // The whole name is tried first because symbols may contain dots themselves: "in.color" is one
    // symbol, not a member "color" looked up in "in".
    if (known.contains(std::string(name))) {
        const std::optional<shader_check::wgsl::TypeHandle> type = typed(name);
        if (!type) return std::nullopt;
        return ReferenceType{ReferenceType::Type{*type}};
    }
    // The longest known prefix that ends where a member or element step
    // begins: the prefixes are tried from the longest down, one set lookup
    // each, rather than scanning the set.
    for (std::size_t cut = name.size(); cut-- > 0;) {
        if (name[cut] != '.' && name[cut] != '[') continue;
        const std::string_view anchor = name.substr(0, cut);
        // The set compares std::string keys without transparent lookup, so the view has to be
        // copied for each test.
        if (!known.contains(std::string(anchor))) continue;
        const std::optional<shader_check::wgsl::TypeHandle> type = typed(anchor);
        // A known anchor without a type ends the search. No shorter prefix is tried, so a name is
        // not silently bound to another symbol.
        if (!type) return std::nullopt;
        // The rest begins with its "." or "[", which walk_reference needs to tell the two kinds of
        // step apart.
        return walk_reference(module, *type, name.substr(cut));
    }
    return std::nullopt;
}

std::vector<std::string_view> invariant_references(const InvariantContract& invariant) {
    using I = InvariantContract;
    // The views point into the strings of the invariant, which must outlive the returned list. The
    // order decides which unknown operand is reported first.
    return std::visit(
        [](const auto& form) -> std::vector<std::string_view> {
            using Form = std::decay_t<decltype(form)>;
            if constexpr (std::is_same_v<Form, I::Ge> || std::is_same_v<Form, I::AbsGe> ||
                          std::is_same_v<Form, I::NormGe>) {
                return {form.name};
            } else if constexpr (std::is_same_v<Form, I::DistanceGe> || std::is_same_v<Form, I::SumAbsGe> ||
                                 std::is_same_v<Form, I::DifferenceGe> || std::is_same_v<Form, I::SameDimensions>) {
                return {form.a, form.b};
            } else if constexpr (std::is_same_v<Form, I::LengthProduct> ||
                                 std::is_same_v<Form, I::LengthProductU32Cast>) {
                return {form.buffer, form.a, form.b};
            } else if constexpr (std::is_same_v<Form, I::LengthProductMax1>) {
                // This form has a variable number of factors, so the list is built at run time,
                // with the buffer in front.
                std::vector<std::string_view> names{form.buffer};
                names.insert(names.end(), form.factors.begin(), form.factors.end());
                return names;
            } else if constexpr (std::is_same_v<Form, I::AdditiveTextureBudget>) {
                return {form.output, form.textures[0], form.textures[1], form.textures[2], form.textures[3]};
            } else if constexpr (std::is_same_v<Form, I::DimensionsCover>) {
                return {form.texture, form.width, form.height};
            } else if constexpr (std::is_same_v<Form, I::CountWithin>) {
                return {form.count, form.buffer};
            } else {
                // A form added to the variant without a branch here stops the build instead of
                // losing its operands unnoticed.
                static_assert(std::is_same_v<Form, I::IndicesWithin>);
                return {form.indices, form.vertices};
            }
        },
        invariant.form);
}

ContractResult<void> validate_contract_references(const shader_check::wgsl::Module& module, const shader_check::wgsl::Function& function,
                                                  const ExpectedInputs& inputs, const NameSet& outputs,
                                                  const EntryContract& entry) {
    const NameSet known = known_symbols(inputs, outputs);
    // Only the existence of a type is asked here; whether it suits the invariant is tested in the
    // last step.
    const auto resolves = [&](std::string_view name) {
        return resolve_reference_type(module, function, known, name).has_value();
    };
    for (const InputContract& input : entry.inputs) {
        if (const auto* texture = std::get_if<InputContract::Texture>(&input.form)) {
            for (const DimensionContract& dimension : texture->dimensions) {
                // Only symbolic sizes carry a name to resolve; the other forms are passed over.
                const auto* symbolic = std::get_if<DimensionContract::Symbolic>(&dimension.form);
                if (symbolic && !resolves(symbolic->name))
                    return contract_failure("unknown texture dimension symbol " + symbolic->name);
            }
        } else if (const auto* buffer = std::get_if<InputContract::Buffer>(&input.form)) {
            const auto* symbolic = std::get_if<BufferLength::Symbolic>(&buffer->length.form);
            if (symbolic && !resolves(symbolic->name))
                return contract_failure("unknown buffer length symbol " + symbolic->name);
        }
    }
    for (const InvariantContract& invariant : entry.invariants)
        for (std::string_view name : invariant_references(invariant))
            if (!resolves(name)) return contract_failure("unknown invariant reference " + std::string(name));
    // Reached only once every operand has resolved, so an unknown name is reported as such and not
    // as a failed type test.
    return validate_invariant_directions(module, function, known, entry);
}

}  // namespace qv::shader_check::contract
