/*
 * Turns requests for types into handles of one arena and answers questions about the finished
 * types. A builder checks its input, fills in a Type with its size and alignment, and passes it to
 * insert, which looks it up by a text key and either returns the known handle or appends the type.
 * Composite types refer to their parts by handle, so parts have to be made first, in the same
 * arena. Bad input comes back as a message in the Result. The renderer and the uniform layout
 * check only read the arena, following those handles down from an outer type to its parts.
 */
#include "shader_check/wgsl/ir_types.hpp"

#include <algorithm>
#include <charconv>

namespace qv::shader_check::wgsl {
namespace {

// Integer division drops the remainder, so align may be any value but 0: round_up(16, 20) is 35 /
// 16 * 16 = 32, and a value already on a multiple stays put. Working in 64 bits keeps sums of
// 32-bit sizes from wrapping.
std::uint64_t round_up(std::uint64_t align, std::uint64_t value) {
    return (value + align - 1) / align * align;
}

// v & (v - 1) clears the lowest set bit, so 16 & 15 gives 0 but 12 & 11 gives 8. Zero has no set
// bit and must be ruled out separately.
bool is_power_of_two(std::uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

std::string access_text(StorageAccess access) {
    if (access.load && access.store) return "read_write";
    return access.store ? "write" : "read";
}

const char* dimension_suffix(ImageDimension dimension) {
    switch (dimension) {
        case ImageDimension::D1: return "1d";
        case ImageDimension::D2: return "2d";
        case ImageDimension::D3: return "3d";
        case ImageDimension::Cube: return "cube";
    }
    return "2d";
}

}  // namespace

// The width only matters for the numeric kinds, and a width without a spelling of its own falls
// back to the 32-bit name.
std::string render_scalar(Scalar scalar) {
    switch (scalar.kind) {
        case ScalarKind::Sint: return scalar.width == 8 ? "i64" : "i32";
        case ScalarKind::Uint: return scalar.width == 8 ? "u64" : "u32";
        case ScalarKind::Float: return scalar.width == 2 ? "f16" : scalar.width == 8 ? "f64" : "f32";
        case ScalarKind::Bool: return "bool";
        case ScalarKind::AbstractInt: return "AbstractInt";
        case ScalarKind::AbstractFloat: return "AbstractFloat";
    }
    return "?";
}

// The views point at string literals, so they stay valid for the whole run.
std::string_view address_space_name(AddressSpace space) noexcept {
    switch (space) {
        case AddressSpace::Function: return "function";
        case AddressSpace::Private: return "private";
        case AddressSpace::Workgroup: return "workgroup";
        case AddressSpace::Uniform: return "uniform";
        case AddressSpace::Storage: return "storage";
        case AddressSpace::Handle: return "handle";
        case AddressSpace::PushConstant: return "push_constant";
    }
    return "?";
}

// Size, alignment and stride are left out because they follow from the fields that are in the key.
// A structure's key starts with a capital S and the others with a lower-case letter for the kind,
// so the two sorts cannot collide. For vec3<f32> the key begins "bc4,3,0,": kind, scalar kind,
// width, lanes, columns. A new field that distinguishes types must be added here, or insert will
// merge types that differ in it.
std::string TypeArena::key_of(const Type& t) const {
    // Structures are nominal: the name alone identifies one.
    if (t.kind == TypeKind::Struct) return "S" + t.name;
    // Every field that tells two types apart, written into one string (the
    // arena asks for a key for every type it hands out, so no temporaries).
    std::string key;
    // The parts other than the format take at most 50 characters, so the string does not have to
    // grow again.
    key.reserve(64 + t.image.format.size());
    const auto number = [&key](std::uint64_t value) {
        // The largest 64-bit value has 20 digits, so to_chars always has room and its error code
        // needs no check.
        char digits[20];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        key.append(digits, end);
    };
    key += char('a' + int(t.kind));
    key += char('a' + int(t.scalar.kind));
    number(t.scalar.width);
    key += ',';
    number(t.lanes);
    key += ',';
    number(t.columns);
    key += ',';
    number(t.base);
    key += ',';
    number(std::uint64_t(t.space));
    key += ',';
    number(t.access.load);
    number(t.access.store);
    key += ',';
    // A letter stands for the absent count, so a runtime-sized array never shares a key with one
    // of a fixed count.
    if (t.count) number(*t.count);
    else key += 'r';
    key += ',';
    // These seven values are one digit each, so they need no commas between them. An enumeration
    // that grew past ten enumerators would need separators here.
    number(std::uint64_t(t.image.dimension));
    number(t.image.arrayed);
    number(std::uint64_t(t.image.image_class));
    number(std::uint64_t(t.image.sampled_kind));
    number(t.image.multisampled);
    number(t.image.access.load);
    number(t.image.access.store);
    key += t.image.format;
    key += ',';
    number(t.comparison);
    return key;
}

// The handle is the type's index in types_, and types are never removed, so handles stay valid as
// long as the arena does.
Result<TypeHandle, std::string> TypeArena::insert(Type type) {
    std::string key = key_of(type);
    if (const auto found = index_.find(key); found != index_.end()) {
        // The key of a structure holds just its name, so the full comparison is what tells a
        // repeated identical declaration, which gets the old handle, from a second one with other
        // members or offsets, which is an error.
        if (type.kind == TypeKind::Struct && !(types_[found->second] == type))
            return unexpected("structure " + type.name + " is declared twice");
        return found->second;
    }
    // Tested after the lookup, so a full arena still answers for types it already holds.
    if (types_.size() >= kMaxTypes) return unexpected(std::string("too many types in one module"));
    const auto handle = static_cast<TypeHandle>(types_.size());
    types_.push_back(std::move(type));
    index_.emplace(std::move(key), handle);
    return handle;
}

Result<TypeHandle, std::string> TypeArena::scalar(Scalar scalar) {
    for (const auto& [known, handle] : scalars_)
        if (known == scalar) return handle;
    Type t;
    t.kind = TypeKind::Scalar;
    t.scalar = scalar;
    t.size = scalar.width;
    t.align = scalar.width;
    auto handle = insert(std::move(t));
    // Only a success is remembered; a scalar that insert refused is tried afresh next time.
    if (handle) scalars_.emplace_back(scalar, *handle);
    return handle;
}

Result<TypeHandle, std::string> TypeArena::vector(Scalar scalar, std::uint8_t lanes) {
    if (lanes < 2 || lanes > 4) return unexpected(std::string("a vector has 2, 3 or 4 components"));
    Type t;
    t.kind = TypeKind::Vector;
    t.scalar = scalar;
    t.lanes = lanes;
    t.size = scalar.width * lanes;
    // Three components align like four: vec3<f32> has size 12 and alignment 16, while vec2<f32>
    // has 8 for both.
    t.align = scalar.width * (lanes == 2 ? 2 : 4);
    return insert(std::move(t));
}

// Laid out as an array of column vectors, with the row count kept in lanes. For mat3x3<f32> the
// column alignment is 16, the stride is 12 rounded up to 16, and the size is 3 * 16 = 48.
Result<TypeHandle, std::string> TypeArena::matrix(Scalar scalar, std::uint8_t columns, std::uint8_t rows) {
    if (columns < 2 || columns > 4 || rows < 2 || rows > 4)
        return unexpected(std::string("a matrix has 2, 3 or 4 columns and rows"));
    if (scalar.kind != ScalarKind::Float && scalar.kind != ScalarKind::AbstractFloat)
        return unexpected("a matrix of " + render_scalar(scalar) + " is not a WGSL type");
    Type t;
    t.kind = TypeKind::Matrix;
    t.scalar = scalar;
    t.columns = columns;
    t.lanes = rows;
    const std::uint32_t column_align = scalar.width * (rows == 2 ? 2 : 4);
    const auto column_stride = static_cast<std::uint32_t>(round_up(column_align, scalar.width * rows));
    t.align = column_align;
    t.size = column_stride * columns;
    return insert(std::move(t));
}

Result<TypeHandle, std::string> TypeArena::atomic(Scalar scalar) {
    if (!(scalar == kU32 || scalar == kI32)) return unexpected("atomic<" + render_scalar(scalar) + "> is not a WGSL type");
    Type t;
    t.kind = TypeKind::Atomic;
    t.scalar = scalar;
    t.size = 4;
    t.align = 4;
    return insert(std::move(t));
}

// Size stays 0, which is how array and structure recognise a pointer as something they cannot
// contain. The access flags are part of the key in any address space, so two pointers can differ
// by handle yet render alike outside storage.
Result<TypeHandle, std::string> TypeArena::pointer(TypeHandle base, AddressSpace space, StorageAccess access) {
    if (base >= types_.size()) return unexpected(std::string("pointer to an unknown type"));
    Type t;
    t.kind = TypeKind::Pointer;
    t.base = base;
    t.space = space;
    t.access = access;
    return insert(std::move(t));
}

// Has its own kind, so it gets a different handle from a pointer built on the same scalar or
// vector type, although both render the same. Code that compares pointers by handle has to allow
// for that.
Result<TypeHandle, std::string> TypeArena::value_pointer(Scalar scalar, std::uint8_t lanes, AddressSpace space,
                                                         StorageAccess access) {
    if (lanes == 1 || lanes > 4) return unexpected(std::string("a vector has 2, 3 or 4 components"));
    Type t;
    t.kind = TypeKind::ValuePointer;
    t.scalar = scalar;
    t.lanes = lanes;
    t.space = space;
    t.access = access;
    return insert(std::move(t));
}

Result<TypeHandle, std::string> TypeArena::array(TypeHandle element, std::optional<std::uint32_t> count) {
    if (element >= types_.size()) return unexpected(std::string("array of an unknown type"));
    const Type& e = types_[element];
    // Size 0 covers runtime-sized arrays as well as pointers, images and samplers, so none of
    // these can be an element.
    if (e.size == 0) return unexpected("array element " + render(element) + " has no fixed size");
    if (count && *count == 0) return unexpected(std::string("array count must be greater than 0"));
    Type t;
    t.kind = TypeKind::Array;
    t.base = element;
    t.count = count;
    // Each element must start aligned, so the stride can exceed the element size: four vec3<f32>
    // take a stride of 16 and 64 bytes in total. Both factors fit 32 bits, so the 64-bit product
    // cannot wrap before the limit is tested.
    const std::uint64_t stride = round_up(e.align, e.size);
    const std::uint64_t total = count ? stride * *count : 0;
    if (stride > kMaxTypeSize || total > kMaxTypeSize)
        return unexpected("array of " + render(element) + " is larger than " + std::to_string(kMaxTypeSize) + " bytes");
    t.stride = static_cast<std::uint32_t>(stride);
    t.size = static_cast<std::uint32_t>(total);
    t.align = e.align;
    return insert(std::move(t));
}

// Places members in order, each at the first offset its alignment allows. For f32, vec3<f32>, f32
// the offsets are 0, 16 and 28; the end is 32 and the alignment 16, so the size is 32.
Result<TypeHandle, std::string> TypeArena::structure(std::string name, const std::vector<MemberDecl>& members) {
    if (members.empty()) return unexpected("structure " + name + " has no members");
    Type t;
    t.kind = TypeKind::Struct;
    // The parameter is moved from here on, so later messages take the name from t.
    t.name = std::move(name);
    std::uint64_t end = 0;
    std::uint64_t align = 1;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const MemberDecl& m = members[i];
        if (m.type >= types_.size()) return unexpected("member " + m.name + " has an unknown type");
        const Type& mt = types_[m.type];
        const bool runtime_array = mt.kind == TypeKind::Array && !mt.count;
        if (runtime_array && i + 1 != members.size())
            return unexpected("runtime-sized array " + m.name + " must be the last member of " + t.name);
        if (mt.size == 0 && !runtime_array)
            return unexpected("member " + m.name + " of " + t.name + " has no fixed size");
        std::uint64_t member_align = mt.align;
        if (m.align) {
            if (!is_power_of_two(*m.align)) return unexpected("@align of " + m.name + " must be a power of two");
            // A larger power of two is also a multiple of any smaller one, so a raised alignment
            // still satisfies a type whose own alignment is a power of two.
            if (*m.align < mt.align)
                return unexpected("@align of " + m.name + " must be at least " + std::to_string(mt.align));
            member_align = *m.align;
        }
        // A runtime-sized array counts as one element, so a u32 followed by array<f32> gives a
        // structure of 8 bytes.
        std::uint64_t member_size = runtime_array ? mt.stride : mt.size;
        if (m.size) {
            if (runtime_array) return unexpected("@size cannot apply to the runtime-sized array " + m.name);
            if (*m.size < mt.size)
                return unexpected("@size of " + m.name + " must be at least " + std::to_string(mt.size));
            member_size = *m.size;
        }
        const std::uint64_t offset = round_up(member_align, end);
        end = offset + member_size;
        // Tested before the offset is narrowed to 32 bits below; the offset never exceeds end.
        if (end > kMaxTypeSize)
            return unexpected("structure " + t.name + " is larger than " + std::to_string(kMaxTypeSize) + " bytes");
        align = std::max(align, member_align);
        t.members.push_back({m.name, m.type, m.binding, static_cast<std::uint32_t>(offset)});
    }
    t.align = static_cast<std::uint32_t>(align);
    // Padding the tail to the alignment keeps the next element aligned in an array of this
    // structure: an end of 20 with alignment 16 becomes 32.
    t.size = static_cast<std::uint32_t>(round_up(align, end));
    return insert(std::move(t));
}

// Has no memory layout, so its size stays 0 and it cannot be a structure member or array element;
// binding_array does accept it.
Result<TypeHandle, std::string> TypeArena::image(ImageInfo info) {
    Type t;
    t.kind = TypeKind::Image;
    t.image = std::move(info);
    return insert(std::move(t));
}

Result<TypeHandle, std::string> TypeArena::sampler(bool comparison) {
    Type t;
    t.kind = TypeKind::Sampler;
    t.comparison = comparison;
    return insert(std::move(t));
}

// Takes a base of size 0, unlike array, since it computes no stride or total size.
Result<TypeHandle, std::string> TypeArena::binding_array(TypeHandle base, std::optional<std::uint32_t> count) {
    if (base >= types_.size()) return unexpected(std::string("binding array of an unknown type"));
    Type t;
    t.kind = TypeKind::BindingArray;
    t.base = base;
    t.count = count;
    return insert(std::move(t));
}

Result<TypeHandle, std::string> TypeArena::acceleration_structure() {
    Type t;
    t.kind = TypeKind::AccelerationStructure;
    return insert(std::move(t));
}

Result<TypeHandle, std::string> TypeArena::ray_query() {
    Type t;
    t.kind = TypeKind::RayQuery;
    return insert(std::move(t));
}

// Opening text collects in prefix and closing text in suffix until a type without a base supplies
// the middle. A read_write storage pointer to array<f32, 4> gives "ptr<storage, array<", then
// "f32", then ", 4>, read_write>".
std::string TypeArena::render(TypeHandle handle) const {
    if (handle >= types_.size()) return "<unknown type>";
    // Types only refer to types made before them, so this walk is bounded
    // by the arena; it loops over pointer/array chains instead of recursing.
    std::string prefix;
    std::string suffix;
    TypeHandle h = handle;
    while (true) {
        const Type& t = types_[h];
        switch (t.kind) {
            case TypeKind::Pointer:
                prefix += "ptr<" + std::string(address_space_name(t.space)) + ", ";
                // New closing text goes in front of the old, because the innermost bracket closes
                // first.
                suffix = (t.space == AddressSpace::Storage ? ", " + access_text(t.access) : "") + ">" + suffix;
                h = t.base;
                // Continues the while loop, not the switch, so only kinds outside these chains
                // reach the leaf below.
                continue;
            case TypeKind::Array:
            case TypeKind::BindingArray:
                prefix += t.kind == TypeKind::Array ? "array<" : "binding_array<";
                suffix = (t.count ? ", " + std::to_string(*t.count) : "") + ">" + suffix;
                h = t.base;
                continue;
            default: break;
        }
        std::string leaf;
        switch (t.kind) {
            case TypeKind::Scalar: leaf = render_scalar(t.scalar); break;
            case TypeKind::Vector: leaf = "vec" + std::to_string(t.lanes) + "<" + render_scalar(t.scalar) + ">"; break;
            case TypeKind::Matrix:
                leaf = "mat" + std::to_string(t.columns) + "x" + std::to_string(t.lanes) + "<" + render_scalar(t.scalar) + ">";
                break;
            case TypeKind::Atomic: leaf = "atomic<" + render_scalar(t.scalar) + ">"; break;
            // Carries its pointee inline in scalar and lanes, so it ends the walk; lanes 0 means a
            // plain scalar.
            case TypeKind::ValuePointer:
                leaf = "ptr<" + std::string(address_space_name(t.space)) + ", " +
                       (t.lanes ? "vec" + std::to_string(t.lanes) + "<" + render_scalar(t.scalar) + ">"
                                : render_scalar(t.scalar)) +
                       (t.space == AddressSpace::Storage ? ", " + access_text(t.access) : "") + ">";
                break;
            case TypeKind::Struct: leaf = t.name; break;
            case TypeKind::Image: {
                const ImageInfo& im = t.image;
                std::string dims = dimension_suffix(im.dimension);
                if (im.arrayed) dims += "_array";
                // Depth images name no texel type, as in "texture_depth_multisampled_2d"; storage
                // images name format and access, and sampled ones a scalar taken as 4 bytes wide,
                // as in "texture_2d<f32>".
                if (im.image_class == ImageClass::Depth)
                    leaf = std::string("texture_depth_") + (im.multisampled ? "multisampled_" : "") + dims;
                else if (im.image_class == ImageClass::Storage)
                    leaf = "texture_storage_" + dims + "<" + im.format + ", " + access_text(im.access) + ">";
                else
                    leaf = std::string(im.multisampled ? "texture_multisampled_" : "texture_") + dims + "<" +
                           render_scalar(Scalar{im.sampled_kind, 4}) + ">";
                break;
            }
            case TypeKind::Sampler: leaf = t.comparison ? "sampler_comparison" : "sampler"; break;
            case TypeKind::AccelerationStructure: leaf = "acceleration_structure"; break;
            case TypeKind::RayQuery: leaf = "ray_query"; break;
            default: break;
        }
        return prefix + leaf + suffix;
    }
}

// Returns the first fault met, not a full list. A structure's members are all checked against each
// other before any nested type is looked into.
std::optional<std::string> uniform_layout_fault(const TypeArena& arena, TypeHandle handle) {
    // Every type reachable from the handle once (walked with a stack).
    std::vector<TypeHandle> stack{handle};
    std::vector<bool> seen(arena.size(), false);
    const auto needs_16 = [&](TypeHandle t) {
        const TypeKind k = arena[t].kind;
        return k == TypeKind::Array || k == TypeKind::Struct;
    };
    while (!stack.empty()) {
        const TypeHandle t = stack.back();
        stack.pop_back();
        // The range test has to come first, since seen has one entry for each type in the arena.
        // Skipping visited types avoids repeating work when many members share a type.
        if (t >= arena.size() || seen[t]) continue;
        seen[t] = true;
        const Type& type = arena[t];
        if (type.kind == TypeKind::Array) {
            if (!type.count) return "a uniform buffer cannot hold the runtime-sized " + arena.render(t);
            // array<f32, 4> has stride 4 and fails here, while array<vec4<f32>, 4> has stride 16
            // and passes.
            if (type.stride % 16 != 0)
                return "in a uniform buffer, " + arena.render(t) + " needs a stride that is a multiple of 16, not " +
                       std::to_string(type.stride);
            stack.push_back(type.base);
        } else if (type.kind == TypeKind::Struct) {
            for (std::size_t i = 0; i < type.members.size(); ++i) {
                const StructMember& m = type.members[i];
                if (needs_16(m.type) && m.offset % 16 != 0)
                    return "in a uniform buffer, member " + m.name + " of " + type.name +
                           " needs an offset that is a multiple of 16, not " + std::to_string(m.offset);
                // After a structure of 8 bytes at offset 0, a following f32 would land at offset
                // 8, but end is 0 + 16, so it is reported. A declared @size(16) on the structure
                // member moves the f32 to 16 and passes.
                if (i > 0 && arena[type.members[i - 1].type].kind == TypeKind::Struct) {
                    const StructMember& previous = type.members[i - 1];
                    const std::uint64_t end = previous.offset + round_up(16, arena[previous.type].size);
                    if (m.offset < end)
                        return "in a uniform buffer, member " + m.name + " of " + type.name +
                               " must start at least at offset " + std::to_string(end) + ", after the structure " +
                               previous.name;
                }
                stack.push_back(m.type);
            }
        }
    }
    return std::nullopt;
}

}  // namespace qv::shader_check::wgsl
