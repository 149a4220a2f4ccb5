// Vertex welding for Python: raw position, index and uv arrays in, the
// welded mesh dict, the input-to-welded "remap" and the "collapsed" count
// out. Refusals are ValueError with the native message.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "mesh/topology/weld.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/mesh/mesh_dict.hpp"

namespace qv::py::mesh {

namespace {

// Copies a two-dimensional array into rows of a fixed width. The caller must have checked that the
// array has Columns columns, because the view does not check its indices.
template <std::size_t Columns>
std::vector<std::array<float, Columns>> weld_float_rows(const pyb::array_t<float, 0>& array) {
    // The flags value 0 in the array type asks for no particular memory layout; the view goes
    // through the strides, so sliced or transposed input is read in logical order.
    const auto view = array.unchecked<2>();
    std::vector<std::array<float, Columns>> rows(static_cast<std::size_t>(view.shape(0)));
    for (pyb::ssize_t r = 0; r < view.shape(0); ++r)
        for (std::size_t c = 0; c < Columns; ++c) rows[r][c] = view(r, static_cast<pyb::ssize_t>(c));
    return rows;
}

// Every element in logical row-major order, whatever the column count.
std::vector<std::uint32_t> weld_flat_indices(const pyb::array_t<std::uint32_t, 0>& array) {
    const auto view = array.unchecked<2>();
    std::vector<std::uint32_t> flat;
    // The size is known in advance, so the list is allocated once: 4 rows of 3 columns reserve 12.
    flat.reserve(static_cast<std::size_t>(view.shape(0) * view.shape(1)));
    for (pyb::ssize_t r = 0; r < view.shape(0); ++r)
        for (pyb::ssize_t c = 0; c < view.shape(1); ++c) flat.push_back(view(r, c));
    return flat;
}

// Starts from the native defaults and overrides only the keys that are present, so None and an
// empty dict give the same options.
qv::mesh::topology::WeldOptions weld_options_argument(const pyb::handle& value) {
    qv::mesh::topology::WeldOptions options;
    if (value.is_none()) return options;
    const pyb::dict dict = dict_argument(value, "options");
    // Keys other than the two looked up here are ignored, so a misspelt option leaves the default
    // in force without an error.
    if (dict.contains("position_epsilon"))
        options.position_epsilon = float_argument(dict["position_epsilon"], "position_epsilon");
    if (dict.contains("uv_epsilon"))
        options.uv_epsilon = float_argument(dict["uv_epsilon"], "uv_epsilon");
    return options;
}

// Checks types, then shapes, then options, and only then copies the data, so a bad argument costs
// no conversion of rows.
pyb::dict py_geometry_weld_mesh(const pyb::object& positions_value, const pyb::object& indices_value,
                                const pyb::object& uvs_value, const pyb::object& options_value) {
    const auto positions_array = typed_array_argument<float>(positions_value, "positions", 2);
    const auto indices_array = typed_array_argument<std::uint32_t>(indices_value, "indices", 2);
    std::optional<pyb::array_t<float, 0>> uvs_array;
    // None stays an empty optional, which later skips both the width test and the copy.
    if (!uvs_value.is_none()) uvs_array = typed_array_argument<float>(uvs_value, "uvs", 2);
    // This and the next test are the preconditions of weld_float_rows, which is called with 3
    // columns for positions and 2 for uvs.
    if (positions_array.shape(1) != 3) throw pyb::value_error("positions must have shape (N, 3)");
    if (uvs_array && uvs_array->shape(1) != 2) throw pyb::value_error("uvs must have shape (N, 2)");
    const qv::mesh::topology::WeldOptions options = weld_options_argument(options_value);

    const auto positions = weld_float_rows<3>(positions_array);
    const auto indices = weld_flat_indices(indices_array);
    // Missing uvs are passed on as an empty vector. A uvs array of shape (0, 2) ends up the same,
    // so the native code cannot tell the two apart.
    const auto uvs = uvs_array ? weld_float_rows<2>(*uvs_array) : std::vector<std::array<float, 2>>{};
    // The row counts of positions and uvs are not compared in this function; weld_mesh receives
    // both as they are, and its refusal is raised by unwrap.
    const qv::mesh::topology::WeldResult welded = unwrap(qv::mesh::topology::weld_mesh(positions, indices, uvs, options), ErrorText::Bare);

    pyb::array_t<std::uint32_t> remap(static_cast<pyb::ssize_t>(welded.remap.size()));
    // A plain linear copy is enough because the array was just allocated with one dimension and is
    // contiguous, unlike the input arrays.
    std::copy(welded.remap.begin(), welded.remap.end(), remap.mutable_data());
    pyb::dict result;
    result["mesh"] = mesh_to_python(welded.mesh);
    // Indexed by input vertex: inputs that were merged hold the same welded index, so per-vertex
    // data kept outside the mesh can be carried over.
    result["remap"] = remap;
    result["collapsed"] = pyb::int_(welded.collapsed);
    return result;
}

}  // namespace

void contribute_mesh_weld(BindingCatalog& catalog) {
    using pyb::arg;
    // The epsilon defaults in this text are a copy of those in WeldOptions, so a change there has
    // to be repeated here.
    add_documented_function(catalog, "geometry_weld_mesh_py", "positions, indices, uvs=None, options=None",
                            "Merge the vertices that share a position cell (and agree in uv); returns {'mesh', "
                            "'remap', 'collapsed'}. options: 'position_epsilon' (1e-5), 'uv_epsilon' (1e-4).",
                            &py_geometry_weld_mesh, arg("positions"), arg("indices"), arg("uvs") = pyb::none(),
                            arg("options") = pyb::none());
}

}  // namespace qv::py::mesh
