// The type arena of the typed shader IR. Types are deduplicated: asking for
// the same type twice gives the same handle, so later stages compare types
// by handle, and a type stays in place while the arena grows. Every type
// knows its size and alignment by WGSL's memory layout rules, and a
// structure its members' offsets.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/core/result.hpp"

namespace qv::shader_check::wgsl {

using TypeHandle = std::uint32_t;
inline constexpr TypeHandle kNoType = 0xFFFFFFFFu;

enum class ScalarKind : std::uint8_t { Sint, Uint, Float, Bool, AbstractInt, AbstractFloat };

struct Scalar {
    ScalarKind kind = ScalarKind::Float;
    std::uint8_t width = 4;  // bytes; the abstract kinds are 8 wide
    friend bool operator==(const Scalar&, const Scalar&) = default;
};

inline constexpr Scalar kF32{ScalarKind::Float, 4};
inline constexpr Scalar kF16{ScalarKind::Float, 2};
inline constexpr Scalar kI32{ScalarKind::Sint, 4};
inline constexpr Scalar kU32{ScalarKind::Uint, 4};
inline constexpr Scalar kBool{ScalarKind::Bool, 1};
inline constexpr Scalar kAbstractInt{ScalarKind::AbstractInt, 8};
inline constexpr Scalar kAbstractFloat{ScalarKind::AbstractFloat, 8};

enum class AddressSpace : std::uint8_t { Function, Private, Workgroup, Uniform, Storage, Handle, PushConstant };

// Storage access as load/store flags (read = load, write = store).
struct StorageAccess {
    bool load = true;
    bool store = false;
    friend bool operator==(const StorageAccess&, const StorageAccess&) = default;
};

enum class ImageDimension : std::uint8_t { D1, D2, D3, Cube };
enum class ImageClass : std::uint8_t { Sampled, Depth, Storage };

struct ImageInfo {
    ImageDimension dimension = ImageDimension::D2;
    bool arrayed = false;
    ImageClass image_class = ImageClass::Sampled;
    ScalarKind sampled_kind = ScalarKind::Float;  // Sampled
    bool multisampled = false;                     // Sampled and Depth
    std::string format;                            // Storage: the texel format's WGSL name
    StorageAccess access;                          // Storage
    friend bool operator==(const ImageInfo&, const ImageInfo&) = default;
};

enum class TypeKind : std::uint8_t {
    Scalar,
    Vector,
    Matrix,
    Atomic,
    Pointer,       // base: the pointee type
    ValuePointer,  // a pointer to a scalar or vector given inline (scalar, lanes)
    Array,
    Struct,
    Image,
    Sampler,
    BindingArray,
    AccelerationStructure,
    RayQuery,
};

// Where a member or argument is bound in a pipeline interface.
struct Binding {
    enum class Kind : std::uint8_t { BuiltIn, Location } kind = Kind::Location;
    std::string builtin;        // upper camel case: "Position", "GlobalInvocationId"
    std::uint32_t location = 0;
    std::string interpolation;  // as written: "flat", "perspective, centroid"
    std::optional<std::uint32_t> blend_source;  // @blend_src(N) of a dual-source fragment output
    friend bool operator==(const Binding&, const Binding&) = default;
};

struct StructMember {
    std::string name;
    TypeHandle type = kNoType;
    std::optional<Binding> binding;
    std::uint32_t offset = 0;
    friend bool operator==(const StructMember&, const StructMember&) = default;
};

struct Type {
    TypeKind kind = TypeKind::Scalar;
    std::string name;               // Struct: its name
    Scalar scalar;                  // Scalar, Vector, Matrix, Atomic, ValuePointer
    std::uint8_t lanes = 0;         // Vector and ValuePointer: 2..4 (0: a scalar pointer); Matrix: rows
    std::uint8_t columns = 0;       // Matrix
    TypeHandle base = kNoType;      // Pointer, Array, BindingArray: the element or pointee
    AddressSpace space = AddressSpace::Function;  // Pointer, ValuePointer
    StorageAccess access;           // Pointer, ValuePointer
    std::optional<std::uint32_t> count;  // Array, BindingArray: constant size; absent = runtime
    std::uint32_t stride = 0;       // Array
    std::vector<StructMember> members;  // Struct
    ImageInfo image;                // Image
    bool comparison = false;        // Sampler
    // Layout; a runtime-sized array has size 0 (one element's worth is the
    // stride); types without a memory layout have size 0 and alignment 1.
    std::uint32_t size = 0;
    std::uint32_t align = 1;
    friend bool operator==(const Type&, const Type&) = default;
};

// What a structure member declares before its layout is known.
struct MemberDecl {
    std::string name;
    TypeHandle type = kNoType;
    std::optional<Binding> binding;
    std::optional<std::uint32_t> align;  // @align(n)
    std::optional<std::uint32_t> size;   // @size(n)
};

// Largest size a single type may have: every offset fits 32 bits with room.
inline constexpr std::uint64_t kMaxTypeSize = 0x7FFFFFFFu;
// Largest number of distinct types one module may hold.
inline constexpr std::size_t kMaxTypes = 1u << 20;

class TypeArena {
public:
    const Type& operator[](TypeHandle handle) const { return types_.at(handle); }
    std::size_t size() const noexcept { return types_.size(); }

    Result<TypeHandle, std::string> scalar(Scalar scalar);
    // lanes 2..4.
    Result<TypeHandle, std::string> vector(Scalar scalar, std::uint8_t lanes);
    // columns and rows 2..4, float scalars only.
    Result<TypeHandle, std::string> matrix(Scalar scalar, std::uint8_t columns, std::uint8_t rows);
    Result<TypeHandle, std::string> atomic(Scalar scalar);
    Result<TypeHandle, std::string> pointer(TypeHandle base, AddressSpace space, StorageAccess access);
    // lanes 0 for a pointer to a scalar.
    Result<TypeHandle, std::string> value_pointer(Scalar scalar, std::uint8_t lanes, AddressSpace space,
                                                  StorageAccess access);
    // count absent: a runtime-sized array.
    Result<TypeHandle, std::string> array(TypeHandle element, std::optional<std::uint32_t> count);
    Result<TypeHandle, std::string> structure(std::string name, const std::vector<MemberDecl>& members);
    Result<TypeHandle, std::string> image(ImageInfo info);
    Result<TypeHandle, std::string> sampler(bool comparison);
    Result<TypeHandle, std::string> binding_array(TypeHandle base, std::optional<std::uint32_t> count);
    Result<TypeHandle, std::string> acceleration_structure();
    Result<TypeHandle, std::string> ray_query();

    // WGSL's spelling of the type: "vec3<f32>", "array<f32, 4>",
    // "ptr<storage, u32, read_write>", a structure's name.
    std::string render(TypeHandle handle) const;

private:
    Result<TypeHandle, std::string> insert(Type type);
    std::string key_of(const Type& type) const;

    // A deque: a type stays in place as the arena grows, so a reference to
    // one survives asking the arena for another.
    std::deque<Type> types_;
    std::map<std::string, TypeHandle> index_;
    // The scalar types already handed out: asked for at every literal and
    // operator, so found without building a key.
    std::vector<std::pair<Scalar, TypeHandle>> scalars_;
};

// Why a type cannot live in the uniform address space, whose layout asks
// more than the general rules: arrays with a stride that is a multiple of
// 16, structure members that are arrays or structures at offsets that are
// multiples of 16, and the member after a structure at least its size
// rounded up to 16 further on. None when the type fits.
std::optional<std::string> uniform_layout_fault(const TypeArena& arena, TypeHandle handle);

std::string render_scalar(Scalar scalar);
std::string_view address_space_name(AddressSpace space) noexcept;

}  // namespace qv::shader_check::wgsl
