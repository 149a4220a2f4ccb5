// Loop subdivision for Python: a fixed level count, or one chosen from the
// mesh's longest edge and sharpest fold. Both read the mesh dict after the
// other arguments are converted, then the creases, and return a new mesh
// dict; refusals are ValueError with the native message.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <optional>
#include <vector>

#include "mesh/topology/adaptive_subdivide.hpp"
#include "mesh/topology/subdivide.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/mesh/mesh_dict.hpp"

namespace qv::py::mesh {

namespace {

// None, or a two-dimensional uint32 array (read once the mesh dict is read).
std::optional<pyb::array_t<std::uint32_t, 0>> subdivision_crease_array(const pyb::handle& value) {
    // Checks only the dtype and the number of dimensions. The column count waits for
    // subdivision_crease_pairs, so a float array is refused before the mesh is read, but a (K, 3)
    // array only after it. The optional keeps a reference to the array, which keeps it alive until
    // its rows are read.
    if (value.is_none()) return std::nullopt;
    return typed_array_argument<std::uint32_t>(value, "creases", 2);
}

// The rows as pairs, through the array's strides.
std::vector<qv::mesh::topology::CreasePair> subdivision_crease_pairs(const std::optional<pyb::array_t<std::uint32_t, 0>>& array) {
    std::vector<qv::mesh::topology::CreasePair> pairs;
    // No array gives no pairs, the same result as an array of shape (0, 2). An array of shape (0,
    // 3) is still refused below although it has no rows.
    if (!array) return pairs;
    // Needed before the unchecked view, which would read outside a one-column row without
    // noticing.
    if (array->shape(1) != 2) throw pyb::value_error("creases must have shape (K, 2)");
    const auto view = array->unchecked<2>();
    pairs.reserve(static_cast<std::size_t>(view.shape(0)));
    // A row [4, 7] becomes the pair {4, 7}. Order, duplicates and reversed pairs are kept as they
    // come, and the numbers are not compared with the mesh's vertex count here.
    for (pyb::ssize_t r = 0; r < view.shape(0); ++r) pairs.push_back({view(r, 0), view(r, 1)});
    return pairs;
}

// Unset means True, so boundary edges stay sharp unless the caller passes False.
bool subdivision_preserve_boundary(const pyb::handle& value) {
    return value.is_none() ? true : bool_argument(value, "preserve_boundary");
}

// None, or a number narrowed to 32 bits.
std::optional<float> subdivision_optional_float(const pyb::handle& value, const char* name) {
    // Unset stays distinct from zero: None gives an empty optional, while 0.0 is a value the
    // subdivision receives.
    if (value.is_none()) return std::nullopt;
    return float_argument(value, name);
}

// The order of the steps fixes which error a caller sees when several arguments are bad: the types
// of all arguments first, then the mesh arrays, then the crease shape. Moving the mesh read up
// would also copy a large mesh before a simple mistake in 'levels' is found.
pyb::dict py_geometry_subdivide(const pyb::object& mesh_value, const pyb::object& levels_value,
                                const pyb::object& creases_value, const pyb::object& preserve_value) {
    const pyb::dict dict = dict_argument(mesh_value, "mesh");
    // No upper bound is applied here. Loop subdivision splits each triangle into four, so the
    // count grows as 4 to the power of levels: 100 triangles become 6,400 after three levels.
    const std::uint32_t levels = u32_argument(levels_value, "levels");
    const auto creases = subdivision_crease_array(creases_value);
    const bool preserve_boundary = subdivision_preserve_boundary(preserve_value);
    const qv::mesh::TriangleMesh mesh = mesh_from_python_dict(dict);
    const std::vector<qv::mesh::topology::CreasePair> pairs = subdivision_crease_pairs(creases);
    return mesh_to_python(
        unwrap(qv::mesh::topology::subdivide_triangles_with_options(mesh, levels, pairs, preserve_boundary), ErrorText::Bare));
}

// Follows the same order as the fixed-level binding but gathers the settings in one options
// object, which also carries preserve_boundary. The creases are passed separately, because they
// are read only after the mesh.
pyb::dict py_geometry_subdivide_adaptive(const pyb::object& mesh_value, const pyb::object& limit_value,
                                         const pyb::object& threshold_value, const pyb::object& max_levels_value,
                                         const pyb::object& creases_value, const pyb::object& preserve_value) {
    const pyb::dict dict = dict_argument(mesh_value, "mesh");
    qv::mesh::topology::AdaptiveSubdivision options;
    // The two criteria are independent: either, both or neither may be set, and this function does
    // not insist on one. An unset criterion reaches the library as an empty optional.
    options.edge_length_limit = subdivision_optional_float(limit_value, "edge_length_limit");
    options.curvature_threshold = subdivision_optional_float(threshold_value, "curvature_threshold");
    // Has no None branch, unlike the two limits above. The default of 3 comes from the
    // registration, so leaving the argument out gives 3, while an explicit None goes to
    // u32_argument.
    options.max_levels = u32_argument(max_levels_value, "max_levels");
    const auto creases = subdivision_crease_array(creases_value);
    options.preserve_boundary = subdivision_preserve_boundary(preserve_value);
    const qv::mesh::TriangleMesh mesh = mesh_from_python_dict(dict);
    const std::vector<qv::mesh::topology::CreasePair> pairs = subdivision_crease_pairs(creases);
    // Bare keeps the library's own message as the error text, as in the fixed-level binding.
    return mesh_to_python(unwrap(qv::mesh::topology::subdivide_adaptive(mesh, options, pairs), ErrorText::Bare));
}

}  // namespace

// Both functions are registered with object parameters, so the helpers above do the type checks
// and word the errors.
void contribute_mesh_subdivision(BindingCatalog& catalog) {
    using pyb::arg;
    add_documented_function(catalog, "geometry_subdivide_py", "mesh, levels, creases=None, preserve_boundary=None",
                            "Loop-subdivide a mesh `levels` times; creases is a (K, 2) uint32 array of edges kept "
                            "sharp, and the open boundary stays sharp unless preserve_boundary is False.",
                            &py_geometry_subdivide, arg("mesh"), arg("levels"), arg("creases") = pyb::none(),
                            arg("preserve_boundary") = pyb::none());
    // The default of max_levels stands twice, in the signature text and in its arg entry. Only the
    // arg entry has an effect on calls, so a change must be made in both to keep the shown
    // signature true.
    add_documented_function(catalog, "geometry_subdivide_adaptive_py",
                            "mesh, edge_length_limit=None, curvature_threshold=None, max_levels=3, creases=None, "
                            "preserve_boundary=None",
                            "Loop-subdivide a mesh as many times as its longest edge (down to edge_length_limit) "
                            "or its sharpest fold (in steps of curvature_threshold radians) asks, at most "
                            "max_levels times.",
                            &py_geometry_subdivide_adaptive, arg("mesh"), arg("edge_length_limit") = pyb::none(),
                            arg("curvature_threshold") = pyb::none(), arg("max_levels") = 3,
                            arg("creases") = pyb::none(), arg("preserve_boundary") = pyb::none());
}

}  // namespace qv::py::mesh
