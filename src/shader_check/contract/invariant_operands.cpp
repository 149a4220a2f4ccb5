// The operand tests of the invariant kinds: each kind relates values of
// particular shapes (signed scalars, float vectors, unsigned counts, float
// textures, buffers of integer indices), and an invariant over operands of
// another shape would seed the verifier with a fact it cannot use soundly.
#include <algorithm>
#include <array>
#include <initializer_list>
#include <type_traits>

#include "shader_check/contract/references.hpp"

namespace qv::shader_check::contract {

namespace {

// Lanes, kind and width of a numeric reference; nothing for booleans,
// abstract kinds and every non-scalar, non-vector type.
struct NumericShape {
    // A scalar counts as one lane. Two shapes are equal only if lanes and scalar both match, so an
    // i32 never equals a u32, nor a vec2 a vec3 of the same kind.
    std::uint8_t lanes = 0;
    shader_check::wgsl::Scalar scalar;
    friend bool operator==(const NumericShape&, const NumericShape&) = default;
};

bool is_numeric_kind(shader_check::wgsl::ScalarKind kind) {
    return kind == shader_check::wgsl::ScalarKind::Sint || kind == shader_check::wgsl::ScalarKind::Uint || kind == shader_check::wgsl::ScalarKind::Float;
}

// Floats count as signed, because they can hold negative values; Uint and all remaining kinds do
// not.
bool is_signed_kind(shader_check::wgsl::ScalarKind kind) { return kind == shader_check::wgsl::ScalarKind::Sint || kind == shader_check::wgsl::ScalarKind::Float; }

// Answers questions about operand names for one entry point. It keeps references only, so the
// module, function, name set and entry must all outlive it.
class OperandTypes {
public:
    OperandTypes(const shader_check::wgsl::Module& module, const shader_check::wgsl::Function& function, const NameSet& known,
                 const EntryContract& entry)
        : module_(module), function_(function), known_(known), entry_(entry) {}

    // An unresolved name, a type handle outside the arena and a type that is not numeric all give
    // the same empty result, so callers report one message for all three.
    std::optional<NumericShape> shape(std::string_view name) const {
        const std::optional<ReferenceType> ref = resolve_reference_type(module_, function_, known_, name);
        if (!ref) return std::nullopt;
        NumericShape shape;
        if (const auto* scalar = std::get_if<ReferenceType::Scalar>(&ref->form)) {
            shape = {1, scalar->scalar};
        } else {
            // A reference that is not a direct scalar must carry a type handle; for another form
            // type_of returns null and the name has no shape.
            const shader_check::wgsl::Type* type = type_of(*ref);
            if (!type) return std::nullopt;
            if (type->kind == shader_check::wgsl::TypeKind::Scalar) shape = {1, type->scalar};
            else if (type->kind == shader_check::wgsl::TypeKind::Vector) shape = {type->lanes, type->scalar};
            else return std::nullopt;
        }
        // Tested after both branches, so the filter covers direct scalars and vector elements
        // alike: a vector of booleans is turned away here although it has lanes.
        if (!is_numeric_kind(shape.scalar.kind)) return std::nullopt;
        return shape;
    }

    bool is_unsigned_scalar(std::string_view name) const {
        const auto s = shape(name);
        return s && s->lanes == 1 && s->scalar.kind == shader_check::wgsl::ScalarKind::Uint;
    }

    // The type a name resolves to when it is a type handle of this kind.
    const shader_check::wgsl::Type* resolved_type(std::string_view name, shader_check::wgsl::TypeKind kind) const {
        // Works on type handles only. A name that resolves to the direct scalar form gives null
        // here, even when a Scalar is asked for; shape() is the method that accepts both forms.
        const std::optional<ReferenceType> ref = resolve_reference_type(module_, function_, known_, name);
        if (!ref) return nullptr;
        const shader_check::wgsl::Type* type = type_of(*ref);
        return type && type->kind == kind ? type : nullptr;
    }

    // The first declared input of exactly this name.
    const InputContract* input(std::string_view name) const {
        for (const InputContract& input : entry_.inputs)
            if (input.name() == name) return &input;
        return nullptr;
    }

    // Goes by the inputs the entry declares, not by the module's types: a global that is a buffer
    // in the shader but is not declared as a buffer input does not count.
    bool is_buffer_input(std::string_view name) const {
        const InputContract* found = input(name);
        return found && found->tag() == InputContract::Tag::Buffer;
    }

    const shader_check::wgsl::Module& module() const { return module_; }
    const EntryContract& entry() const { return entry_; }

private:
    // The handle is compared with the arena's size before it is used, so a handle out of range
    // reads as "no type" instead of reaching past the end of the vector.
    const shader_check::wgsl::Type* type_of(const ReferenceType& ref) const {
        const auto* type = std::get_if<ReferenceType::Type>(&ref.form);
        return type && type->handle < module_.types.size() ? &module_.types[type->handle] : nullptr;
    }

    const shader_check::wgsl::Module& module_;
    const shader_check::wgsl::Function& function_;
    const NameSet& known_;
    const EntryContract& entry_;
};

std::string operand_text(std::string_view name) { return std::string(name); }

// The buffer is tested first, then the factors from left to right, and the first failure ends the
// check. The flag picks the factor type: float scalars for the u32-cast product, unsigned scalars
// for the plain one. The two never mix, so a u32 factor fails in the cast form.
ContractResult<void> check_length_factors(const OperandTypes& types, const std::string& buffer,
                                          std::initializer_list<std::string_view> factors, bool float_factors) {
    if (!types.is_buffer_input(buffer)) return contract_failure("length invariant target " + buffer + " is not a buffer");
    for (std::string_view factor : factors) {
        if (float_factors) {
            const auto s = types.shape(factor);
            if (!s || s->lanes != 1 || s->scalar.kind != shader_check::wgsl::ScalarKind::Float)
                return contract_failure("u32-cast length factor " + operand_text(factor) + " is not a float scalar");
        } else if (!types.is_unsigned_scalar(factor)) {
            return contract_failure("length factor " + operand_text(factor) + " is not an unsigned scalar");
        }
    }
    return {};
}

// The index buffer's storage ends in an array of integers: the last member
// of the last member … of its type.
ContractResult<void> check_index_storage(const shader_check::wgsl::Module& module, const std::string& indices) {
    // Shared by every way the walk can go wrong: an unknown global, a handle out of range, an
    // empty struct, or a final type that is no array. All of them read the same to the contract's
    // author.
    const auto not_array = [&] { return contract_failure("indices_within source " + indices + " is not an array"); };
    const shader_check::wgsl::GlobalVariable* global = nullptr;
    for (const shader_check::wgsl::GlobalVariable& g : module.globals)
        if (g.name == indices) {
            global = &g;
            break;
        }
    if (!global) return not_array();
    // For a global of type struct { count: u32, items: array<u32> } the first step moves to the
    // type of items, and the second finds something other than a struct and stops. A global that
    // is itself an array stops at the first step.
    shader_check::wgsl::TypeHandle current = global->type;
    // Bounded by the arena's size, so a malformed type chain cannot loop.
    for (std::size_t steps = 0; steps <= module.types.size(); ++steps) {
        if (current >= module.types.size()) return not_array();
        const shader_check::wgsl::Type& type = module.types[current];
        if (type.kind != shader_check::wgsl::TypeKind::Struct) break;
        // Tested before back(), which is undefined on an empty vector.
        if (type.members.empty()) return not_array();
        current = type.members.back().type;
    }
    // The loop can also end by running out of steps, and then the last handle taken has not been
    // compared with the arena yet. A chain that loops through structs ends here with a struct and
    // fails the array test below.
    if (current >= module.types.size()) return not_array();
    const shader_check::wgsl::Type& storage = module.types[current];
    if (storage.kind != shader_check::wgsl::TypeKind::Array && storage.kind != shader_check::wgsl::TypeKind::BindingArray) return not_array();
    // The elements must be integer scalars themselves: an array of vec3<u32> or of structs fails,
    // even if everything inside is an integer. The element handle is tested against the arena
    // before it is used as an index.
    const bool integer_elements =
        storage.base < module.types.size() && module.types[storage.base].kind == shader_check::wgsl::TypeKind::Scalar &&
        (module.types[storage.base].scalar.kind == shader_check::wgsl::ScalarKind::Sint ||
         module.types[storage.base].scalar.kind == shader_check::wgsl::ScalarKind::Uint);
    if (!integer_elements) return contract_failure("indices_within source " + indices + " does not contain integer indices");
    return {};
}

// The largest finite binary16 value: what an rgba16float texel can hold.
constexpr float kHalfFloatMax = 65504.0f;

// The steps build on each other: once all five operands are known to be images, the later steps
// read through the pointers without testing for null. The type tests come before the budget, so a
// wrong texture is reported ahead of a wrong number.
ContractResult<void> check_texture_budget(const OperandTypes& types,
                                          const InvariantContract::AdditiveTextureBudget& budget) {
    const shader_check::wgsl::Type* output = types.resolved_type(budget.output, shader_check::wgsl::TypeKind::Image);
    std::array<const shader_check::wgsl::Type*, 4> sources{};
    for (std::size_t i = 0; i < sources.size(); ++i)
        sources[i] = types.resolved_type(budget.textures[i], shader_check::wgsl::TypeKind::Image);
    if (!output || std::any_of(sources.begin(), sources.end(), [](const shader_check::wgsl::Type* t) { return !t; }))
        return contract_failure("additive_texture_budget operands must all be textures");
    // Each source is compared with the output alone; if all four match it, they also match one
    // another.
    for (const shader_check::wgsl::Type* source : sources)
        if (source->image.dimension != output->image.dimension || source->image.arrayed != output->image.arrayed)
            return contract_failure("additive_texture_budget textures have incompatible dimensions");
    // The format is fixed because the budget is later held against kHalfFloatMax, a limit that
    // only fits 16-bit float texels.
    if (output->image.image_class != shader_check::wgsl::ImageClass::Storage || output->image.format != "rgba16float")
        return contract_failure("additive texture budget output is not rgba16float storage");
    for (std::size_t i = 0; i < sources.size(); ++i)
        if (sources[i]->image.image_class != shader_check::wgsl::ImageClass::Sampled ||
            sources[i]->image.sampled_kind != shader_check::wgsl::ScalarKind::Float)
            return contract_failure("additive texture budget source " + budget.textures[i] + " is not float-sampled");
    const RangeContract* range = nullptr;
    // The first output range with the texture's name is the one that counts. Without a range there
    // is no declared maximum to hold the budget against, so its absence is an error.
    for (const RangeContract& output_range : types.entry().outputs)
        if (output_range.name == budget.output) {
            range = &output_range;
            break;
        }
    if (!range) return contract_failure("additive texture budget output has no output range");
    // Written so that a NaN budget fails every comparison.
    const float b = budget.budget;
    // The budget must lie between 0 and the smaller of the declared maximum and 65504. With a
    // maximum of 100, a budget of 100 passes while 100.5 and -1 fail; with a maximum of 80000, a
    // budget of 70000 still fails on the second limit.
    if (!(b <= range->max && 0.0f <= b && b <= kHalfFloatMax))
        return contract_failure("additive texture budget exceeds the rgba16float output range");
    return {};
}

// Picks the test by the invariant's form at compile time. A branch either returns a failure,
// returns the result of a helper, or falls through to the empty success at the end of the lambda.
ContractResult<void> check_invariant(const OperandTypes& types, const InvariantContract& invariant) {
    using I = InvariantContract;
    return std::visit(
        [&types](const auto& form) -> ContractResult<void> {
            using Form = std::decay_t<decltype(form)>;
            // Unsigned scalars are accepted here, unlike for abs_ge below: a lower bound tells
            // something about them too.
            if constexpr (std::is_same_v<Form, I::Ge>) {
                const auto s = types.shape(form.name);
                if (!s || s->lanes != 1) return contract_failure("ge operand " + form.name + " is not a numeric scalar");
            } else if constexpr (std::is_same_v<Form, I::AbsGe>) {
                const auto s = types.shape(form.name);
                if (!s || s->lanes != 1 || !is_signed_kind(s->scalar.kind))
                    return contract_failure("abs_ge operand " + form.name + " is not a signed numeric scalar");
            } else if constexpr (std::is_same_v<Form, I::NormGe>) {
                // Asking for a Vector handle refuses a plain float, and the lane count is left
                // open.
                const shader_check::wgsl::Type* vector = types.resolved_type(form.name, shader_check::wgsl::TypeKind::Vector);
                if (!vector || vector->scalar.kind != shader_check::wgsl::ScalarKind::Float)
                    return contract_failure("norm_ge operand " + form.name + " is not a floating-point vector");
            } else if constexpr (std::is_same_v<Form, I::DistanceGe>) {
                const auto a = types.shape(form.a);
                const auto b = types.shape(form.b);
                // Since the two shapes are equal, testing the kind and lanes of the first covers
                // the second. Two vec3<f32> pass; a vec2<f32> with a vec3<f32> fails on equality,
                // and two f32 scalars fail on the lane count.
                if (!a || !b || !(*a == *b) || a->scalar.kind != shader_check::wgsl::ScalarKind::Float || a->lanes < 2)
                    return contract_failure("distance_ge operands " + form.a + " and " + form.b +
                                            " are not compatible float vectors");
            } else if constexpr (std::is_same_v<Form, I::SumAbsGe> || std::is_same_v<Form, I::DifferenceGe>) {
                // Both kinds accept scalars as well as vectors, as long as the shapes are equal:
                // two i32 or two vec3<f32> pass, while two u32 or an i32 with an f32 fail.
                const auto a = types.shape(form.a);
                const auto b = types.shape(form.b);
                if (!a || !b || !(*a == *b) || !is_signed_kind(a->scalar.kind))
                    return contract_failure("relational operands " + form.a + " and " + form.b +
                                            " have incompatible dimensions or types");
            } else if constexpr (std::is_same_v<Form, I::LengthProduct>) {
                return check_length_factors(types, form.buffer, {form.a, form.b}, false);
            } else if constexpr (std::is_same_v<Form, I::LengthProductU32Cast>) {
                return check_length_factors(types, form.buffer, {form.a, form.b}, true);
            } else if constexpr (std::is_same_v<Form, I::LengthProductMax1>) {
                // The number of factors is known only at run time, which an initializer_list
                // cannot carry, so the tests of check_length_factors are written out again. Keep
                // the two in step.
                if (!types.is_buffer_input(form.buffer))
                    return contract_failure("length invariant target " + form.buffer + " is not a buffer");
                for (const std::string& factor : form.factors)
                    if (!types.is_unsigned_scalar(factor))
                        return contract_failure("length factor " + factor + " is not an unsigned scalar");
            } else if constexpr (std::is_same_v<Form, I::AdditiveTextureBudget>) {
                return check_texture_budget(types, form);
            } else if constexpr (std::is_same_v<Form, I::DimensionsCover>) {
                // Every image that is not one-dimensional passes, since a width and a height need
                // two axes.
                const shader_check::wgsl::Type* image = types.resolved_type(form.texture, shader_check::wgsl::TypeKind::Image);
                if (!image || image->image.dimension == shader_check::wgsl::ImageDimension::D1)
                    return contract_failure("dimensions_cover target " + form.texture + " has no height dimension");
                for (const std::string* size : {&form.width, &form.height})
                    if (!types.is_unsigned_scalar(*size))
                        return contract_failure("dimensions_cover value " + *size + " is not an unsigned scalar");
            } else if constexpr (std::is_same_v<Form, I::SameDimensions>) {
                const shader_check::wgsl::Type* a = types.resolved_type(form.a, shader_check::wgsl::TypeKind::Image);
                const shader_check::wgsl::Type* b = types.resolved_type(form.b, shader_check::wgsl::TypeKind::Image);
                // Only the dimension and whether the texture is arrayed must agree. Image class
                // and format are not compared, so a sampled texture may be paired with a storage
                // texture.
                if (!a || !b || a->image.dimension != b->image.dimension || a->image.arrayed != b->image.arrayed)
                    return contract_failure("same_dimensions operands " + form.a + " and " + form.b +
                                            " are not compatible textures");
            } else if constexpr (std::is_same_v<Form, I::CountWithin>) {
                if (!types.is_buffer_input(form.buffer))
                    return contract_failure("count_within target " + form.buffer + " is not a buffer");
                // A count may be a declared input or just a name that resolves in the shader. A
                // declared texture, buffer or sampler is caught by its tag, with a message of its
                // own; a name that is no input skips this block and is judged by its type alone.
                if (const InputContract* count = types.input(form.count)) {
                    const InputContract::Tag tag = count->tag();
                    if (tag == InputContract::Tag::Texture || tag == InputContract::Tag::Buffer ||
                        tag == InputContract::Tag::Sampler)
                        return contract_failure("count_within count " + form.count + " is not a numeric value");
                }
                if (!types.is_unsigned_scalar(form.count))
                    return contract_failure("count_within count " + form.count + " is not an unsigned integer scalar");
            } else {
                // The last branch takes whatever is left, so this assertion stops the build when a
                // new invariant kind is added without a branch of its own.
                static_assert(std::is_same_v<Form, I::IndicesWithin>);
                // Both names must be declared buffers, but only the storage of the index buffer is
                // examined; the element type of the vertex buffer is not tested.
                if (!types.is_buffer_input(form.indices))
                    return contract_failure("indices_within source " + form.indices + " is not a buffer");
                if (!types.is_buffer_input(form.vertices))
                    return contract_failure("indices_within target " + form.vertices + " is not a buffer");
                return check_index_storage(types.module(), form.indices);
            }
            return {};
        },
        invariant.form);
}

}  // namespace

// Tests the invariants in declared order and returns the first failure, so later ones go
// unreported until it is mended. An entry without invariants succeeds.
ContractResult<void> validate_invariant_directions(const shader_check::wgsl::Module& module, const shader_check::wgsl::Function& function,
                                                   const NameSet& known, const EntryContract& entry) {
    const OperandTypes types(module, function, known, entry);
    for (const InvariantContract& invariant : entry.invariants) {
        auto checked = check_invariant(types, invariant);
        if (!checked) return checked;
    }
    return {};
}

}  // namespace qv::shader_check::contract
