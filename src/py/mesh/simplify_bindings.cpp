// Edge-collapse simplification for Python: a mesh dict and a target share
// of its triangles in, a new mesh dict out; refusals are ValueError with the
// native message.
#include <pybind11/pybind11.h>

#include "mesh/simplify/simplify_mesh.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/mesh/mesh_dict.hpp"

namespace qv::py::mesh {

namespace {

pyb::dict py_geometry_simplify_mesh(const pyb::object& mesh_value, const pyb::object& ratio_value) {
    const pyb::dict dict = dict_argument(mesh_value, "mesh");
    const float ratio = float_argument(ratio_value, "target_ratio");
    const qv::mesh::TriangleMesh mesh = mesh_from_python_dict(dict);
    return mesh_to_python(unwrap(qv::mesh::simplify::simplify_mesh(mesh, ratio), ErrorText::Bare));
}

}  // namespace

void contribute_mesh_simplification(BindingCatalog& catalog) {
    using pyb::arg;
    add_documented_function(catalog, "geometry_simplify_mesh_py", "mesh, target_ratio",
                            "Collapse the cheapest edges (plane-quadric error at the midpoint) until about "
                            "target_ratio of the triangles are left; returns a new mesh dict.",
                            &py_geometry_simplify_mesh, arg("mesh"), arg("target_ratio"));
}

}  // namespace qv::py::mesh
