// Displacement for Python: a copy of the mesh dict moved along its normals
// by a height map or a wave pattern, with normals rebuilt. The height map
// is copied in logical row-major order whatever its strides.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string>

#include "mesh/displacement/displace.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/mesh/mesh_dict.hpp"

namespace qv::py::mesh {

namespace {

// A float32 array of two dimensions (else TypeError naming `heightmap`),
// refused with ValueError above the size limit before it is copied.
qv::mesh::displacement::HeightMap heightmap_argument(const pyb::handle& value) {
    // The view below borrows this array's memory and does no bounds checks, so the array has to
    // stay alive while the view is read and the loops have to stay within its shape.
    const auto array = typed_array_argument<float>(value, "heightmap", 2);
    const auto view = array.unchecked<2>();
    qv::mesh::displacement::HeightMap map;
    map.rows = static_cast<std::size_t>(view.shape(0));
    map.columns = static_cast<std::size_t>(view.shape(1));
    // Dividing the limit avoids the product rows * columns, which could wrap around before it was
    // compared. Integer division gives the same answer: with a limit of 10 and 3 columns, 10 / 3
    // is 3, so 3 rows (9 values) pass and 4 rows (12) are refused. The test for zero columns
    // prevents a division by zero.
    if (map.columns != 0 && map.rows > qv::mesh::displacement::kMaxHeightMapValues / map.columns)
        throw pyb::value_error("heightmap must have at most " + std::to_string(qv::mesh::displacement::kMaxHeightMapValues) +
                               " values");
    map.heights.resize(map.rows * map.columns);
    // view(r, c) follows the array's strides, so a transposed or sliced array is read in its
    // logical order. With 4 columns, the value at row 2, column 1 lands at 2 * 4 + 1 = 9.
    for (pyb::ssize_t r = 0; r < view.shape(0); ++r)
        for (pyb::ssize_t c = 0; c < view.shape(1); ++c)
            map.heights[static_cast<std::size_t>(r) * map.columns + static_cast<std::size_t>(c)] = view(r, c);
    return map;
}

// Arguments are converted in the order of the signature, but the arrays inside the mesh dict are
// read last. A bad scale is therefore reported before a badly shaped positions array.
pyb::dict py_displace_heightmap(const pyb::object& mesh_value, const pyb::object& heightmap_value,
                                const pyb::object& scale_value, const pyb::object& uv_space_value) {
    const pyb::dict dict = dict_argument(mesh_value, "mesh");
    const qv::mesh::displacement::HeightMap map = heightmap_argument(heightmap_value);
    const float scale = float_argument(scale_value, "scale");
    const bool uv_space = uv_space_value.is_none() ? false : bool_argument(uv_space_value, "uv_space");
    // The arrays are copied into a C++ mesh, which is then displaced in place, so the caller's
    // dict and arrays keep their values.
    qv::mesh::TriangleMesh mesh = mesh_from_python_dict(dict);
    // A failure raises here, before the mesh is converted back, so Python does not receive a
    // partly displaced result.
    unwrap(qv::mesh::displacement::displace_by_heightmap(mesh, map, scale, uv_space), ErrorText::Bare);
    return mesh_to_python(mesh);
}

// Follows the same path as py_displace_heightmap: convert the scalars, copy the mesh, displace the
// copy, build a new dict.
pyb::dict py_displace_procedural(const pyb::object& mesh_value, const pyb::object& amplitude_value,
                                 const pyb::object& frequency_value) {
    const pyb::dict dict = dict_argument(mesh_value, "mesh");
    const float amplitude = float_argument(amplitude_value, "amplitude");
    const float frequency = float_argument(frequency_value, "frequency");
    qv::mesh::TriangleMesh mesh = mesh_from_python_dict(dict);
    unwrap(qv::mesh::displacement::displace_procedural(mesh, amplitude, frequency), ErrorText::Bare);
    return mesh_to_python(mesh);
}

}  // namespace

void contribute_mesh_displacement(BindingCatalog& catalog) {
    using pyb::arg;
    // The argument names and defaults appear twice, in the signature text and in the arg() list,
    // and the arg() list has to follow the order of the C++ parameters. The None default of
    // uv_space is turned into false by the function itself.
    add_documented_function(catalog, "geometry_displace_heightmap_py", "mesh, heightmap, scale, uv_space=None",
                            "A copy of a mesh dict moved along its normals by a bilinearly sampled height map "
                            "times scale, sampled at the uvs (uv_space) or over the xy bounds.",
                            &py_displace_heightmap, arg("mesh"), arg("heightmap"), arg("scale"),
                            arg("uv_space") = pyb::none());
    add_documented_function(catalog, "geometry_displace_procedural_py", "mesh, amplitude, frequency",
                            "A copy of a mesh dict moved along its normals by amplitude * sin(frequency x) * "
                            "cos(frequency y).",
                            &py_displace_procedural, arg("mesh"), arg("amplitude"), arg("frequency"));
}

}  // namespace qv::py::mesh
