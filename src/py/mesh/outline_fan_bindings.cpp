// MultiPolygonZ outlines for Python: a list of (N, 3) float32 arrays fanned
// into one mesh dict with smooth normals (the geometry an OBJ writer takes).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <vector>

#include "mesh/outline_fan/outline_fan.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/mesh/mesh_dict.hpp"

namespace qv::py::mesh {

namespace {

pyb::dict py_multipolygonz_to_mesh(const pyb::list& polys) {
    std::vector<qv::mesh::outline_fan::Outline3> outlines;
    outlines.reserve(polys.size());
    for (const pyb::handle item : polys) {
        const auto array = typed_array_argument<float>(item, "polygon", 2);
        if (array.shape(1) != 3) throw pyb::value_error("polygon must have shape (N,3)");
        const auto view = array.unchecked<2>();
        qv::mesh::outline_fan::Outline3& outline = outlines.emplace_back(static_cast<std::size_t>(view.shape(0)));
        for (pyb::ssize_t row = 0; row < view.shape(0); ++row) outline[row] = {view(row, 0), view(row, 1), view(row, 2)};
    }
    return mesh_to_python(qv::mesh::outline_fan::fan_outlines(outlines));
}

}  // namespace

void contribute_outline_fan_bindings(BindingCatalog& catalog) {
    add_documented_function(catalog, "converters_multipolygonz_to_obj_py", "polys",
                            "Fan-triangulate a list of (N, 3) float32 outlines into one mesh with smooth normals.",
                            &py_multipolygonz_to_mesh, pyb::arg("polys"));
}

}  // namespace qv::py::mesh
