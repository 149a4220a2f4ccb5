/*
 * Turns a parsed glTF document and its binary buffer into one set of flat arrays.
 * extract_mesh_data walks the meshes and their primitives, hands each attribute's accessor number
 * to one of the three readers, and appends what they return. Each reader first has locate_accessor
 * turn the number into a byte start and an element count, then checks that range against the
 * buffer before it allocates or reads. The readers report plain text, which extract_mesh_data
 * wraps as an invalid glTF error or, for colours and batch ids, drops. One byte budget is shared
 * by all the arrays of a call.
 */
#include "points/tiles3d/gltf_mesh_data.hpp"

#include <limits>
#include <string_view>

#include "foundation/util/le_bytes.hpp"
#include "points/tiles3d/tile_payload.hpp"

namespace qv::points::tiles3d {

namespace {

// Primitives may share one accessor, and each copies its data again, so a
// small payload could otherwise ask for far more memory than it holds.
constexpr std::uint64_t kMaxMeshBytes = 256ull << 20;

// A member of another kind gives null just as a missing one does, so callers test for null once
// and may then go through the elements.
const foundation::json::Value* array_member(const foundation::json::Value& object, std::string_view name) {
    const foundation::json::Value* member = find_member(object, name);
    return member != nullptr && member->kind == foundation::json::Kind::Array ? member : nullptr;
}

// Where an accessor's data begin, counted from the start of the binary buffer. The range is not
// yet checked against the buffer: a reader has to pass it through elements_fit first. The pointer
// refers into the document, which must outlive it.
struct AccessorRange {
    const foundation::json::Value* accessor;  // may be any value
    std::uint64_t start;          // past every buffer when the sum overflows
    std::uint64_t count;
};

// Follows accessor to buffer view and adds the two byte offsets: a view at 100 and an accessor at
// 24 inside it give start 124. A bufferView, byteOffset or count that is missing, negative or not
// an integer is taken as 0; only missing arrays and indices past their end are faults here.
Result<AccessorRange, std::string> locate_accessor(std::uint64_t index, const foundation::json::Value* accessors,
                                                   const foundation::json::Value* buffer_views) {
    if (accessors == nullptr) return unexpected(std::string("No accessors"));
    if (index >= accessors->elements.size()) return unexpected(std::string("Accessor out of range"));
    const foundation::json::Value& accessor = accessors->elements[index];
    const std::uint64_t view = non_negative_integer(find_member(accessor, "bufferView")).value_or(0);
    const std::uint64_t offset = non_negative_integer(find_member(accessor, "byteOffset")).value_or(0);
    const std::uint64_t count = non_negative_integer(find_member(accessor, "count")).value_or(0);
    if (buffer_views == nullptr) return unexpected(std::string("No bufferViews"));
    if (view >= buffer_views->elements.size()) return unexpected(std::string("BufferView out of range"));
    const std::uint64_t view_offset =
        non_negative_integer(find_member(buffer_views->elements[view], "byteOffset")).value_or(0);
    std::uint64_t start = 0;
    // A wrapped sum could land inside the buffer and read unrelated bytes. The largest value
    // instead lies past the buffer's end, so elements_fit refuses it in the reader.
    if (__builtin_add_overflow(view_offset, offset, &start)) start = std::numeric_limits<std::uint64_t>::max();
    return AccessorRange{&accessor, start, count};
}

// The view points into the accessor's own string and lives as long as the document. A missing or
// non-string type gives empty text, which float_components counts as one component and
// read_accessor_colors as four.
std::string_view accessor_type(const foundation::json::Value& accessor) {
    const foundation::json::Value* type = find_member(accessor, "type");
    return type != nullptr && type->kind == foundation::json::Kind::String ? std::string_view(type->string) : std::string_view();
}

std::uint64_t float_components(std::string_view type) {
    if (type == "VEC2") return 2;
    if (type == "VEC3") return 3;
    if (type == "VEC4") return 4;
    return 1;
}

// Appends `values` to `list` (made on first use) within the mesh budget.
template <class T>
bool append_within(std::vector<T>& list, const std::vector<T>& values, std::uint64_t& budget) {
    // The cost is that of the decoded element, not the stored one: 1000 batch ids held as single
    // bytes cost 4000 here. On refusal neither the list nor the budget has changed.
    const std::uint64_t bytes = values.size() * sizeof(T);
    if (bytes > budget) return false;
    budget -= bytes;
    list.insert(list.end(), values.begin(), values.end());
    return true;
}

// A value that is not a non-negative integer counts as no attribute at all, so extract_mesh_data
// skips it instead of failing.
std::optional<std::uint64_t> attribute_accessor(const foundation::json::Value& attributes, std::string_view name) {
    return non_negative_integer(find_member(attributes, name));
}

Tiles3dError over_budget() {
    return Tiles3dError::invalid_gltf("decoded mesh data exceed " + std::to_string(kMaxMeshBytes) + " bytes");
}

}  // namespace

// Ten "VEC3" elements at start 124 need 10 * 12 = 120 bytes, so the buffer must hold at least 244;
// the result has 30 floats. A count of 0 gives an empty list as long as the start is not past the
// buffer's end.
Result<std::vector<float>, std::string> read_accessor_f32(std::uint64_t index, const foundation::json::Value* accessors,
                                                          const foundation::json::Value* buffer_views,
                                                          std::span<const std::uint8_t> buffer) {
    auto range = locate_accessor(index, accessors, buffer_views);
    if (!range.ok()) return unexpected(std::move(range).error());
    const AccessorRange& r = range.value();
    const std::uint64_t components = float_components(accessor_type(*r.accessor));
    // Has to come before the allocation: it ties the count to the bytes really present, so a huge
    // count in the document cannot request a huge vector, and the products below cannot overflow.
    if (!elements_fit(r.start, r.count, 4 * components, buffer.size())) return unexpected(std::string("Buffer overrun"));
    const std::size_t values = static_cast<std::size_t>(r.count * components);
    std::vector<float> out(values);
    const std::uint8_t* p = buffer.data() + r.start;
    for (std::size_t i = 0; i < values; ++i) out[i] = foundation::util::load_le_f32(p + 4 * i);
    return out;
}

// Serves both batch ids and triangle indices, so the two accept the same widths and fail in the
// same cases.
Result<std::vector<std::uint32_t>, std::string> read_accessor_u32(std::uint64_t index, const foundation::json::Value* accessors,
                                                                  const foundation::json::Value* buffer_views,
                                                                  std::span<const std::uint8_t> buffer) {
    auto range = locate_accessor(index, accessors, buffer_views);
    if (!range.ok()) return unexpected(std::move(range).error());
    const AccessorRange& r = range.value();
    std::uint64_t width = 4;
    // The switch runs only when componentType is a non-negative integer; otherwise the width stays
    // 4. An integer that is not listed is an error, since reading with a wrong width would yield
    // plausible but false numbers.
    if (const auto component_type = non_negative_integer(find_member(*r.accessor, "componentType"))) {
        switch (*component_type) {
            case 5121: width = 1; break;
            case 5123: width = 2; break;
            case 5125: width = 4; break;
            default: return unexpected("Unsupported component type: " + std::to_string(*component_type));
        }
    }
    // Uses the width chosen above, so the same 300 elements need 300, 600 or 1200 bytes. Passing
    // it also bounds the allocation that follows.
    if (!elements_fit(r.start, r.count, width, buffer.size())) return unexpected(std::string("Buffer overrun"));
    const std::size_t count = static_cast<std::size_t>(r.count);
    std::vector<std::uint32_t> out(count);
    const std::uint8_t* p = buffer.data() + r.start;
    for (std::size_t i = 0; i < count; ++i) {
        if (width == 1)
            out[i] = p[i];
        else if (width == 2)
            out[i] = foundation::util::load_le<std::uint16_t>(p + 2 * i);
        else
            out[i] = foundation::util::load_le<std::uint32_t>(p + 4 * i);
    }
    return out;
}

// Takes one byte per component and copies the range unchanged, without looking at componentType.
// Five "VEC3" colours give 15 bytes and five of another type 20; the result does not record which,
// so a caller sees only the length.
Result<std::vector<std::uint8_t>, std::string> read_accessor_colors(std::uint64_t index,
                                                                    const foundation::json::Value* accessors,
                                                                    const foundation::json::Value* buffer_views,
                                                                    std::span<const std::uint8_t> buffer) {
    auto range = locate_accessor(index, accessors, buffer_views);
    if (!range.ok()) return unexpected(std::move(range).error());
    const AccessorRange& r = range.value();
    const std::uint64_t components = accessor_type(*r.accessor) == "VEC3" ? 3 : 4;
    if (!elements_fit(r.start, r.count, components, buffer.size())) return unexpected(std::string("Buffer overrun"));
    // subspan requires offset and length to lie inside the buffer; the check above guarantees
    // both, and also that the casts lose nothing.
    const auto bytes = buffer.subspan(static_cast<std::size_t>(r.start), static_cast<std::size_t>(r.count * components));
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// Any returned error discards what was gathered so far. Missing accessors or bufferViews are not
// refused here: the null pointers go on to locate_accessor, which reports them once an accessor is
// wanted.
Result<MeshData, Tiles3dError> extract_mesh_data(const foundation::json::Value& document, std::span<const std::uint8_t> buffer) {
    const foundation::json::Value* meshes = array_member(document, "meshes");
    if (meshes == nullptr) return unexpected(Tiles3dError::invalid_gltf("No meshes"));
    if (meshes->elements.empty()) return unexpected(Tiles3dError::invalid_gltf("Empty meshes array"));
    const foundation::json::Value* accessors = array_member(document, "accessors");
    const foundation::json::Value* views = array_member(document, "bufferViews");

    MeshData mesh;
    // Declared outside both loops, so it limits the sum over all primitives rather than each one.
    std::uint64_t budget = kMaxMeshBytes;
    for (const foundation::json::Value& mesh_value : meshes->elements) {
        const foundation::json::Value* primitives = array_member(mesh_value, "primitives");
        // A mesh without a primitives array is a fault, while an empty array is accepted and adds
        // nothing.
        if (primitives == nullptr) return unexpected(Tiles3dError::invalid_gltf("No primitives"));
        for (const foundation::json::Value& primitive : primitives->elements) {
            // Must be taken before this primitive's positions are appended. With 4 vertices
            // already gathered, positions holds 12 floats and base is 4, so this primitive's index
            // 2 becomes 6 in the merged list.
            const auto base = static_cast<std::uint32_t>(mesh.positions.size() / 3);
            const foundation::json::Value* attributes = find_member(primitive, "attributes");
            if (attributes == nullptr || attributes->kind != foundation::json::Kind::Object)
                return unexpected(Tiles3dError::invalid_gltf("No attributes"));

            if (const auto at = attribute_accessor(*attributes, "POSITION")) {
                auto values = read_accessor_f32(*at, accessors, views, buffer);
                if (!values.ok()) return unexpected(Tiles3dError::invalid_gltf(std::move(values).error()));
                if (!append_within(mesh.positions, values.value(), budget)) return unexpected(over_budget());
            }
            if (const auto at = attribute_accessor(*attributes, "NORMAL")) {
                auto values = read_accessor_f32(*at, accessors, views, buffer);
                if (!values.ok()) return unexpected(Tiles3dError::invalid_gltf(std::move(values).error()));
                // Created only after the read succeeded, and kept over later primitives, so an
                // accessor with no elements still leaves a present but empty list.
                if (!mesh.normals) mesh.normals.emplace();
                if (!append_within(*mesh.normals, values.value(), budget)) return unexpected(over_budget());
            }
            if (const auto at = attribute_accessor(*attributes, "COLOR_0")) {
                auto values = read_accessor_colors(*at, accessors, views, buffer);
                // A failed read is passed over without a trace, but running out of budget still
                // ends the whole extraction, as it does for the required arrays.
                if (values.ok()) {
                    if (!mesh.colors) mesh.colors.emplace();
                    if (!append_within(*mesh.colors, values.value(), budget)) return unexpected(over_budget());
                }
            }
            if (const auto at = attribute_accessor(*attributes, "_BATCHID")) {
                auto values = read_accessor_u32(*at, accessors, views, buffer);
                if (values.ok()) {
                    if (!mesh.batch_ids) mesh.batch_ids.emplace();
                    if (!append_within(*mesh.batch_ids, values.value(), budget)) return unexpected(over_budget());
                }
            }
            // A primitive without indices adds none; no sequential ones are made up for it, so its
            // vertices are in positions but no triangle corner refers to them.
            if (const auto at = non_negative_integer(find_member(primitive, "indices"))) {
                auto values = read_accessor_u32(*at, accessors, views, buffer);
                if (!values.ok()) return unexpected(Tiles3dError::invalid_gltf(std::move(values).error()));
                // Shifts the freshly read copy in place. The buffer is untouched, so another
                // primitive that names the same accessor starts from the stored indices and adds
                // its own base.
                std::vector<std::uint32_t>& shifted = values.value();
                for (std::uint32_t& index : shifted) index += base;  // wraps as u32
                if (!append_within(mesh.indices, shifted, budget)) return unexpected(over_budget());
            }
        }
    }
    // Also catches documents whose meshes have no primitives, whose primitives have no POSITION,
    // or whose position accessors have a count of 0. A successful result therefore has at least
    // one position value.
    if (mesh.positions.empty()) return unexpected(Tiles3dError::invalid_gltf("No positions extracted"));
    return mesh;
}

}  // namespace qv::points::tiles3d
