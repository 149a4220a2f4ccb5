// Tangents for Python: generated for a mesh dict (as an array, or attached
// to a copy of the mesh), and the frames of the fixed reference cube and
// plane as plain dicts. A mesh whose indices name missing vertices is
// refused with ValueError.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <vector>

#include "mesh/tangents/mesh_tangents.hpp"
#include "mesh/tangents/tbn_frames.hpp"
#include "mesh/tangents/tbn_reference.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/mesh/mesh_dict.hpp"
#include "py/mesh/tbn_dict.hpp"

namespace qv::py::mesh {

namespace {

// N rows of 4; a mesh without vertices gives shape (0, 0), as every array
// built from rows does.
pyb::array_t<float> tangent_rows_array(const std::vector<qv::mesh::tangents::Tangent>& tangents) {
    // The signed cast is needed because pybind11 shapes and indices are ssize_t while the vector
    // counts in size_t; the loop casts back for the vector.
    const auto rows = static_cast<pyb::ssize_t>(tangents.size());
    pyb::array_t<float> array({rows, rows == 0 ? pyb::ssize_t{0} : pyb::ssize_t{4}});
    // The view does no bounds checks per element, so the loops must stay inside the shape
    // allocated above. With zero rows the inner loop to 4 is not reached, although the array then
    // has no columns.
    auto view = array.mutable_unchecked<2>();
    for (pyb::ssize_t r = 0; r < rows; ++r)
        for (pyb::ssize_t c = 0; c < 4; ++c) view(r, c) = tangents[static_cast<std::size_t>(r)][c];
    return array;
}

// The result is unwrapped before the array is allocated, so a refused mesh raises without building
// any output.
pyb::array_t<float> py_generate_tangents(const pyb::object& mesh_value) {
    const qv::mesh::TriangleMesh mesh = mesh_from_python_dict(dict_argument(mesh_value, "mesh"));
    return tangent_rows_array(unwrap(qv::mesh::tangents::generate_tangents(mesh), ErrorText::Bare));
}

// Unlike py_generate_tangents, this keeps the mesh: the tangents are stored in the native copy,
// and the whole of it is turned back into a dict.
pyb::dict py_attach_tangents(const pyb::object& mesh_value) {
    qv::mesh::TriangleMesh mesh = mesh_from_python_dict(dict_argument(mesh_value, "mesh"));
    // The right side is evaluated first, so generation reads the mesh with the tangents it came
    // with, and these are replaced only when generation succeeds.
    mesh.tangents = unwrap(qv::mesh::tangents::generate_tangents(mesh), ErrorText::Bare);
    return mesh_to_python(mesh);
}

// Common tail of the cube and plane bindings. The frames are computed from the same vertices and
// indices that go into the dict, so the three lists describe one shape.
pyb::dict tbn_shape_dict(const qv::mesh::tangents::TbnShape& shape) {
    const std::vector<qv::mesh::tangents::TbnData> frames =
        unwrap(qv::mesh::tangents::generate_tbn(shape.vertices, shape.indices), ErrorText::Bare);
    return tbn_result_to_py_dict(shape.vertices, shape.indices, frames);
}

pyb::dict py_generate_cube_tbn() { return tbn_shape_dict(qv::mesh::tangents::tbn_reference_cube()); }

// Width is converted before height, so when both are unusable the error is about width.
pyb::dict py_generate_plane_tbn(const pyb::object& width_value, const pyb::object& height_value) {
    const std::uint32_t width = u32_argument(width_value, "width");
    const std::uint32_t height = u32_argument(height_value, "height");
    return tbn_shape_dict(unwrap(qv::mesh::tangents::tbn_reference_plane(width, height), ErrorText::Bare));
}

}  // namespace

// Each name added here also needs a slot of the same kind in the registration order, or
// register_in_order throws and the import fails.
void contribute_mesh_tangents(BindingCatalog& catalog) {
    using pyb::arg;
    add_documented_function(catalog, "geometry_generate_tangents_py", "mesh",
                            "Per-vertex tangents (x, y, z, handedness) of a mesh dict as an (N, 4) float32 array.",
                            &py_generate_tangents, arg("mesh"));
    add_documented_function(catalog, "geometry_attach_tangents_py", "mesh",
                            "A copy of a mesh dict with its tangents replaced by generated ones.",
                            &py_attach_tangents, arg("mesh"));
    // 24 vertices are 6 faces of 4 corners, so corners are not shared between faces; 36 indices
    // are 6 faces of 2 triangles with 3 corners each.
    add_nullary_function(catalog, "mesh_generate_cube_tbn", &py_generate_cube_tbn,
                         "Generate TBN data for a unit cube (24 vertices, 36 indices, 24 TBN entries).");
    // The sizes count vertices, not cells: width 3 and height 2 give 6 vertices around 2 cells.
    add_documented_function(catalog, "mesh_generate_plane_tbn", "width, height",
                            "Generate TBN data for a planar grid of `width` x `height` vertices.",
                            &py_generate_plane_tbn, arg("width"), arg("height"));
}

}  // namespace qv::py::mesh
