#include "py/mesh/mesh_dict.hpp"

#include <pybind11/numpy.h>

#include <algorithm>
#include <array>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "py/gis/dict_item.hpp"

namespace qv::py::mesh {
namespace {

// The value under `key`, or nothing when the key is missing; a failing
// lookup raises its own error.
std::optional<pyb::object> mesh_dict_value(const pyb::dict& dict, const char* key) {
    pyb::object item = gis::dict_item(dict, key);
    if (!item) return std::nullopt;
    return item;
}

// Room for `count` elements of the array under `key`. An array the process
// cannot copy (a broadcast view of billions of rows) raises MemoryError
// saying what could not be allocated.
template <class T>
std::vector<T> mesh_dict_storage(std::size_t count, const char* key) {
    std::vector<T> storage;
    try {
        storage.resize(count);
    } catch (const std::bad_alloc&) {
        raise_exception(PyExc_MemoryError, "Unable to allocate " + std::to_string(count * sizeof(T)) +
                                               " bytes for the mesh's '" + key + "'");
    } catch (const std::length_error&) {
        raise_exception(PyExc_MemoryError, "Unable to allocate " + std::to_string(count) +
                                               " elements for the mesh's '" + key + "'");
    }
    return storage;
}

// Rows of a two-dimensional float32 array, read through its strides.
template <std::size_t Columns>
std::vector<std::array<float, Columns>> read_float_rows(const pyb::handle& value, const char* key,
                                                        const char* shape_message) {
    const auto array = typed_array_argument<float>(value, key, 2);
    if (array.shape(1) != static_cast<pyb::ssize_t>(Columns)) throw pyb::value_error(shape_message);
    const auto view = array.template unchecked<2>();
    auto rows = mesh_dict_storage<std::array<float, Columns>>(static_cast<std::size_t>(view.shape(0)), key);
    for (pyb::ssize_t r = 0; r < view.shape(0); ++r)
        for (std::size_t c = 0; c < Columns; ++c) rows[r][c] = view(r, static_cast<pyb::ssize_t>(c));
    return rows;
}

// A missing or None attribute is empty.
template <std::size_t Columns>
std::vector<std::array<float, Columns>> read_mesh_attribute(const pyb::dict& dict, const char* key,
                                                            const char* shape_message) {
    const std::optional<pyb::object> value = mesh_dict_value(dict, key);
    if (!value || value->is_none()) return {};
    return read_float_rows<Columns>(*value, key, shape_message);
}

std::vector<std::uint32_t> read_mesh_indices(const pyb::handle& value) {
    if (pyb::isinstance<pyb::array_t<std::uint32_t, 0>>(value) &&
        pyb::reinterpret_borrow<pyb::array>(value).ndim() == 2) {
        const auto array = pyb::reinterpret_borrow<pyb::array_t<std::uint32_t, 0>>(value);
        if (array.shape(1) != 3) throw pyb::value_error("indices array must have shape (M, 3) when 2D");
        const auto view = array.unchecked<2>();
        auto indices = mesh_dict_storage<std::uint32_t>(static_cast<std::size_t>(view.shape(0)) * 3, "indices");
        std::size_t k = 0;
        for (pyb::ssize_t r = 0; r < view.shape(0); ++r)
            for (pyb::ssize_t c = 0; c < 3; ++c) indices[k++] = view(r, c);
        return indices;
    }
    const auto array = typed_array_argument<std::uint32_t>(value, "indices", 1);
    // Flat indices are copied as one block, which needs them side by side.
    if ((array.flags() & pyb::array::c_style) == 0) throw pyb::type_error("The given array is not contiguous");
    if (array.size() % 3 != 0) throw pyb::value_error("indices length must be a multiple of 3");
    auto indices = mesh_dict_storage<std::uint32_t>(static_cast<std::size_t>(array.size()), "indices");
    std::copy_n(array.data(), indices.size(), indices.begin());
    return indices;
}

// The attribute as an array of its rows when it has one per vertex, else an
// empty array of its width. An array built from rows is as wide as its
// first row, so a mesh without vertices gives (0, 0) either way.
template <std::size_t Columns>
pyb::array_t<float> mesh_attribute_array(const std::vector<std::array<float, Columns>>& rows, std::size_t vertices) {
    const bool present = rows.size() == vertices;
    const pyb::ssize_t count = present ? static_cast<pyb::ssize_t>(rows.size()) : 0;
    const pyb::ssize_t width = vertices == 0 ? 0 : static_cast<pyb::ssize_t>(Columns);
    pyb::array_t<float> array({count, width});
    if (!present) return array;
    auto view = array.mutable_unchecked<2>();
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < Columns; ++c)
            view(static_cast<pyb::ssize_t>(r), static_cast<pyb::ssize_t>(c)) = rows[r][c];
    return array;
}

}  // namespace

qv::mesh::TriangleMesh mesh_from_python_dict(const pyb::dict& dict) {
    qv::mesh::TriangleMesh mesh;
    const std::optional<pyb::object> positions = mesh_dict_value(dict, "positions");
    if (!positions) throw pyb::value_error("mesh dict missing 'positions'");
    mesh.positions = read_float_rows<3>(*positions, "positions", "positions array must have shape (N, 3)");
    mesh.normals = read_mesh_attribute<3>(dict, "normals", "normals array must have shape (N, 3)");
    mesh.uvs = read_mesh_attribute<2>(dict, "uvs", "uvs array must have shape (N, 2)");
    mesh.tangents = read_mesh_attribute<4>(dict, "tangents", "tangents array must have shape (N, 4)");
    const std::optional<pyb::object> indices = mesh_dict_value(dict, "indices");
    if (!indices) throw pyb::value_error("mesh dict missing 'indices'");
    mesh.indices = read_mesh_indices(*indices);
    return mesh;
}

pyb::dict mesh_to_python(const qv::mesh::TriangleMesh& mesh) {
    const std::size_t vertices = mesh.vertex_count();
    pyb::dict dict;
    dict["positions"] = mesh_attribute_array<3>(mesh.positions, vertices);
    dict["normals"] = mesh_attribute_array<3>(mesh.normals, vertices);
    dict["uvs"] = mesh_attribute_array<2>(mesh.uvs, vertices);
    dict["tangents"] = mesh_attribute_array<4>(mesh.tangents, vertices);
    pyb::array_t<std::uint32_t> indices(static_cast<pyb::ssize_t>(mesh.indices.size()));
    std::copy(mesh.indices.begin(), mesh.indices.end(), indices.mutable_data());
    dict["indices"] = indices;
    dict["vertex_count"] = vertices;
    dict["triangle_count"] = mesh.triangle_count();
    return dict;
}

}  // namespace qv::py::mesh
