// The elements of an accessor of a checked glTF document (gltf_document),
// in order, with its sparse substitutions applied. Nothing when the data
// cannot be reached (no buffer view and no sparse data, or a sparse index
// past the elements) or is not stored in a form the caller takes; the
// document's checks already keep every read inside its buffer view.
#pragma once

#include <tiny_gltf.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace qv::mesh::import {

// How the components may be stored.
enum class Components {
    Float,              // 32-bit floats only
    FloatOrNormalized,  // also normalized unsigned bytes (c / 255) and shorts (c / 65535)
};

// `width` floats per element, for an accessor of element type `type`
// (TINYGLTF_TYPE_VEC3, ...).
std::optional<std::vector<float>> read_float_elements(const tinygltf::Model& model, int accessor, int type, int width,
                                                      Components components);

// Unsigned bytes, shorts or 32-bit integers of a scalar accessor, widened.
// Nothing when the data cannot be reached.
std::optional<std::vector<std::uint32_t>> read_index_elements(const tinygltf::Model& model, int accessor);

// Whether an accessor holds unsigned byte, short or 32-bit scalars.
bool holds_unsigned_scalars(const tinygltf::Model& model, int accessor);

}  // namespace qv::mesh::import
