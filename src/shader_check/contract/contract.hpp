// The records of a shader proof contract: what one shader module promises
// about the inputs of its entry points (value ranges, resource shapes),
// which ranges its outputs must stay in, the invariants that relate inputs to
// one another and the guard snippets that must be present. The contract text
// is read into these records by the contract parser; the verifier seeds its
// abstract values from them and checks its results against them. Plain
// values, no behaviour beyond lookups.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qv::shader_check::contract {

// A named closed range of single-precision floats: both bounds finite and
// ordered. allow_nan is set only by an output declared with ":nan".
struct RangeContract {
    std::string name;
    float min = 0.0f;
    float max = 0.0f;
    bool allow_nan = false;
    friend bool operator==(const RangeContract&, const RangeContract&) = default;
};

// The alternatives of the variants below carry no default member
// initialisers: a nested class's initialisers are not usable inside its
// enclosing class, which would make the records not default-constructible
// (a default record holds the first alternative, zeroed).

// One dimension of a texture input: an explicit minimum texel count (at
// least 1) or a dotted symbol such as "tex.width" that names it.
struct DimensionContract {
    struct Minimum {
        std::uint32_t texels;
        friend bool operator==(const Minimum&, const Minimum&) = default;
    };
    struct Symbolic {
        std::string name;
        friend bool operator==(const Symbolic&, const Symbolic&) = default;
    };
    std::variant<Minimum, Symbolic> form;
    friend bool operator==(const DimensionContract&, const DimensionContract&) = default;
};

// The element count of a buffer input: a fixed count (at least 1), a symbol
// that names it, or the runtime-sized "dynamic".
struct BufferLength {
    struct Fixed {
        std::uint32_t count;
        friend bool operator==(const Fixed&, const Fixed&) = default;
    };
    struct Symbolic {
        std::string name;
        friend bool operator==(const Symbolic&, const Symbolic&) = default;
    };
    struct Dynamic {
        friend bool operator==(const Dynamic&, const Dynamic&) = default;
    };
    std::variant<Fixed, Symbolic, Dynamic> form;
    friend bool operator==(const BufferLength&, const BufferLength&) = default;
};

// One declared input. The alternatives' order is the input's stable tag
// (0 value, 1 uniform, 2 texture, 3 buffer, 4 buffer field, 5 sampler).
struct InputContract {
    struct Value {
        RangeContract range;
        friend bool operator==(const Value&, const Value&) = default;
    };
    struct Uniform {
        RangeContract range;
        friend bool operator==(const Uniform&, const Uniform&) = default;
    };
    struct Texture {
        RangeContract range;  // the texel range
        std::vector<DimensionContract> dimensions;  // one per dimension: the rank
        friend bool operator==(const Texture&, const Texture&) = default;
    };
    struct Buffer {
        BufferLength length;
        RangeContract range;  // the element range
        friend bool operator==(const Buffer&, const Buffer&) = default;
    };
    // A field inside the elements of a buffer's runtime-sized array; its
    // name holds "[]" after the array ("pages[].lod").
    struct BufferField {
        RangeContract range;
        friend bool operator==(const BufferField&, const BufferField&) = default;
    };
    struct Sampler {
        std::string name;
        friend bool operator==(const Sampler&, const Sampler&) = default;
    };
    enum class Tag : std::uint8_t { Value = 0, Uniform = 1, Texture = 2, Buffer = 3, BufferField = 4, Sampler = 5 };

    std::variant<Value, Uniform, Texture, Buffer, BufferField, Sampler> form;

    Tag tag() const { return static_cast<Tag>(form.index()); }
    // The range's name, or the sampler's.
    const std::string& name() const;
    // The declared range; nothing for a sampler.
    const RangeContract* range() const;
    friend bool operator==(const InputContract&, const InputContract&) = default;
};

// An invariant that relates inputs to one another. The alternatives' order
// is the kind number; the keyword of each is the first part of its text.
struct InvariantContract {
    struct Ge {  // "ge": name >= bound
        std::string name;
        float bound;
        friend bool operator==(const Ge&, const Ge&) = default;
    };
    struct AbsGe {  // "abs_ge": |name| >= bound
        std::string name;
        float bound;
        friend bool operator==(const AbsGe&, const AbsGe&) = default;
    };
    struct NormGe {  // "norm_ge": length(name) >= bound
        std::string name;
        float bound;
        friend bool operator==(const NormGe&, const NormGe&) = default;
    };
    struct DistanceGe {  // "distance_ge": distance(a, b) >= bound
        std::string a;
        std::string b;
        float bound;
        friend bool operator==(const DistanceGe&, const DistanceGe&) = default;
    };
    struct SumAbsGe {  // "sum_abs_ge": |a| + |b| >= bound
        std::string a;
        std::string b;
        float bound;
        friend bool operator==(const SumAbsGe&, const SumAbsGe&) = default;
    };
    struct DifferenceGe {  // "difference_ge": a - b >= bound
        std::string a;
        std::string b;
        float bound;
        friend bool operator==(const DifferenceGe&, const DifferenceGe&) = default;
    };
    struct LengthProduct {  // "length_product": length(buffer) >= a * b
        std::string buffer;
        std::string a;
        std::string b;
        friend bool operator==(const LengthProduct&, const LengthProduct&) = default;
    };
    struct LengthProductU32Cast {  // "length_product_u32_cast": as above, factors cast to u32
        std::string buffer;
        std::string a;
        std::string b;
        friend bool operator==(const LengthProductU32Cast&, const LengthProductU32Cast&) = default;
    };
    struct LengthProductMax1 {  // "length_product_max1": constant * product of max(factor, 1)
        std::string buffer;
        std::uint32_t constant;
        std::vector<std::string> factors;  // at least one
        friend bool operator==(const LengthProductMax1&, const LengthProductMax1&) = default;
    };
    struct AdditiveTextureBudget {  // "additive_texture_budget": output + sum of four <= budget
        std::string output;
        std::array<std::string, 4> textures;
        float budget;
        friend bool operator==(const AdditiveTextureBudget&, const AdditiveTextureBudget&) = default;
    };
    struct DimensionsCover {  // "dimensions_cover": the texture covers width x height
        std::string texture;
        std::string width;
        std::string height;
        friend bool operator==(const DimensionsCover&, const DimensionsCover&) = default;
    };
    struct SameDimensions {  // "same_dimensions": two textures of equal size
        std::string a;
        std::string b;
        friend bool operator==(const SameDimensions&, const SameDimensions&) = default;
    };
    struct CountWithin {  // "count_within": count <= length(buffer)
        std::string count;
        std::string buffer;
        friend bool operator==(const CountWithin&, const CountWithin&) = default;
    };
    struct IndicesWithin {  // "indices_within": every index < length(vertices)
        std::string indices;
        std::string vertices;
        friend bool operator==(const IndicesWithin&, const IndicesWithin&) = default;
    };
    enum class Kind : std::uint8_t {
        Ge, AbsGe, NormGe, DistanceGe, SumAbsGe, DifferenceGe, LengthProduct, LengthProductU32Cast,
        LengthProductMax1, AdditiveTextureBudget, DimensionsCover, SameDimensions, CountWithin, IndicesWithin,
    };
    static constexpr std::size_t kKindCount = 14;

    std::variant<Ge, AbsGe, NormGe, DistanceGe, SumAbsGe, DifferenceGe, LengthProduct, LengthProductU32Cast,
                 LengthProductMax1, AdditiveTextureBudget, DimensionsCover, SameDimensions, CountWithin,
                 IndicesWithin>
        form;

    Kind kind() const { return static_cast<Kind>(form.index()); }
    friend bool operator==(const InvariantContract&, const InvariantContract&) = default;
};

// The keyword of an invariant kind in the contract text ("length_product").
std::string_view invariant_keyword(InvariantContract::Kind kind);

// The kind of input a contract name is expected to stand for, as the shader
// says it.
enum class ExpectedKind : std::uint8_t { Value, Uniform, Texture, Buffer, Sampler };

// "Value", "Uniform", "Texture", "Buffer" or "Sampler".
std::string_view expected_kind_name(ExpectedKind kind);

// The contract of one entry point or helper function.
struct EntryContract {
    std::string name;
    std::string proof_status;  // "proven" or "must_reject"
    std::vector<InputContract> inputs;   // at least one, names unique
    std::vector<RangeContract> outputs;  // at least one, names unique
    std::vector<InvariantContract> invariants;
    std::vector<std::string> requires_guards;  // nonempty, unique snippets

    // The first input of this name; a buffer field is also found by its
    // name with every "[]" removed ("pages.lod" finds "pages[].lod").
    const InputContract* input(std::string_view name) const;
    friend bool operator==(const EntryContract&, const EntryContract&) = default;
};

// The contract of one shader module.
struct Contract {
    std::string path;    // the shader source, "src/..." or a test fixture
    std::string owner;   // nonempty owner tag
    std::string expiry;  // "YYYY-MM-DD", valid through its whole UTC day
    // The expiry lies before the day the contract was read on: a finding of
    // the verdict, not a reason to refuse the contract.
    bool expired = false;
    std::vector<EntryContract> entries;  // at least one, names unique
    friend bool operator==(const Contract&, const Contract&) = default;
};

// One row of the ledger of unproven shaders while it is read; the row's
// reason is kept beside it, in a list of the same order.
struct ModuleBuilder {
    std::optional<std::string> path;
    std::optional<std::string> owner;
    std::optional<std::string> expiry;
};

// One checked row of the ledger of unproven shaders.
struct LedgerRow {
    std::string path;
    std::string reason;
    std::string owner;
    std::string expiry;
    bool expired = false;  // as for a contract: a finding, kept
    friend bool operator==(const LedgerRow&, const LedgerRow&) = default;
};

}  // namespace qv::shader_check::contract
