#include "py/mesh/mesh_dict.hpp"

#include <pybind11/numpy.h>

#include <array>
#include <string>
#include <vector>

namespace qv::py {
namespace {

namespace pyb = pybind11;

using FloatArray = pyb::array_t<float, pyb::array::forcecast>;
using IndexArray = pyb::array_t<std::uint32_t, pyb::array::forcecast>;

// The value converted to an array of the element type; a value NumPy cannot
// convert is refused with `message`. Running out of memory on the way is no
// fault of the value's: its MemoryError stays.
template <class Array>
Array converted(const pyb::handle& value, const char* message) {
    try {
        return Array(pyb::reinterpret_borrow<pyb::object>(value));
    } catch (pyb::error_already_set& e) {
        if (e.matches(PyExc_MemoryError)) throw;
        throw pyb::value_error(message);
    }
}

template <std::size_t Columns>
std::vector<std::array<float, Columns>> read_rows(const pyb::handle& value, const char* shape_message) {
    FloatArray array = converted<FloatArray>(value, shape_message);
    if (array.ndim() != 2 || array.shape(1) != static_cast<pyb::ssize_t>(Columns))
        throw pyb::value_error(shape_message);
    const auto view = array.unchecked<2>();
    std::vector<std::array<float, Columns>> rows(static_cast<std::size_t>(view.shape(0)));
    for (pyb::ssize_t r = 0; r < view.shape(0); ++r)
        for (std::size_t c = 0; c < Columns; ++c) rows[r][c] = view(r, static_cast<pyb::ssize_t>(c));
    return rows;
}

template <std::size_t Columns>
pyb::array_t<float> rows_to_array(const std::vector<std::array<float, Columns>>& rows) {
    pyb::array_t<float> array({static_cast<pyb::ssize_t>(rows.size()), static_cast<pyb::ssize_t>(Columns)});
    auto view = array.mutable_unchecked<2>();
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < Columns; ++c)
            view(static_cast<pyb::ssize_t>(r), static_cast<pyb::ssize_t>(c)) = rows[r][c];
    return array;
}

}  // namespace

mesh::TriangleMesh mesh_from_python_dict(const pyb::dict& dict) {
    mesh::TriangleMesh mesh;
    if (!dict.contains("positions")) throw pyb::value_error("mesh dict missing 'positions'");
    mesh.positions = read_rows<3>(dict["positions"], "positions array must have shape (N, 3)");
    if (!dict.contains("indices")) throw pyb::value_error("mesh dict missing 'indices'");
    IndexArray indices = converted<IndexArray>(dict["indices"], "indices length must be a multiple of 3");
    if (indices.ndim() == 2 && indices.shape(1) != 3)
        throw pyb::value_error("indices array must have shape (M, 3) when 2D");
    if (indices.ndim() != 1 && indices.ndim() != 2) throw pyb::value_error("indices array must have shape (M, 3) when 2D");
    if (indices.size() % 3 != 0) throw pyb::value_error("indices length must be a multiple of 3");
    // C order after forcecast, so the flat walk is row by row.
    const std::uint32_t* data = indices.data();
    mesh.indices.assign(data, data + indices.size());
    if (dict.contains("normals") && !dict["normals"].is_none())
        mesh.normals = read_rows<3>(dict["normals"], "normals array must have shape (N, 3)");
    if (dict.contains("uvs") && !dict["uvs"].is_none())
        mesh.uvs = read_rows<2>(dict["uvs"], "uvs array must have shape (N, 2)");
    if (dict.contains("tangents") && !dict["tangents"].is_none())
        mesh.tangents = read_rows<4>(dict["tangents"], "tangents array must have shape (N, 4)");
    return mesh;
}

pyb::dict mesh_to_python(const mesh::TriangleMesh& mesh) {
    pyb::dict dict;
    dict["positions"] = rows_to_array<3>(mesh.positions);
    dict["normals"] = rows_to_array<3>(mesh.normals);
    dict["uvs"] = rows_to_array<2>(mesh.uvs);
    dict["tangents"] = rows_to_array<4>(mesh.tangents);
    pyb::array_t<std::uint32_t> indices(static_cast<pyb::ssize_t>(mesh.indices.size()));
    std::copy(mesh.indices.begin(), mesh.indices.end(), indices.mutable_data());
    dict["indices"] = indices;
    dict["vertex_count"] = mesh.positions.size();
    dict["triangle_count"] = mesh.indices.size() / 3;
    return dict;
}

}  // namespace qv::py
