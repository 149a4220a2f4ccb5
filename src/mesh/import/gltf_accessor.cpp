/*
 * Copies the elements of a glTF accessor out of the model's buffers into one flat vector, whatever
 * their stride, component type or sparse storage. The public readers first settle whether the
 * stored type is acceptable, then pass read_elements a decoder for it; an empty optional means the
 * accessor cannot be read as asked. Accessor, view and buffer indices and their byte ranges are
 * used without a test, so callers must pass a model in which they hold.
 */
#include "mesh/import/gltf_accessor.hpp"

#include <cstring>

namespace qv::mesh::import {

namespace {

// A size that is not positive becomes 0, since a negative one cast to std::size_t would turn into
// a huge step.
std::size_t component_bytes(int component_type) {
    const int size = tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(component_type));
    return size > 0 ? static_cast<std::size_t>(size) : 0;
}

// Widens one stored component to 32 bits. The copies through memcpy allow for addresses that are
// not aligned for the type. Any type but the two narrow ones is read as four bytes, so callers
// choose the type beforehand.
std::uint32_t unsigned_at(const unsigned char* p, int component_type) {
    switch (component_type) {
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return *p;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
            std::uint16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        default: {
            std::uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
    }
}

// Points into the model's own data, so it holds only while that buffer is neither changed nor
// destroyed. The accessor's own offset is left for the caller to add.
const unsigned char* view_start(const tinygltf::Model& model, int view_index) {
    const tinygltf::BufferView& view = model.bufferViews[static_cast<std::size_t>(view_index)];
    return model.buffers[static_cast<std::size_t>(view.buffer)].data.data() + view.byteOffset;
}

// `width` values per element, each component decoded by `decode` from its
// bytes; sparse substitutions replace whole elements.
template <class T, class Decode>
std::optional<std::vector<T>> read_elements(const tinygltf::Model& model, int index, int width, Decode decode) {
    const tinygltf::Accessor& a = model.accessors[static_cast<std::size_t>(index)];
    // Neither a view nor substitutions: there are no stored values to read.
    if (a.bufferView < 0 && !a.sparse.isSparse) return std::nullopt;
    const std::size_t component = component_bytes(a.componentType);
    const std::size_t element = component * static_cast<std::size_t>(width);
    const std::size_t w = static_cast<std::size_t>(width);
    // Elements that no buffer view stores are zeros.
    std::vector<T> out(a.count * w, T{});
    if (a.bufferView >= 0) {
        const tinygltf::BufferView& view = model.bufferViews[static_cast<std::size_t>(a.bufferView)];
        // A stride of 0 means tightly packed elements. Three floats then advance by 12 bytes;
        // interleaved with another three, the stride is 24 and element 2 starts at byte 48.
        const std::size_t stride = view.byteStride != 0 ? view.byteStride : element;
        const unsigned char* base = view_start(model, a.bufferView) + a.byteOffset;
        for (std::size_t i = 0; i < a.count; ++i)
            for (std::size_t k = 0; k < w; ++k) out[i * w + k] = decode(base + i * stride + k * component);
    }
    // Must follow the copy above, which would otherwise overwrite the substituted elements.
    if (a.sparse.isSparse) {
        const auto& s = a.sparse;
        const unsigned char* indices = view_start(model, s.indices.bufferView) + s.indices.byteOffset;
        const unsigned char* values = view_start(model, s.values.bufferView) + s.values.byteOffset;
        const std::size_t index_bytes = component_bytes(s.indices.componentType);
        for (std::size_t j = 0; j < static_cast<std::size_t>(s.count); ++j) {
            const std::uint32_t target = unsigned_at(indices + j * index_bytes, s.indices.componentType);
            // Guards the write into out; one bad target discards the whole result, not just that
            // element.
            if (target >= a.count) return std::nullopt;
            // Substituted values are packed, without the base view's stride. For width 3, target 2
            // replaces out[6] to out[8]; if a target repeats, the later entry wins.
            for (std::size_t k = 0; k < w; ++k) out[target * w + k] = decode(values + j * element + k * component);
        }
    }
    return out;
}

}  // namespace

// `width` has to be the number of components that `type` stands for, as the two are not compared
// here.
std::optional<std::vector<float>> read_float_elements(const tinygltf::Model& model, int accessor, int type, int width,
                                                      Components components) {
    const tinygltf::Accessor& a = model.accessors[static_cast<std::size_t>(accessor)];
    if (a.type != type) return std::nullopt;
    switch (a.componentType) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT:
            return read_elements<float>(model, accessor, width, [](const unsigned char* p) {
                float f;
                std::memcpy(&f, p, 4);
                return f;
            });
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
            // Integers count as fractions only if the caller admits them and the accessor is
            // marked normalized.
            if (components != Components::FloatOrNormalized || !a.normalized) return std::nullopt;
            const int stored = a.componentType;
            // The largest stored value maps to 1: a byte of 51 becomes 51 / 255 = 0.2.
            const float scale = stored == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ? 255.0f : 65535.0f;
            return read_elements<float>(model, accessor, width, [stored, scale](const unsigned char* p) {
                return static_cast<float>(unsigned_at(p, stored)) / scale;
            });
        }
        default: return std::nullopt;
    }
}

bool holds_unsigned_scalars(const tinygltf::Model& model, int accessor) {
    const tinygltf::Accessor& a = model.accessors[static_cast<std::size_t>(accessor)];
    return a.type == TINYGLTF_TYPE_SCALAR && (a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
                                              a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ||
                                              a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT);
}

std::optional<std::vector<std::uint32_t>> read_index_elements(const tinygltf::Model& model, int accessor) {
    // With this test passed, the four-byte case of unsigned_at can only meet UNSIGNED_INT.
    if (!holds_unsigned_scalars(model, accessor)) return std::nullopt;
    const int stored = model.accessors[static_cast<std::size_t>(accessor)].componentType;
    return read_elements<std::uint32_t>(model, accessor, 1,
                                        [stored](const unsigned char* p) { return unsigned_at(p, stored); });
}

}  // namespace qv::mesh::import
